#pragma once
// IPCameraHTTP: a camera's motion-JPEG stream over HTTP. One GET on the
// camera's MJPEG port is answered with multipart/x-mixed-replace, one JPEG
// picture per part; the worker keeps the newest accepted picture in its
// newest-picture store (which sets the frame event for each) and hands each
// to the recorder while it records. The request asks for the configured
// stream path ("/" when none is set; the digest covers the same path) and
// names the host, as HTTP/1.1 requires of every request.
//
// Connection states: kAwaitingResponse -(200)-> kStreaming;
// kAwaitingResponse -(401, a user name configured, first attempt)->
// kAuthRetryPending, which resends at once with an Authorization line; when
// the camera closes the connection instead of answering, the client
// reconnects once with the credentials. A send that fails during the retry
// gives kRetrySendFailed and a reconnect. Anything else ends the client: the
// camera closing the stream, a 401 that is not answered (wrong password, no
// user name), another status, unreadable bytes, or 10 s without a byte
// (configurable). Nothing restarts it but a new client (the session creates
// one per start).
//
// With useHttps the same request goes over TLS to the HTTPS port (see
// SocketEndpoint::StartTls); a refused certificate ends the client as a
// failed connect does, never with a plain retry.
//
// Threads: the owner (the camera session, on the UI thread) constructs,
// starts, stops and destroys the client and reads the counters; the worker
// thread owns the socket, the parser and the connection state; the newest
// picture is shared with the picture's consumer under the store's frame lock.
// The frame sink is called on the worker thread.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "common/byte_buffer.h"
#include "common/debug_log.h"
#include "common/limits.h"
#include "common/lock.h"
#include "net/connection_settings.h"
#include "common/frame_sink.h"
#include "net/camera_stream_client.h"
#include "net/http/http_exchange.h"
#include "net/http/mjpeg_stream_reader.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/thread_annotations.h"

namespace velo {

class IPCameraHTTP final : public CameraStreamClient {
 public:
  enum class ConnectionState : int32_t {
    kAwaitingResponse = 0,
    kAuthRetryPending = 1,
    kRetrySendFailed = 2,
    kStreaming = 3,
  };
  // Why the worker ended (kNone while it runs or was stopped by its owner).
  enum class EndReason : int32_t {
    kNone,
    kConnectFailed,   // socket, selection, connect or TLS handshake failed: no retry
    kClosedByCamera,  // the camera closed the connection or ended the stream
    kRefused,         // a response other than 200 that is not answered
    kBadResponse,     // bytes that cannot be read as an MJPEG response
    kIdle,            // nothing received for the idle limit
    kSendFailed,      // the request could not be sent
    kCertificateRefused,  // the camera's certificate failed the checks and was not accepted: no retry
  };

  // The worker's bounded wait.
  static constexpr uint32_t kWaitMs = 100;
  // Bytes taken from the socket per readiness event.
  static constexpr int32_t kReceiveChunk = 16 * 1024;
  static constexpr uint32_t kDefaultIdleLimitMs = limits::kMjpegIdleLimitMs;

  // The client keeps its own copy of `settings` (it uses the host, MJPEG
  // port, stream path, user name and password; with useHttps, TLS to the
  // HTTPS port, trusting as tlsAcceptUntrusted says). `frameEvent` (set after every
  // accepted picture) and `sink` may be null.
  explicit IPCameraHTTP(const ConnectionSettings& settings, platform::Event* frameEvent = nullptr,
                        VideoFrameSink* sink = nullptr);
  // Stops the worker (it notices within one wait) and joins it.
  ~IPCameraHTTP() override;
  IPCameraHTTP(const IPCameraHTTP&) = delete;
  IPCameraHTTP& operator=(const IPCameraHTTP&) = delete;

  // Starts the worker. True only when a new thread was created; false when a
  // worker was started before (even if it has ended since) or when no thread
  // could be made. Whether video is wanted at all is the session's question.
  bool Start() override;
  // Asks the worker to end; it leaves at its next wait (at most kWaitMs).
  void Stop() override;
  // True while the worker has not been told or decided to end.
  bool Running() const { return thread_.Running(); }

  // The newest accepted picture, and the count of pictures accepted since
  // the start.
  const NewestPicture& Newest() const override { return newest_; }
  // Bytes received since the previous call (the statistics read and reset it).
  int32_t TakeVideoBytes() override {
    return static_cast<int32_t>(receivedBytes_.exchange(0, std::memory_order_relaxed));
  }
  // A stream of pictures alone: no audio, no packets to count as lost.
  int32_t TakeAudioBytes() override { return 0; }
  int32_t VideoLost() const override { return 0; }
  int32_t AudioLost() const override { return 0; }
  // The client makes one attempt, which ends for good.
  LinkSnapshot Snapshot() const override;
  // Parts dropped by the picture checks since the start.
  int32_t DroppedParts() const { return droppedParts_.load(std::memory_order_relaxed); }

  ConnectionState State() const { return state_.load(std::memory_order_acquire); }
  EndReason Ended() const { return endReason_.load(std::memory_order_acquire); }
  // The status code of the camera's last response; 0 before the first.
  int32_t LastStatus() const { return lastStatus_.load(std::memory_order_relaxed); }
  // Connections made (1 normally, 2 after a reconnect for the retry).
  int32_t Connections() const { return connections_.load(std::memory_order_relaxed); }

  // For tests of a silent camera: the idle limit (0: none). Before Start.
  void SetIdleLimitMs(uint32_t ms) { idleLimitMs_ = ms; }

 private:
  // What a connection's inner loop ended with.
  enum class Outcome { kReconnect, kEnd };

  void Run();
  Outcome Serve();
  bool OpenConnection();
  // The request goes out (or waits for the connection); false when the
  // client ends because it could not be sent.
  bool SendRequest();
  bool OnSendFailed();
  // A failed TLS handshake (a refused certificate among others) ends the
  // client as a failed connect does, with the reason in the log; true then.
  bool EndedByTls();
  // Once per connection, when its TLS handshake is done: the idle time
  // counts from there, since the handshake may have waited on a person
  // deciding about the camera's certificate.
  void NoteHandshakeDone();
  // The exchange's reader: one read's bytes into the parser, acted on;
  // false when the client ends.
  bool OnBytes(std::span<const uint8_t> bytes);
  bool HandleEvents();
  bool OnResponse();
  void OnPicture(std::span<const uint8_t> picture);
  void EndClient(EndReason reason);
  void SetState(ConnectionState state) { state_.store(state, std::memory_order_release); }

  const ConnectionSettings settings_;
  VideoFrameSink* sink_;

  // Made from the settings at Start (the owner's thread), read by the worker.
  std::string host_;
  bool tls_ = false;  // HTTPS on the HTTPS port instead of HTTP on the MJPEG port
  uint16_t port_ = 0;
  std::string path_;
  std::string hostHeader_;
  std::string user_;
  std::string password_;
  uint32_t idleLimitMs_ = kDefaultIdleLimitMs;

  NewestPicture newest_;

  platform::Thread thread_;
  platform::Event wake_{platform::Event::Mode::kAutoReset};

  // Worker-owned.
  HttpExchange exchange_{kReceiveChunk, [this](std::span<const uint8_t> bytes) { return OnBytes(bytes); }};
  MjpegStreamReader reader_;
  uint32_t lastReceiveTick_ = 0;
  bool handshakeNoted_ = false;
  // Dropped parts are logged collapsed: a camera can send nothing else.
  CollapsedDebugLog droppedPartLog_;

  std::atomic<ConnectionState> state_{ConnectionState::kAwaitingResponse};
  std::atomic<EndReason> endReason_{EndReason::kNone};
  std::atomic<int32_t> droppedParts_{0};
  std::atomic<int32_t> connections_{0};
  std::atomic<uint32_t> receivedBytes_{0};
  std::atomic<int32_t> lastStatus_{0};
};

}  // namespace velo
