#include "net/http/talk_upload.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/debug_log.h"
#include "net/http/request_text.h"
#include "platform/clock.h"

namespace velo {

namespace {

// Replies a camera sends while the body is still going out are not read by
// anyone; a few reads per turn keep the socket from reporting them forever.
constexpr int kReplyReadsPerTurn = 4;

}  // namespace

std::string TalkRequestHeader(const std::string& host, uint16_t port, uint32_t contentLength) {
  std::string header = "POST /cgi-bin/audio/transmit.cgi HTTP/1.1\r\n";
  header += "Host: " + HeaderSafe(host);
  if (port != 80) header += ":" + std::to_string(port);
  header += "\r\n";
  header += "User-Agent: Audio client\r\n";
  header += "Content-Length: " + std::to_string(contentLength) + "\r\n";
  header += "Content-Type: audio/basic\r\n\r\n";
  return header;
}

TalkUpload::TalkUpload(std::string host, const std::string& hostHeader, uint16_t port, uint32_t contentLength)
    : host_(std::move(host)),
      port_(port),
      contentLength_(contentLength),
      header_(TalkRequestHeader(hostHeader, port_, contentLength_)) {}

void TalkUpload::Open(uint32_t now) {
  if (state_ != State::kClosed) return;
  queue_.clear();
  boundary_ = SIZE_MAX;
  bodyLeft_ = contentLength_;
  Connect(now);
}

void TalkUpload::Close() {
  if (socket_.IsOpen()) {
    socket_.Shutdown(SHUT_RDWR);
    socket_.Close();
  }
  state_ = State::kClosed;
  queue_.clear();
  boundary_ = SIZE_MAX;
}

void TalkUpload::Connect(uint32_t now) {
  if (socket_.IsOpen()) {
    socket_.Shutdown(SHUT_RDWR);
    socket_.Close();
  }
  requests_.fetch_add(1, std::memory_order_relaxed);
  state_ = State::kConnecting;
  since_ = now;
  // The header goes first; whatever the previous POST could not take
  // already waits behind it.
  queue_.insert(queue_.begin(), header_.begin(), header_.end());
  if (socket_.Create(AF_INET, SOCK_STREAM, 0) != 0) return Fail(now, "no socket");
  // Small packets leave as they come: the camera plays them as they arrive.
  const int on = 1;
  ::setsockopt(socket_.Handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (socket_.Select(event_, platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose) != 0) {
    return Fail(now, "no event");
  }
  if (socket_.ConnectByName(host_, port_) != 0) return Fail(now, "connect refused");
}

void TalkUpload::Fail(uint32_t now, const char* why) {
  DebugLog("talk-back upload %s:%u: %s", host_.c_str(), port_, why);
  failures_.fetch_add(1, std::memory_order_relaxed);
  if (socket_.IsOpen()) socket_.Close();
  state_ = State::kWaiting;
  since_ = now;
  // What waited for this connection is stale by the time another one is up.
  queue_.clear();
  boundary_ = SIZE_MAX;
  bodyLeft_ = contentLength_;
}

void TalkUpload::Send(std::span<const uint8_t> packet, uint32_t /*timestampStep*/, uint32_t now) {
  const bool accepting = state_ == State::kConnecting || state_ == State::kSending;
  if (!accepting || packet.empty() || packet.size() > contentLength_ ||
      queue_.size() + packet.size() > kMaxQueuedBytes) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (packet.size() > bodyLeft_) {
    // Only one POST can be waiting behind the current one.
    if (boundary_ != SIZE_MAX) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // The packet completes this body and begins the next: every POST
    // carries exactly the length it announced.
    boundary_ = queue_.size() + bodyLeft_;
    bodyLeft_ = contentLength_ - static_cast<uint32_t>(packet.size() - bodyLeft_);
  } else {
    bodyLeft_ -= static_cast<uint32_t>(packet.size());
  }
  queue_.insert(queue_.end(), packet.begin(), packet.end());
  if (state_ == State::kSending) Flush(now);
}

void TalkUpload::Service(uint32_t now) {
  switch (state_) {
    case State::kClosed:
      return;
    case State::kWaiting:
      if (platform::TickExpired(now, since_, kRetryPaceMs)) {
        bodyLeft_ = contentLength_;
        Connect(now);
      }
      return;
    case State::kConnecting: {
      const platform::NetworkEvents events = event_.Enumerate();
      if (events.Has(platform::kFdConnect) && events.connectError != 0) return Fail(now, "connect failed");
      if (events.Has(platform::kFdClose)) return Fail(now, "closed while connecting");
      if (!events.Has(platform::kFdConnect) && !events.Has(platform::kFdWrite)) {
        if (platform::TickExpired(now, since_, kConnectWaitMs)) Fail(now, "connect timed out");
        return;
      }
      state_ = State::kSending;
      since_ = now;
      return Flush(now);
    }
    case State::kSending: {
      const platform::NetworkEvents events = event_.Enumerate();
      if (events.Has(platform::kFdRead)) DiscardReplies();
      if (events.Has(platform::kFdClose)) return Fail(now, "closed by the camera");
      return Flush(now);
    }
  }
}

void TalkUpload::Flush(uint32_t now) {
  const size_t limit = boundary_ != SIZE_MAX ? boundary_ : queue_.size();
  size_t sent = 0;
  while (sent < limit) {
    const int n = socket_.Send(queue_.data() + sent, static_cast<int>(limit - sent));
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    const int error = platform::LastSocketError();
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) break;
    return Fail(now, "send failed");
  }
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<ptrdiff_t>(sent));
  if (boundary_ == SIZE_MAX) return;
  boundary_ -= sent;
  if (boundary_ > 0) return;
  // The announced body is complete: the next POST carries what is queued.
  boundary_ = SIZE_MAX;
  Connect(now);
}

void TalkUpload::DiscardReplies() {
  uint8_t scrap[4096];
  for (int i = 0; i < kReplyReadsPerTurn; ++i) {
    if (socket_.Receive(scrap, sizeof scrap) <= 0) return;
  }
}

}  // namespace velo
