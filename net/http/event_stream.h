#pragma once
// EventStreamClient: a camera's event stream, kept open for as long as its
// owner wants it. Two kinds:
//
//  - HTTP (a request path is given): "GET path" on the camera's HTTP port
//    (with useHttps, over TLS to the HTTPS port: a failed handshake or a
//    refused certificate counts as a connection that cannot be made),
//    answered with a long multipart response, one "key=value;" text part per
//    event (net/http/event_parts.h). A 401 is answered once with the
//    credentials (Basic or Digest), on the same connection.
//  - Tokens (the path is empty, older firmware's motion events): a plain TCP
//    connection to kTokenPort on which the camera writes "XX$" tokens; nothing
//    is sent.
//
// Connection cycle: kAwaitingResponse -(2xx)-> kStreaming;
// kAwaitingResponse -(401, first attempt, a user name)-> kAuthRetryPending,
// which resends at once with an Authorization line (when the camera closes
// instead, the next connection carries it). Any other answer (a second 401, a
// 404) leaves the connection silent until the camera closes it. Whenever a
// connection ends - the camera closes it, the stream ends, its bytes cannot
// be read - the client connects again after kRetryPauseMs, for as long as it
// runs; so does a connection that cannot be made in HTTP mode. In token mode a
// connect that fails ends the client, and so does a send that fails before
// any answer in HTTP mode (nothing will change on a retry).
//
// Every buffer is bounded: parts above kMaxPartBytes are dropped, a head
// above the framing limit ends the connection, token text keeps at most two
// digits between reads.
//
// Threads: the owner constructs, starts, stops and destroys the client; the
// worker thread owns the socket, the parser and the connection state and
// calls the sink. Counters may be read from anywhere.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/debug_log.h"
#include "net/connection_settings.h"
#include "net/http/event_parts.h"
#include "net/http/http_exchange.h"
#include "net/http/mjpeg_stream_reader.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace velo {

// Receives what the stream carries, on the client's worker thread.
class EventStreamSink {
 public:
  virtual ~EventStreamSink() = default;
  // HTTP mode: the whole text of one part.
  virtual void OnEventPart(std::string_view text) = 0;
  // Token mode: the tokens of one read, in order.
  virtual void OnMotionTokens(std::span<const MotionToken> tokens) = 0;
};

class EventStreamClient {
 public:
  enum class ConnectionState : int32_t {
    kAwaitingResponse = 0,
    kAuthRetryPending = 1,
    kFinished = 2,  // this connection is done; the next one follows
    kStreaming = 3,
  };

  static constexpr uint16_t kTokenPort = 5656;
  static constexpr uint32_t kWaitMs = 100;
  static constexpr uint32_t kRetryPauseMs = 500;
  static constexpr int32_t kReceiveChunk = 2048;
  static constexpr int32_t kMaxPartBytes = 16 * 1024;

  // Takes the HTTP port, the user name and the password from `settings`
  // (copied). The sink must outlive the worker.
  EventStreamClient(std::string host, std::string path, const ConnectionSettings& settings, EventStreamSink& sink);
  ~EventStreamClient();
  EventStreamClient(const EventStreamClient&) = delete;
  EventStreamClient& operator=(const EventStreamClient&) = delete;

  // Starts the worker; true when a thread was started (false while one runs).
  bool Start();
  // Tells the worker to end and waits for it (at most one wait, kWaitMs,
  // or a retry pause).
  void Stop();
  bool Running() const { return thread_.Running(); }
  bool TokenMode() const { return path_.empty(); }

  ConnectionState State() const { return state_.load(std::memory_order_acquire); }
  // Connections attempted, parts delivered and parts dropped since the start.
  int32_t Connections() const { return connections_.load(std::memory_order_relaxed); }
  int32_t Parts() const { return parts_.load(std::memory_order_relaxed); }
  int32_t DroppedParts() const { return droppedParts_.load(std::memory_order_relaxed); }

 private:
  void Run();
  bool OpenConnection();
  void Serve();
  // The request goes out (or waits for the connection); HTTP mode only.
  void SendRequest();
  void OnSendFailed();
  // The exchange's reader: parses one read's bytes; false when the
  // connection is done.
  bool OnBytes(std::span<const uint8_t> bytes);
  bool ParseHttp();
  void ParseTokens(std::span<const uint8_t> bytes);
  void OnResponse();
  // Waits up to `ms` unless told to stop.
  void Pause(uint32_t ms);
  void SetState(ConnectionState state) { state_.store(state, std::memory_order_release); }

  const std::string host_;
  const std::string path_;  // as a request path; empty in token mode
  const ConnectionSettings settings_;
  EventStreamSink& sink_;

  // Made at Start (owner's thread), read by the worker.
  bool tls_ = false;  // HTTPS to the HTTPS port instead of HTTP
  uint16_t httpPort_ = 80;
  std::string hostHeader_;
  std::string user_;
  std::string password_;

  platform::Thread thread_;
  platform::Event wake_{platform::Event::Mode::kAutoReset};

  // Worker-owned.
  HttpExchange exchange_{kReceiveChunk, [this](std::span<const uint8_t> bytes) { return OnBytes(bytes); }};
  MjpegStreamReader reader_;
  std::string tokenText_;
  // A refused connection (a refused certificate, a refusing status) comes
  // back on every retry, twice a second for as long as the client runs: its
  // lines are collapsed.
  CollapsedDebugLog refusalLog_;

  std::atomic<ConnectionState> state_{ConnectionState::kAwaitingResponse};
  std::atomic<int32_t> connections_{0};
  std::atomic<int32_t> parts_{0};
  std::atomic<int32_t> droppedParts_{0};
};

}  // namespace velo
