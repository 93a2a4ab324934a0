#pragma once
// The RTSP/RTP client of one camera session, for every RTSP transport: RTP
// over UDP unicast, UDP multicast, RTP interleaved in the RTSP connection,
// and RTSP tunnelled over HTTP. Its thread runs one connection attempt after
// the other: a worker for the transport moves the bytes, the conversation
// (net/rtsp_conversation.h) decides the requests, the media side tracks the
// RTP streams, answers RTCP, feeds the depacketizers and the audio player.
//
// Status of an attempt: 0 running, 1 no data for 10 s (or set-up failed),
// 2 the camera closed the connection, 3 an RTSP error status, 4 a send
// failed. After 1 or 2 the next attempt follows in 5-9 s, otherwise in
// 30-39 s. The thread ends when stopped, or by itself when nobody touched the
// client for 6.6 s (its window is gone).
//
// Threads: Start, Stop and the destructor on the session's (UI) thread; the
// statistics, Touch, SetAudioPlay and the picture accessors from the window's
// threads; everything else on the client's own thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/byte_buffer.h"
#include "net/rtp/audio_depacketizer.h"
#include "net/connection_settings.h"
#include "net/rtp/rtcp_receiver_report.h"
#include "net/rtsp/rtsp_conversation.h"
#include "net/socket_endpoint.h"
#include "platform/net.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace velo {

namespace media {
class CodecLibrary;
}
class AudioPlayer;
class AudioFrameSink;
class JpegDepacketizer;
class VideoDepacketizer;
class VideoFrameSink;

class IPCameraRTP_over_UDP {
 public:
  enum Status : int32_t { kRunning = 0, kNoData = 1, kClosed = 2, kRtspError = 3, kSendFailed = 4 };

  // Idle and watchdog limits and the pauses between attempts; tests shorten
  // nothing: these are the client's behaviour.
  static constexpr uint32_t kIdleLimitMs = 9999;
  static constexpr uint32_t kTouchLimitMs = 6599;
  static constexpr uint32_t kKeepAliveMs = 20000;

  // The client keeps its own copy of `settings`. `live` (the switches it
  // follows while it runs), `facts` (where it writes what the camera
  // describes), `displayEvent`, `codecs` and the recorders belong to the link
  // and outlive the client. `codecs` may be null (no decoding then).
  IPCameraRTP_over_UDP(const ConnectionSettings& settings, const LiveSwitches* live, StreamFacts* facts,
                       media::CodecLibrary* codecs, platform::Event* displayEvent, VideoFrameSink* recorder,
                       AudioFrameSink* audioRecorder);
  ~IPCameraRTP_over_UDP();
  IPCameraRTP_over_UDP(const IPCameraRTP_over_UDP&) = delete;
  IPCameraRTP_over_UDP& operator=(const IPCameraRTP_over_UDP&) = delete;

  // Starts the client thread; false when one is already there.
  bool Start();
  // Clears the running flag and waits for the thread.
  void Stop();
  bool Running() const { return thread_.Running(); }

  // The session's sign of life (once a second from the window's timer).
  void Touch();
  // Received audio goes to the speaker only while this is on.
  void SetAudioPlay(bool on) { audioPlay_.store(on, std::memory_order_relaxed); }

  // Statistics: RTP bytes since the previous call, packets lost so far.
  int32_t TakeVideoBytes() { return videoBytes_.exchange(0, std::memory_order_relaxed); }
  int32_t TakeAudioBytes() { return audioBytes_.exchange(0, std::memory_order_relaxed); }
  int32_t VideoLost() const { return videoLost_.load(std::memory_order_relaxed); }
  int32_t AudioLost() const { return audioLost_.load(std::memory_order_relaxed); }

  // The window's access to the newest picture.
  int32_t PictureCount() const;
  int32_t CopyLatestJpeg(ByteBuffer& out) const;

  // For tests and the log: attempts begun, and the status of the last one.
  int32_t Attempts() const { return attempts_.load(std::memory_order_relaxed); }
  int32_t LastStatus() const { return lastStatus_.load(std::memory_order_relaxed); }
  // Receiver reports sent so far.
  int32_t ReportsSent() const { return reportsSent_.load(std::memory_order_relaxed); }

 private:
  enum class Stream { kVideo, kAudio };
  // Socket indexes: RTSP, video RTP, video RTCP, audio RTP, audio RTCP.
  enum Socket { kRtsp = 0, kVideoRtp = 1, kVideoRtcp = 2, kAudioRtp = 3, kAudioRtcp = 4, kSocketCount = 5 };

  void Run();
  RtspTransport TransportOfType() const;
  void ResetAttempt(RtspTransport transport);
  uint32_t PauseSteps(int32_t status);

  int32_t RunUnicast();
  int32_t RunMulticast();
  int32_t RunInterleaved();
  int32_t RunTunnel();

  // One wait of a worker loop with the watchdog: the index of the signalled
  // object, platform::kWaitTimeout, or -2 when the loop must end.
  int WaitStep(std::span<platform::Waitable* const> objects);
  uint32_t WaitMs() const;

  bool OpenRtspSocket();
  void CloseSockets();
  // The RTSP socket's events, shared by the unicast, multicast and
  // interleaved loops.
  void OnRtspEvents(bool interleaved);
  void HandleReplies(bool interleaved);
  void OnDescribed();
  bool SendRequest();
  bool SendAll(SocketEndpoint& socket, const void* bytes, size_t length);
  bool SetUpMulticastSockets();
  void ReadDatagrams(Socket index);

  // The media side.
  void OnVideoRtp(std::span<const uint8_t> packet);
  void OnAudioRtp(std::span<const uint8_t> packet);
  void OnRtcp(Stream stream, std::span<const uint8_t> packet, Socket replySocket, bool interleaved);
  void OnInterleaved(uint8_t channel, std::span<const uint8_t> payload);
  void MediaStep();

  const ConnectionSettings settings_;
  const LiveSwitches* live_;
  StreamFacts* facts_;
  media::CodecLibrary* codecs_;
  platform::Event* displayEvent_;
  VideoFrameSink* recorder_;
  std::unique_ptr<VideoDepacketizer> video_;
  JpegDepacketizer* jpeg_ = nullptr;  // video_ when the payload is JPEG
  VideoCodec videoCodec_;             // the payload video_ takes
  AudioDepacketizer audio_{AudioDepacketizer::kPcmu};
  std::unique_ptr<AudioPlayer> player_;
  IPCameraRTCPPacket videoReport_{90000};
  IPCameraRTCPPacket audioReport_{8000};

  platform::Thread thread_;
  platform::Event wake_{platform::Event::Mode::kAutoReset};
  std::unique_ptr<RtspConversation> rtsp_;
  RtspTransport transport_ = RtspTransport::kUdp;
  int32_t status_ = kRunning;
  uint32_t lastEventTick_ = 0;
  uint32_t lastKeepAliveTick_ = 0;
  bool sdpVideoMatches_ = false;

  std::array<SocketEndpoint, kSocketCount> sockets_;
  std::array<platform::SocketEvent, kSocketCount> events_;
  SocketEndpoint tunnelGet_;
  SocketEndpoint tunnelPost_;
  platform::SocketEvent tunnelGetEvent_;
  platform::SocketEvent tunnelPostEvent_;
  std::string cookie_;

  ByteBuffer reply_;
  ByteBuffer datagram_;

  std::atomic<uint32_t> lastActivity_{0};
  std::atomic<bool> audioPlay_{true};
  std::atomic<int32_t> videoBytes_{0};
  std::atomic<int32_t> audioBytes_{0};
  std::atomic<int32_t> videoLost_{0};
  std::atomic<int32_t> audioLost_{0};
  std::atomic<int32_t> attempts_{0};
  std::atomic<int32_t> lastStatus_{0};
  std::atomic<int32_t> reportsSent_{0};
};

}  // namespace velo
