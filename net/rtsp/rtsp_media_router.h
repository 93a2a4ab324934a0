#pragma once
// Routes the media bytes of an RTSP session: RTP of the video and audio
// streams to the session's sink, RTCP answered with a receiver report built
// from that stream's sequence tracker. It takes the bytes of every transport:
// datagrams of a channel's socket (UDP unicast and multicast) and '$'-framed
// channels of the RTSP connection (interleaved and the HTTP tunnel), whose
// frames may arrive split over several reads.
//
// Channels: the datagram sockets are numbered 0 video RTP, 1 video RTCP,
// 2 audio RTP, 3 audio RTCP (MediaChannel); an interleaved frame's channel is
// looked up in the session's InterleavedChannelMap (the channels the SETUP
// replies named, 0-3 until they name others). Anything else is dropped.
//
// No socket and no thread here: the worker of the transport reads the bytes
// and writes the answers (RtcpAnswerWriter); the sink belongs to the session.
//
// Threads: everything on the RTSP client's thread, except ReportsSent, which
// any thread may read.

#include <atomic>
#include <cstdint>
#include <span>

#include "common/byte_buffer.h"
#include "net/rtp/rtcp_receiver_report.h"
#include "net/rtsp/interleaved_framing.h"
#include "net/rtp/rtp_sequence_tracker.h"

namespace velo {

// The session's media side: depacketizers, decoders and the audio player.
// Called on the RTSP client's thread.
class RtpMediaSink {
 public:
  virtual ~RtpMediaSink() = default;
  virtual void OnVideoRtp(std::span<const uint8_t> packet) = 0;
  virtual void OnAudioRtp(std::span<const uint8_t> packet) = 0;
  // The trackers the receiver reports are built from.
  virtual const RtpSequenceTracker& VideoTracker() const = 0;
  virtual const RtpSequenceTracker& AudioTracker() const = 0;
};

// Where a receiver report goes: the transport worker writes it back to the
// camera for `channel` (kVideoRtcp or kAudioRtcp): as a datagram from that
// socket, or framed on the interleaved channel the map gives it. True when
// written.
class RtcpAnswerWriter {
 public:
  virtual ~RtcpAnswerWriter() = default;
  virtual bool WriteRtcpAnswer(MediaChannel channel, std::span<const uint8_t, RtcpReceiverReport::kReportSize> report) = 0;
};

class RtspMediaRouter {
 public:
  struct Options {
    // Multicast reads and drops the camera's RTCP: nobody answers it there.
    bool answerRtcp = true;
    // Streams the session plays; the other's packets are dropped.
    bool video = true;
    bool audio = true;
  };

  // `context` gives the reports their SSRC, clock and name; both outlive the
  // router.
  RtspMediaRouter(RtpMediaSink& sink, RtcpReportContext& context)
      : sink_(sink), videoReport_(90000, context), audioReport_(8000, context) {}

  // A new connection attempt: new report state (and our new SSRC), the
  // default interleaved channels, and the writer for the answers (null: none
  // are written).
  void Reset(Options options, RtcpAnswerWriter* writer);

  // The interleaved channels as the SETUP replies so far left them.
  void SetChannels(const InterleavedChannelMap& channels) { channels_ = channels; }
  const InterleavedChannelMap& Channels() const { return channels_; }

  // One datagram of the socket numbered `channel` (a MediaChannel).
  void OnPacket(uint8_t channel, std::span<const uint8_t> packet);
  // One interleaved frame's payload, of the connection's channel `channel`.
  void OnFrame(uint8_t channel, std::span<const uint8_t> payload);

  // Takes every whole '$' frame at the front of `buffer` and erases what it
  // used (garbage before a frame start included); an incomplete frame stays
  // for the next read. The buffer never holds more than one frame's worth
  // (at most kInterleavedMaxFrame bytes) after this.
  void TakeInterleaved(ByteBuffer& buffer);

  int32_t ReportsSent() const { return reportsSent_.load(std::memory_order_relaxed); }

 private:
  void Route(MediaChannel channel, std::span<const uint8_t> packet);
  void OnRtcp(MediaChannel channel, std::span<const uint8_t> packet);

  RtpMediaSink& sink_;
  RtcpAnswerWriter* writer_ = nullptr;
  Options options_;
  InterleavedChannelMap channels_;
  RtcpReceiverReport videoReport_;
  RtcpReceiverReport audioReport_;
  std::atomic<int32_t> reportsSent_{0};
};

}  // namespace velo
