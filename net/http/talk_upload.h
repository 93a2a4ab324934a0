#pragma once
// Talk-back over HTTP: the encoded audio as the body of one long POST to the
// camera's /cgi-bin/audio/transmit.cgi, with a Content-Length of 9999360.
// Each body carries exactly the announced length: the packet that reaches
// it is split, its rest begins the next POST. Once a body is sent the
// connection is closed and a new one repeats the request header. (Speech
// and L16 streams are byte streams of whole samples at any even split; an
// AAC frame can straddle two POSTs.)
//
// Connection states: kClosed -(Open)-> kConnecting -(connected)-> kSending
// -(body complete, queue sent up to it)-> kConnecting (a new POST);
// kConnecting / kSending -(refused, reset, closed, no connection within
// kConnectWaitMs)-> kWaiting -(kRetryPaceMs later)-> kConnecting. Packets
// that find no connection, or a queue already holding kMaxQueuedBytes (a
// camera that stopped reading), are dropped and counted: memory stays
// bounded and the caller never blocks.
//
// Threads: owned and driven by one talk-back thread, which runs its exchange
// too; the counters may be read from any thread.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "net/http/http_exchange.h"
#include "net/talk_sender.h"

namespace velo {

// The request header that opens each POST. `host` names the camera as
// HTTP/1.1 requires (with ":port" when the port is not 80).
std::string TalkRequestHeader(const std::string& host, uint16_t port, uint32_t contentLength);

class TalkUpload final : public TalkSender {
 public:
  enum class State { kClosed, kConnecting, kSending, kWaiting };

  static constexpr uint32_t kContentLength = 9999360;
  static constexpr uint32_t kConnectWaitMs = 3000;
  // The pace of reconnection after a failure (not a busy loop against a
  // camera that refuses).
  static constexpr uint32_t kRetryPaceMs = 1000;
  // About two seconds of the largest stream (L16 at 48 kHz).
  static constexpr size_t kMaxQueuedBytes = 192 * 1024;
  // Bytes of the camera's replies read (and dropped) per turn.
  static constexpr int32_t kReplyChunk = 16 * 1024;

  // Connects to `host` (a name or IPv4 address); `hostHeader` is how the
  // request names it (the URL form, bracketed for IPv6).
  TalkUpload(std::string host, const std::string& hostHeader, uint16_t port, uint32_t contentLength = kContentLength);
  ~TalkUpload() override { Close(); }

  void Open(uint32_t now) override;
  void Close() override;
  void BeginStream(int32_t) override {}
  void Send(std::span<const uint8_t> packet, uint32_t timestampStep, uint32_t now) override;
  void Service(uint32_t now) override;

  State CurrentState() const { return state_; }
  // POST requests begun, connection attempts that failed, packets dropped.
  uint32_t Requests() const { return requests_.load(std::memory_order_relaxed); }
  uint32_t Failures() const { return failures_.load(std::memory_order_relaxed); }
  uint32_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  void Connect(uint32_t now);
  void Fail(uint32_t now, const char* why);
  // A body sent whole makes way for the next POST, once that has begun.
  void NextPostWhenSent(uint32_t now);

  const std::string host_;
  const uint16_t port_;
  const uint32_t contentLength_;
  const std::string header_;
  // The current POST's connection; its header and the body bytes queued for
  // it wait there until the camera takes them. Replies are read and dropped:
  // nobody acts on them.
  HttpExchange exchange_{kReplyChunk, [](std::span<const uint8_t>) { return true; }};
  State state_ = State::kClosed;
  uint32_t since_ = 0;  // tick the current state began
  // The packets that begin the next POST, behind the one that completed the
  // current body (only one POST waits behind the current one).
  std::vector<uint8_t> next_;
  uint32_t bodyLeft_ = 0;  // bytes the newest POST (the next one, once begun) still takes
  std::atomic<uint32_t> requests_{0};
  std::atomic<uint32_t> failures_{0};
  std::atomic<uint32_t> dropped_{0};
};

}  // namespace velo
