#include "net/http/talk_upload.h"

#include "common/debug_log.h"
#include "net/http/request_text.h"
#include "platform/clock.h"

namespace velo {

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
  next_.clear();
  bodyLeft_ = contentLength_;
  Connect(now);
}

void TalkUpload::Close() {
  exchange_.Close();
  state_ = State::kClosed;
  next_.clear();
}

void TalkUpload::Connect(uint32_t now) {
  requests_.fetch_add(1, std::memory_order_relaxed);
  state_ = State::kConnecting;
  since_ = now;
  if (!exchange_.Open(host_, port_)) return Fail(now, "no connection");
  // Small packets leave as they come: the camera plays them as they arrive.
  platform::SetSocketOption(exchange_.Endpoint().Handle(), IPPROTO_TCP, TCP_NODELAY, 1);
  // The header goes first; whatever the previous POST could not take follows
  // it. Both wait for the connection.
  exchange_.Send(header_);
  exchange_.Append(next_);
  next_.clear();
}

void TalkUpload::Fail(uint32_t now, const char* why) {
  DebugLog("talk-back upload %s:%u: %s", host_.c_str(), port_, why);
  failures_.fetch_add(1, std::memory_order_relaxed);
  exchange_.Close();
  state_ = State::kWaiting;
  since_ = now;
  // What waited for this connection is stale by the time another one is up.
  next_.clear();
  bodyLeft_ = contentLength_;
}

void TalkUpload::Send(std::span<const uint8_t> packet, uint32_t /*timestampStep*/, uint32_t now) {
  const bool accepting = state_ == State::kConnecting || state_ == State::kSending;
  if (!accepting || packet.empty() || packet.size() > contentLength_ ||
      exchange_.Pending() + next_.size() + packet.size() > kMaxQueuedBytes) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::span<const uint8_t> current = packet;  // what goes into the current POST
  if (!next_.empty() || packet.size() > bodyLeft_) {
    if (next_.empty()) {
      // The packet completes this body and begins the next: every POST
      // carries exactly the length it announced.
      current = packet.first(bodyLeft_);
      bodyLeft_ = contentLength_;
    } else if (packet.size() > bodyLeft_) {
      // Only one POST can be waiting behind the current one.
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return;
    } else {
      current = {};
    }
    const std::span<const uint8_t> rest = packet.subspan(current.size());
    next_.insert(next_.end(), rest.begin(), rest.end());
    bodyLeft_ -= static_cast<uint32_t>(rest.size());
  } else {
    bodyLeft_ -= static_cast<uint32_t>(packet.size());
  }
  if (!current.empty() && !exchange_.Append(current)) return Fail(now, "send failed");
  NextPostWhenSent(now);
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
    case State::kConnecting:
    case State::kSending:
      break;
  }
  const bool connecting = state_ == State::kConnecting;
  switch (exchange_.Service()) {
    case HttpExchange::Outcome::kOpen:
    case HttpExchange::Outcome::kStopped:
      break;
    case HttpExchange::Outcome::kConnectFailed:
      return Fail(now, "connect failed");
    case HttpExchange::Outcome::kClosed:
      return Fail(now, connecting ? "closed while connecting" : "closed by the camera");
    case HttpExchange::Outcome::kSendFailed:
    case HttpExchange::Outcome::kTlsFailed:
      return Fail(now, "send failed");
  }
  if (connecting) {
    if (!exchange_.Connected()) {
      if (platform::TickExpired(now, since_, kConnectWaitMs)) Fail(now, "connect timed out");
      return;
    }
    state_ = State::kSending;
    since_ = now;
  }
  NextPostWhenSent(now);
}

void TalkUpload::NextPostWhenSent(uint32_t now) {
  // The announced body is complete and out: the next POST carries what is
  // queued behind it.
  if (state_ == State::kSending && !next_.empty() && exchange_.Pending() == 0) Connect(now);
}

}  // namespace velo
