/*
 * A scripted test camera. ScriptedCamera opens a TCP listener, inside a named network namespace
 * when one is given, then accepts on its own thread and gives each accepted connection a new
 * thread that runs the script through a CameraConnection. A CameraConnection owns one socket:
 * Receive appends incoming bytes to pending_, ReadHead and ReadBody take them from the front, and
 * RecordHeads logs heads that arrive while the camera only waits. Every connection shares the
 * camera's start time, stopping flag and one mutex. That mutex guards all ConnectionRecords, which
 * the camera owns so they outlive their connections.
 */
#include "tests/hostile/scripted_camera.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace velo::test {
namespace {

// Every blocking step waits in slices of this, so that a stopping camera is
// noticed soon.
constexpr int kSliceMs = 50;
// Longest head accepted; pending_ stops growing at four times this.
constexpr size_t kMaxHeadBytes = 64 * 1024;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string HeaderValue(std::string_view head, std::string_view name) {
  // The search starts after the first CRLF, so the request line is never taken for a header; the
  // last line runs to the end of the text.
  for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    const std::string_view line = head.substr(at + 2, head.find("\r\n", at + 2) - (at + 2));
    // The name must be followed directly by ':', so "CSeq" does not match "CSeq-Extra: 1"; with
    // "cseq", "CSeq: 3" gives "3" (leading spaces dropped, trailing ones kept).
    if (StartsWithNoCase(line, name) && line.size() > name.size() && line[name.size()] == ':') {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
  }
  return {};
}

CameraConnection::CameraConnection(int fd, std::chrono::steady_clock::time_point start,
                                   const std::atomic<bool>& stopping, std::mutex& lock, ConnectionRecord& record)
    : fd_(fd), start_(start), stopping_(stopping), lock_(lock), record_(record) {}

CameraConnection::~CameraConnection() { ::close(fd_); }

void CameraConnection::MarkClosed() {
  // Only the first close is recorded; later calls leave the times as they are.
  if (closed_) return;
  closed_ = true;
  std::lock_guard<std::mutex> hold(lock_);
  record_.closedAfter = SecondsSince(start_);
  record_.closedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
}

void CameraConnection::Receive(int ms) {
  if (closed_) return;
  pollfd p{fd_, POLLIN, 0};
  // A timeout or poll failure returns with nothing read and does not mark the connection closed.
  if (::poll(&p, 1, ms) <= 0) return;
  char chunk[16384];
  const ssize_t n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
  // n == 0 is the client's orderly close; any error other than EAGAIN or EINTR is taken as the
  // client gone.
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    MarkClosed();
    return;
  }
  // A client that sends without end must not grow the camera either.
  if (n > 0 && pending_.size() < 4 * kMaxHeadBytes) pending_.append(chunk, static_cast<size_t>(n));
}

std::string CameraConnection::ReadHead(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
    const size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      std::string head = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      // pending_ was shifted, so RecordHeads must search it again from the start.
      scanned_ = 0;
      std::lock_guard<std::mutex> hold(lock_);
      record_.heads.push_back(head);
      return head;
    }
    // More than 64 KiB with no blank line gives an empty head; the bytes stay in pending_.
    if (closed_ || pending_.size() > kMaxHeadBytes) return {};
    Receive(kSliceMs);
  }
  return {};
}

std::string CameraConnection::ReadBody(size_t count, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (pending_.size() < count && !closed_ && !stopping_ && std::chrono::steady_clock::now() < deadline) {
    Receive(kSliceMs);
  }
  // When the deadline, a close or the stop came first, this returns fewer than `count` bytes.
  std::string body = pending_.substr(0, count);
  pending_.erase(0, body.size());
  scanned_ = 0;
  return body;
}

bool CameraConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (closed_ || stopping_) return false;
    pollfd p{fd_, POLLOUT, 0};
    // Each 50 ms timeout goes back to the check of closed_ and stopping_ at the top of the loop.
    if (::poll(&p, 1, kSliceMs) <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) {
      MarkClosed();
      return false;
    }
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A retryable error sends again; a zero-byte send or any other error marks the connection
    // closed.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      MarkClosed();
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
    std::lock_guard<std::mutex> hold(lock_);
    // Counted after each partial send, so Log shows progress during a long send.
    record_.bytesSent += static_cast<size_t>(n);
  }
  return !closed_;
}

bool CameraConnection::Flood(std::string_view unit, int ms, size_t bytesPerSecond) {
  const std::string copy(unit);
  return FloodWith([&copy] { return copy; }, ms, bytesPerSecond);
}

bool CameraConnection::FloodWith(const std::function<std::string()>& next, int ms, size_t bytesPerSecond) {
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::milliseconds(ms);
  size_t sent = 0;
  while (!stopping_ && std::chrono::steady_clock::now() < end) {
    // Keeps to the rate: ahead of it, the camera waits (and notices a close).
    const double allowed = SecondsSince(start) * static_cast<double>(bytesPerSecond);
    if (static_cast<double>(sent) >= allowed) {
      Receive(5);
      if (closed_) return false;
      continue;
    }
    const std::string unit = next();
    if (!Send(unit)) return false;
    sent += unit.size();
  }
  return !closed_;
}

bool CameraConnection::Trickle(std::string_view bytes, int intervalMs) {
  for (const char byte : bytes) {
    if (!Send(std::string_view(&byte, 1))) return false;
    // Waiting through WaitClosed between bytes reads what the client sends, so a close in the
    // middle ends the trickle.
    if (WaitClosed(intervalMs)) return false;
  }
  return !closed_;
}

bool CameraConnection::WaitClosed(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!closed_ && !stopping_ && std::chrono::steady_clock::now() < deadline) {
    Receive(kSliceMs);
    RecordHeads();
  }
  return closed_;
}

void CameraConnection::RecordHeads() {
  // The search resumes at scanned_ and goes back to 0 after each head is taken, because the erase
  // shifts pending_.
  for (size_t end; (end = pending_.find("\r\n\r\n", scanned_)) != std::string::npos;) {
    std::lock_guard<std::mutex> hold(lock_);
    record_.heads.push_back(pending_.substr(0, end + 4));
    pending_.erase(0, end + 4);
    scanned_ = 0;
  }
  // Resuming 3 bytes before the end finds a blank line split across reads, such as "\r\n\r"
  // followed by "\n".
  scanned_ = pending_.size() < 3 ? 0 : pending_.size() - 3;
  // Bytes with no head end past 64 KiB are dropped whole.
  if (pending_.size() > kMaxHeadBytes) {
    pending_.clear();
    scanned_ = 0;
  }
}

ScriptedCamera::ScriptedCamera(Script script, size_t maxConnections, const CameraPlace& place)
    : script_(std::move(script)), maxConnections_(maxConnections) {
  // `open` is captured by reference, and the thread is joined before it is read; when the
  // namespace cannot be entered, it stays false, Port() stays 0 and no listener thread starts.
  bool open = false;
  if (place.netns.empty()) {
    open = OpenListener(place);
  } else {
    // A socket belongs to the network namespace it was made in: a short-lived
    // thread enters the namespace (setns moves only the calling thread) and
    // makes it there.
    std::thread([&] {
      const int ns = ::open(("/var/run/netns/" + place.netns).c_str(), O_RDONLY | O_CLOEXEC);
      if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) open = OpenListener(place);
      if (ns >= 0) ::close(ns);
    }).join();
  }
  if (open) listener_thread_ = std::thread([this] { Listen(); });
}

bool ScriptedCamera::OpenListener(const CameraPlace& place) {
  // listener_ keeps the descriptor even when a later step fails; the destructor closes it.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(place.port);
  socklen_t size = sizeof address;
  const int on = 1;
  if (listener_ < 0 || ::inet_pton(AF_INET, place.address.c_str(), &address.sin_addr) != 1 ||
      ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

ScriptedCamera::~ScriptedCamera() {
  // The stop is set first so that the listener and each connection's loop end within a slice. The
  // listener is joined before served_ because only its thread appends to served_.
  stopping_ = true;
  if (listener_thread_.joinable()) listener_thread_.join();
  for (std::thread& t : served_) t.join();
  if (listener_ >= 0) ::close(listener_);
}

void ScriptedCamera::Listen() {
  while (!stopping_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, kSliceMs) <= 0) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ConnectionRecord* record = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      records_.push_back(std::make_unique<ConnectionRecord>());
      record = records_.back().get();
    }
    if (served_.size() >= maxConnections_) {
      ::close(fd);
      continue;
    }
    served_.emplace_back([this, fd, record] {
      // The connection's destructor closes the descriptor when this thread ends.
      CameraConnection connection(fd, start_, stopping_, lock_, *record);
      script_(connection);
      // A finished script leaves the connection to the client, so that who
      // closes it first is the client's answer.
      connection.WaitClosed(60000);
    });
  }
}

std::vector<ConnectionRecord> ScriptedCamera::Log() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<ConnectionRecord> copy;
  // The copies are made under the lock, so each record is taken whole, not in the middle of an
  // update.
  for (const auto& record : records_) copy.push_back(*record);
  return copy;
}

}  // namespace velo::test
