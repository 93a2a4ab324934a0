/*
 * Receives the RTP media of an RTSP session. It keeps one video depacketizer for the stream type's
 * codec and one for each other codec that PlayedCodec maps to itself, plus an audio depacketizer
 * that feeds an AudioPlayer. BeginAttempt resets them all for a connection attempt. OnDescribed
 * writes the session description into the shared facts and picks the depacketizer whose codec the
 * camera announced; after that, OnVideoRtp and OnAudioRtp feed packets, and MediaStep presents
 * video and schedules audio. The current video depacketizer is published through an atomic
 * pointer, so Newest and VideoTracker can read it, and they fall back to empty placeholders when
 * none is current.
 */
#include "session/rtsp_media_receiver.h"

#include "common/debug_log.h"
#include "media/audio_player.h"
#include "media/codec_library.h"
#include "session/system_rtcp_context.h"
#include "session/video_depacketizer.h"
#include "session/video_payloads.h"

namespace velo {

namespace {

// Gives the descriptor's name for the log, or "no" when the codec has no row in the table.
std::string_view CodecName(VideoCodec codec) {
  const VideoCodecDescriptor* row = FindVideoCodec(codec);
  return row != nullptr ? row->name : "no";
}

}  // namespace

RtspMediaReceiver::RtspMediaReceiver(const ConnectionSettings& settings, const LiveSwitches& live, StreamFacts* facts,
                                     media::CodecLibrary* codecs, platform::Event* displayEvent,
                                     VideoFrameSink* recorder, AudioFrameSink* audioRecorder)
    : live_(live),
      facts_(facts),
      videoCodec_(VideoCodecOf(settings.streamType)) {
  // A codec whose factory returns null gets no entry, so videos_ may stay empty.
  const auto add = [&](VideoCodec codec) {
    auto depacketizer = MakeVideoDepacketizer(
        codec, {codecs != nullptr ? codecs->Video(codec) : nullptr, displayEvent, recorder, facts_});
    if (depacketizer != nullptr) videos_.push_back({codec, std::move(depacketizer)});
  };
  add(videoCodec_);
  // Adds each further codec the stream type can also play, in table order. The stream type's own
  // codec is skipped here because it was added first and stays at the front.
  for (const VideoCodecDescriptor& row : kVideoCodecs) {
    if (row.codec != videoCodec_ && PlayedCodec(videoCodec_, row.codec) == row.codec) add(row.codec);
  }
  // The first entry made becomes current until a description arrives. Release pairs with the
  // acquire loads in Newest and VideoTracker, so a reader sees a fully built depacketizer.
  if (!videos_.empty()) video_.store(videos_.front().depacketizer.get(), std::memory_order_release);
  player_ = std::make_unique<AudioPlayer>();
  player_->SetDecoders(codecs);
  player_->SetRecorder(audioRecorder);
}

RtspMediaReceiver::~RtspMediaReceiver() = default;

const NewestPicture& RtspMediaReceiver::Newest() const {
  const VideoDepacketizer* video = video_.load(std::memory_order_acquire);
  return video != nullptr ? video->Newest() : noPicture_;
}

const RtpSequenceTracker& RtspMediaReceiver::VideoTracker() const {
  const VideoDepacketizer* video = video_.load(std::memory_order_acquire);
  return video != nullptr ? video->Tracker() : noVideo_;
}

void RtspMediaReceiver::BeginAttempt(const AttemptTarget& target) {
  // Cleared so that no packet reaches a depacketizer until OnDescribed finds a matching codec for
  // this attempt.
  videoMatches_ = false;
  for (VideoPayload& payload : videos_) {
    payload.depacketizer->Reset();
    // The page's buffer time as it is when the attempt begins.
    payload.depacketizer->SetDelay(target.playoutDelayMs);
  }
  audio_.Reset();
  player_->Reset(target.playoutDelayMs);
}

int32_t RtspMediaReceiver::ReportDescription(const SessionDescription& sdp, RtspTransport transport) {
  int32_t audioFormat = 0;
  facts_->Update([&](StreamInfo& info) {
    if (sdp.video.present) {
      info.videoCodec = sdp.video.codec;
      // Width and height are taken only as a pair of positive values; otherwise the size known
      // before stays.
      if (sdp.video.width > 0 && sdp.video.height > 0) {
        info.videoWidth = sdp.video.width;
        info.videoHeight = sdp.video.height;
      }
      info.frameRate = sdp.video.frameRate;
    }
    info.hasVideo = sdp.video.present;
    info.hasAudio = sdp.audio.present;
    // A negative format means none was announced: the format known before is kept and returned,
    // and OnDescribed configures audio with it.
    if (sdp.audio.format >= 0) info.audioFormat = sdp.audio.format;
    audioFormat = info.audioFormat;
    // Talk-back over RTP answers to the port the camera announced for its audio.
    if (sdp.audio.present && transport != RtspTransport::kMulticast && sdp.audio.port > 0 &&
        sdp.audio.port < 65536) {
      info.udpAudioPort = static_cast<uint16_t>(sdp.audio.port);
    }
  });
  return audioFormat;
}

void RtspMediaReceiver::OnDescribed(const SessionDescription& sdp, RtspTransport transport) {
  const int32_t audioFormat = ReportDescription(sdp, transport);
  multicast_ = transport == RtspTransport::kMulticast;
  videoMatches_ = false;
  for (VideoPayload& payload : videos_) {
    // With no video in the description nothing matches, and the current pointer stays as it was.
    if (!sdp.video.present || payload.codec != sdp.video.codec) continue;
    videoMatches_ = true;
    video_.store(payload.depacketizer.get(), std::memory_order_release);
  }
  // Also true when the description has no video at all while video is switched on.
  videoUnplayable_.store(!videoMatches_ && live_.VideoEnabled(), std::memory_order_relaxed);
  if (sdp.video.present && !videoMatches_) {
    const std::string_view sent = CodecName(sdp.video.codec);
    const std::string_view expected = CodecName(videoCodec_);
    DebugLog("RTSP media: the camera sends %.*s video, the stream type expects %.*s", static_cast<int>(sent.size()),
             sent.data(), static_cast<int>(expected.size()), expected.data());
  }
  // The load is non-null here because videoMatches_ is set only together with storing a
  // depacketizer in the loop above.
  if (videoMatches_) video_.load(std::memory_order_relaxed)->Configure(sdp.video);
  if (sdp.audio.present) {
    audio_.SetFormat(audioFormat);
    if (sdp.audio.hasAacConfig) audio_.ApplyAacConfig(sdp.audio.aacConfig);
  }
}

void RtspMediaReceiver::OnVideoRtp(std::span<const uint8_t> packet) {
  // A multicast group keeps sending what the page switched off.
  if (multicast_ && !live_.VideoEnabled()) return;
  videoBytes_.fetch_add(static_cast<int32_t>(packet.size()), std::memory_order_relaxed);
  // Bytes are counted before this check, so the statistics show traffic even for a codec that is
  // not depacketized.
  if (!videoMatches_) return;
  VideoDepacketizer* video = video_.load(std::memory_order_relaxed);
  video->OnPacket(packet);
  videoLost_.store(static_cast<int32_t>(video->Tracker().Lost()), std::memory_order_relaxed);
}

void RtspMediaReceiver::OnAudioRtp(std::span<const uint8_t> packet) {
  if (multicast_ && !live_.AudioEnabled()) return;
  audioBytes_.fetch_add(static_cast<int32_t>(packet.size()), std::memory_order_relaxed);
  // Only a complete frame goes to the player. Clearing it afterwards lets the depacketizer start
  // the next frame empty.
  if (audio_.OnPacket(packet) == AudioDepacketizer::kFrameReady) {
    player_->PushFrame(audio_.Frame().View(), audio_.LastTimestamp(), audio_.Format());
    audio_.Frame().Clear();
  }
  audioLost_.store(static_cast<int32_t>(audio_.Tracker().Lost()), std::memory_order_relaxed);
}

void RtspMediaReceiver::MediaStep() {
  // Skipped while no depacketizer is current.
  if (VideoDepacketizer* video = video_.load(std::memory_order_relaxed)) video->Present();
  // The scheduler runs even without a usable device: it also feeds the
  // recorder.
  player_->SetVolume(live_.SpeakerVolume());
  player_->Schedule(audioPlay_.load(std::memory_order_relaxed));
}

RtcpReportContext& RtspMediaReceiver::ReportContext() { return SystemRtcpReportContext(); }

}  // namespace velo
