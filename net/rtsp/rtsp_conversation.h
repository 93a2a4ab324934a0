#pragma once
// The RTSP side of one connection attempt as a state machine over texts: the
// request each state sends, and what each reply does to the state. No socket,
// clock or thread here: the client (net/rtsp/rtsp_stream_driver.h) moves the bytes and
// acts on the outcomes, so that this part can be tested and fuzzed alone.
//
// States (the request sent, and what a 200 reply leads to):
//   0 DESCRIBE of the audio-only URL (multicast)  -> 1, nothing more sent here
//   1 DESCRIBE of the stream URL                  -> 2, 3 or 7, request sent
//   2 SETUP video                                  -> 3, 4 (multicast) or 5
//   3 SETUP audio                                  -> 4 (multicast) or 5
//   4 multicast sockets being set up by the client -> 5
//   5 PLAY                                         -> 6
//   6 playing (GET_PARAMETER as keep-alive)
//   7 TEARDOWN
//   8 HTTP tunnel being set up by the client       -> 1
//
// Threads: owned by one RTSP client and used on its worker thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/byte_buffer.h"
#include "common/limits.h"
#include "net/http/http_auth.h"
#include "net/rtsp/interleaved_framing.h"
#include "net/rtsp/rtsp_headers.h"
#include "net/rtsp_transport.h"
#include "net/rtsp/sdp.h"

namespace velo {

enum class RtspState : int32_t {
  kDescribeAudio = 0,
  kDescribe = 1,
  kSetupVideo = 2,
  kSetupAudio = 3,
  kMulticastSetup = 4,
  kPlay = 5,
  kPlaying = 6,
  kTeardown = 7,
  kTunnelSetup = 8,
};

// What the conversation needs to know of the connection settings.
struct RtspTarget {
  static constexpr uint16_t kDefaultPort = 554;

  std::string urlHost;     // bracketed when IPv6
  uint16_t port = kDefaultPort;  // the server's port; written into URLs unless the default
  std::string streamPath;  // "/..." or a full "rtsp://" URL
  std::string user;
  std::string password;
  bool videoEnabled = true;
  bool audioEnabled = true;
};

class RtspConversation {
 public:
  // A reply body longer than this ends the attempt, as does a head longer
  // than the HTTP framing's limit: a camera cannot grow the buffer without end.
  static constexpr int32_t kMaxDescriptionBytes = limits::kMaxDescriptionBytes;

  enum class Outcome {
    kIncomplete,  // wait for more bytes
    kHandled,     // reply consumed, nothing to send
    kSend,        // reply consumed, send Request() now
    kDescribed,   // the stream's SDP was parsed (then send Request())
    kFailed,      // RTSP error: the attempt ends with status 3
  };

  RtspConversation(RtspTransport transport, RtspTarget target, HttpAuth::RandomSource random = {});

  // Starts a connection: CSeq 0, no credentials sent, the given state.
  void Begin(RtspState state);
  // Forgets the credentials sent (the multicast worker's second connection
  // starts its authentication anew).
  void ResetConnection();

  RtspState State() const { return state_; }
  void SetState(RtspState state) { state_ = state; }

  // The steps the transport workers report; each moves the state only from
  // the one it belongs to.
  // The tunnel's GET was accepted: the DESCRIBE follows (8 -> 1).
  void OnTunnelOpened();
  // The multicast groups are joined: PLAY follows (4 -> 5).
  void OnMulticastJoined();
  // The multicast worker's second connection: authentication anew, DESCRIBE
  // of the stream (0 -> 1).
  void BeginStreamConnection();

  // The ports announced in the UDP SETUP (RTP port; RTCP is port + 1).
  void SetClientPorts(int32_t video, int32_t audio) {
    videoClientPort_ = video;
    audioClientPort_ = audio;
  }

  // The text of the current state's request; the CSeq counter then grows.
  std::string Request();

  // Handles the reply at the front of `buffer`, consuming it when complete.
  Outcome HandleReply(ByteBuffer& buffer);

  const SessionDescription& Description() const { return sdp_; }
  // True when the SDP named no usable multicast group: the SETUP replies did.
  bool MulticastFromSetup() const { return multicastFromSetup_; }
  const std::string& VideoDestination() const { return videoDestination_; }
  // The address a unicast SETUP reply says the media comes from (empty: the
  // RTSP server's own).
  const std::string& MediaSource() const { return mediaSource_; }
  const std::string& AudioDestination() const { return audioDestination_; }
  // The sender of a stream's multicast group: the SETUP reply's numeric
  // source= for that stream, else the source the description's filter names
  // for the group; "" when neither does (the RTSP server is the sender).
  std::string VideoSource() const;
  std::string AudioSource() const;
  int32_t VideoMulticastPort() const { return videoMulticastPort_; }
  int32_t AudioMulticastPort() const { return audioMulticastPort_; }
  const std::string& BaseUrl() const { return baseUrl_; }
  // The session identifier the SETUP replies gave (empty: none yet).
  const std::string& Session() const { return session_; }
  // Over TCP and the HTTP tunnel: the interleaved channel of each stream, as
  // the SETUP requests asked for them and the replies named them.
  const InterleavedChannelMap& Channels() const { return channels_; }
  // The last kFailed came from a SETUP reply whose interleaved channels
  // cannot be used (see InterleavedChannelMap::SetUp).
  bool ChannelsRefused() const { return channelsRefused_; }
  // The PLAY reply's RTP-Info (no streams when it had none).
  const RtpInfoHeader& RtpInfo() const { return rtpInfo_; }
  bool AuthenticationSent() const { return authSent_; }
  int32_t Sequence() const { return cseq_; }
  int32_t LastStatus() const { return lastStatus_; }

  // The video and audio streams the session plays.
  bool PlaysVideo() const { return sdp_.video.present && target_.videoEnabled; }
  bool PlaysAudio() const { return sdp_.audio.present && target_.audioEnabled; }

 private:
  // "rtsp://" and the server: the host and, when not the default, the port.
  std::string ServerUrl() const;
  std::string StreamUrl() const;
  std::string SetupUrl(const std::string& value) const;
  std::string PlayUrl() const;
  const char* Method() const;
  RtspState AfterSetup(bool video) const;
  void TakeSetupTransport(std::string_view head, bool video);
  // The channels a SETUP reply over TCP or the tunnel names; false when they
  // cannot be used.
  bool TakeInterleavedChannels(std::string_view head, bool video);
  TransportHeader RequestTransport(bool video) const;
  // "Session: id" and its line end; empty before a SETUP reply named one.
  std::string SessionLine() const;

  RtspTransport transport_;
  RtspTarget target_;
  HttpAuth auth_;
  RtspState state_ = RtspState::kDescribe;
  int32_t cseq_ = 0;
  bool authSent_ = false;
  int32_t lastStatus_ = 0;
  int32_t videoClientPort_ = 0;
  int32_t audioClientPort_ = 0;

  SessionDescription sdp_;
  std::string baseUrl_;
  std::string session_;
  RtpInfoHeader rtpInfo_;
  InterleavedChannelMap channels_;
  bool channelsRefused_ = false;
  bool multicastFromSetup_ = false;
  std::string videoDestination_;
  std::string mediaSource_;
  std::string audioDestination_;
  std::string videoSource_;  // multicast: the SETUP replies' source=
  std::string audioSource_;
  int32_t videoMulticastPort_ = 0;
  int32_t audioMulticastPort_ = 0;
};

}  // namespace velo
