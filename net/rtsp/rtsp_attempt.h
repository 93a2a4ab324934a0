#pragma once
// One connection attempt of the RTSP client: what the transport workers share.
// It owns the conversation (which decides every request and state), the
// reply buffer and the attempt's end, and does for the workers what is the
// same on every transport: the watched wait (idle limit and touch watchdog
// through the AttemptPolicy), sending with a wait for room, sending the
// current request, and handling the RTSP connection's replies and the media
// interleaved among them.
//
// Threads: created, used and destroyed on the RTSP client's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/byte_buffer.h"
#include "net/rtsp/attempt_policy.h"
#include "net/rtsp/rtsp_conversation.h"
#include "net/rtsp/rtsp_media_router.h"
#include "net/watched_socket.h"
#include "platform/sync.h"

namespace velo {

// Where an attempt connects and what it asks for: taken from the connection
// settings once per attempt.
struct AttemptTarget {
  std::string host;
  uint16_t port = 554;
  RtspTransport transport = RtspTransport::kUdp;
  RtspTarget rtsp;
  int32_t playoutDelayMs = 0;
  // RTSP over TLS: every connection to the camera (the RTSP one, or both of
  // the tunnel's) carries TLS; media over UDP stays as it is.
  std::optional<TlsOptions> tls;
};

// What an attempt needs of the client that runs it.
class AttemptDriver {
 public:
  virtual ~AttemptDriver() = default;
  // The client's running flag.
  virtual bool Running() const = 0;
  // The millisecond tick, and the session's latest sign of life on it.
  virtual uint32_t Now() = 0;
  virtual uint32_t LastTouch() const = 0;
  // Nobody touched the client in time: it ends after this attempt.
  virtual void EndClient() = 0;
  // The stream's description arrived (state 1 DESCRIBE).
  virtual void OnDescribed(const SessionDescription& description) = 0;
  // The periodic media step while playing.
  virtual void MediaStep() = 0;
};

class RtspAttempt {
 public:
  // Wait's answer when the worker loop must end.
  static constexpr int kStop = -2;
  // Bytes read from an RTSP connection per wake-up. Interleaved media of a
  // few Mbit/s would need hundreds of small reads a second; 16 KiB takes a
  // frame's packets in a few.
  static constexpr int32_t kReadChunk = 16384;

  RtspAttempt(AttemptTarget target, AttemptDriver& driver, AttemptPolicy& policy, RtspMediaRouter& router,
              platform::Event& wake);

  const AttemptTarget& Target() const { return target_; }
  RtspConversation& Conversation() { return conversation_; }
  RtspMediaRouter& Router() { return router_; }
  AttemptPolicy& Policy() { return policy_; }
  AttemptDriver& Driver() { return driver_; }
  ByteBuffer& Reply() { return reply_; }
  platform::Event& Wake() { return wake_; }

  AttemptEnd End() const { return end_; }
  // The first end set stays.
  void Fail(AttemptEnd end) {
    if (end_ == AttemptEnd::kRunning) end_ = end;
  }
  // A closed first connection is not the attempt's end (the multicast
  // worker's audio-only DESCRIBE).
  void ForgiveClose() {
    if (end_ == AttemptEnd::kClosed) end_ = AttemptEnd::kRunning;
  }
  bool Going() const { return end_ == AttemptEnd::kRunning && driver_.Running(); }

  // One wait of a worker loop under the policy: the index of the signalled
  // object, platform::kWaitTimeout, or kStop.
  int Wait(std::span<platform::Waitable* const> objects);

  // Writes all bytes, waiting for room (kFdWrite) when the socket is full; a
  // failing write, or no room for the idle limit, ends the attempt with
  // kSendFailed. On a TLS connection the first write runs the handshake; a
  // failed one ends it with kCertificateRefused when the camera's
  // certificate was refused, else with kNoData, as a failed connect does, and so does one the camera leaves unanswered for the idle
  // limit (a silent camera, not a refused send).
  bool SendAll(WatchedSocket& socket, std::span<const uint8_t> bytes);
  // After a read that took nothing: when that read finished a TLS handshake
  // by refusing the camera's certificate, the attempt ends so.
  void NoteReadFailure(const WatchedSocket& socket);

  // Where requests go: the RTSP connection, or the tunnel's POST connection
  // (Base64-encoded).
  void SetRequestSocket(WatchedSocket* socket, bool base64) {
    requestSocket_ = socket;
    base64_ = base64;
  }
  // Sends the current state's request (nothing when it has none).
  bool SendRequest();

  // The RTSP connection's events on the unicast, multicast and interleaved
  // transports: connect outcome, room to send the request, replies, close.
  void OnRtspEvents(WatchedSocket& rtsp, bool interleaved);
  // Handles the replies (and, `interleaved`, the media frames) in the buffer.
  void HandleReplies(bool interleaved);
  // The media step, in the playing state.
  void MediaStepWhenPlaying();

 private:
  void WaitForRoom(WatchedSocket& socket);

  AttemptTarget target_;
  AttemptDriver& driver_;
  AttemptPolicy& policy_;
  RtspMediaRouter& router_;
  platform::Event& wake_;
  RtspConversation conversation_;
  ByteBuffer reply_;
  AttemptEnd end_ = AttemptEnd::kRunning;
  WatchedSocket* requestSocket_ = nullptr;
  bool base64_ = false;
};

// Answers RTCP of an interleaved channel with a '$' frame on the connection
// that carries the media (the RTSP one, or the tunnel's GET), on the RTCP
// channel the server's SETUP reply named for that stream.
class InterleavedAnswerWriter final : public RtcpAnswerWriter {
 public:
  InterleavedAnswerWriter(RtspAttempt& attempt, WatchedSocket& socket) : attempt_(attempt), socket_(socket) {}
  bool WriteRtcpAnswer(MediaChannel channel, std::span<const uint8_t, RtcpReceiverReport::kReportSize> report) override;

 private:
  RtspAttempt& attempt_;
  WatchedSocket& socket_;
};

}  // namespace velo
