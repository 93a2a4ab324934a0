#pragma once
// The media side of a camera's RTSP session: the video depacketizers of the
// payloads the stream type shows (its own codec, and a codec that shares its
// types, such as H.265 on the H.264 types), each with its decode thread or
// picture holder, of which the description picks one; the audio
// depacketizer and the audio player, and the byte and loss statistics. It is
// what the RTSP stream driver routes the RTP packets to, and where the
// stream's description is reported into the stream facts.
//
// Threads: BeginAttempt, OnDescribed, MediaStep, the packet entries and the
// trackers on the RTSP client's thread; the statistics, SetAudioPlay and the
// picture accessors from the window's threads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/newest_picture.h"
#include "net/connection_settings.h"
#include "net/rtp/audio_depacketizer.h"
#include "net/rtsp/rtsp_stream_driver.h"
#include "platform/sync.h"

namespace velo {

namespace media {
class CodecLibrary;
}
class AudioPlayer;
class AudioFrameSink;
class VideoDepacketizer;
class VideoFrameSink;

class RtspMediaReceiver final : public RtspMediaSide {
 public:
  // `live` (the switches followed while the stream runs), `facts` (where the
  // description's facts go), `displayEvent`, `codecs` and the recorders belong
  // to the link and outlive the receiver. `codecs` may be null (no decoding
  // then).
  RtspMediaReceiver(const ConnectionSettings& settings, const LiveSwitches& live, StreamFacts* facts,
                    media::CodecLibrary* codecs, platform::Event* displayEvent, VideoFrameSink* recorder,
                    AudioFrameSink* audioRecorder);
  ~RtspMediaReceiver() override;
  RtspMediaReceiver(const RtspMediaReceiver&) = delete;
  RtspMediaReceiver& operator=(const RtspMediaReceiver&) = delete;

  void BeginAttempt(const AttemptTarget& target) override;
  void OnDescribed(const SessionDescription& description, RtspTransport transport) override;
  void MediaStep() override;
  RtcpReportContext& ReportContext() override;
  void OnVideoRtp(std::span<const uint8_t> packet) override;
  void OnAudioRtp(std::span<const uint8_t> packet) override;
  const RtpSequenceTracker& VideoTracker() const override;
  const RtpSequenceTracker& AudioTracker() const override { return audio_.Tracker(); }

  // Received audio goes to the speaker only while this is on.
  void SetAudioPlay(bool on) { audioPlay_.store(on, std::memory_order_relaxed); }

  // Statistics: RTP bytes since the previous call, packets lost so far.
  int32_t TakeVideoBytes() { return videoBytes_.exchange(0, std::memory_order_relaxed); }
  int32_t TakeAudioBytes() { return audioBytes_.exchange(0, std::memory_order_relaxed); }
  int32_t VideoLost() const { return videoLost_.load(std::memory_order_relaxed); }
  int32_t AudioLost() const { return audioLost_.load(std::memory_order_relaxed); }
  // The last description offered no video this stream type shows (another
  // codec, or none we decode) while video is wanted.
  bool VideoUnplayable() const { return videoUnplayable_.load(std::memory_order_relaxed); }

  // The video depacketizer's newest picture, for the window.
  const NewestPicture& Newest() const;

 private:
  // The one place the description's facts go into the stream facts; the
  // audio format they now hold.
  int32_t ReportDescription(const SessionDescription& description, RtspTransport transport);

  struct VideoPayload {
    VideoCodec codec;
    std::unique_ptr<VideoDepacketizer> depacketizer;
  };

  const LiveSwitches& live_;
  StreamFacts* facts_;
  const VideoCodec videoCodec_;  // the stream type's codec
  // The depacketizers of the codecs the stream type shows, its own first;
  // none for a type without video. They live as long as the receiver, so a
  // window thread holding one the description no longer picks still reads
  // a live object.
  std::vector<VideoPayload> videos_;
  // The one the last description picked (the type's own before any); null
  // when there is none.
  std::atomic<VideoDepacketizer*> video_{nullptr};
  RtpSequenceTracker noVideo_;  // the tracker shown when there is no video_
  NewestPicture noPicture_{nullptr};  // the store shown when there is no video_
  bool videoMatches_ = false;   // the description's video codec is one of videos_
  std::atomic<bool> videoUnplayable_{false};
  bool multicast_ = false;
  AudioDepacketizer audio_{AudioDepacketizer::kPcmu};
  std::unique_ptr<AudioPlayer> player_;

  std::atomic<bool> audioPlay_{true};
  std::atomic<int32_t> videoBytes_{0};
  std::atomic<int32_t> audioBytes_{0};
  std::atomic<int32_t> videoLost_{0};
  std::atomic<int32_t> audioLost_{0};
};

}  // namespace velo
