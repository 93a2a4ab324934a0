#include "media/audio_player.h"

#include <algorithm>

#include "common/audio_format.h"
#include "media/codec_library.h"
#include "media/pcm_volume.h"
#include "platform/audio.h"
#include "platform/clock.h"

namespace velo {

namespace {


std::span<const uint8_t> AsBytes(std::span<const int16_t> samples) {
  return {reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()};
}

}  // namespace

AudioPlayer::AudioPlayer()
    : output_(std::make_unique<platform::WaveOutput>()), pcm_(kDecodeBufferSamples), mono_(kDecodeBufferSamples / 2) {}

AudioPlayer::~AudioPlayer() = default;

void AudioPlayer::SetDecoders(media::CodecLibrary* codecs) { codecs_ = codecs; }

void AudioPlayer::SetRecorder(AudioFrameSink* recorder) { recorder_ = recorder; }

void AudioPlayer::Reset(int32_t delayMs) {
  playout_.Reset();
  playout_.SetDelay(delayMs);
  speech_.Reset();
  requestedShape_ = {0, 0};
  // A new connection may bring a device back (or another stream a shape the
  // device takes): the next chunk tries again.
  failedShape_ = {0, 0};
}

void AudioPlayer::PushFrame(std::span<const uint8_t> frame, uint32_t rtpTimestamp, int32_t format) {
  // An empty frame (a repeated packet) carries no audio; queued, an AAC one
  // would also read as 48 kHz for want of an ADTS header and swing the play
  // clock and the device between rates.
  if (frame.empty()) return;
  const AudioShape shape = playout_.PushFrame(frame, rtpTimestamp, format, platform::TickCount());
  // The device follows the stream from its first frame on, so that it is
  // running (playing silence) while the jitter delay holds audio back.
  if (shape != requestedShape_) {
    requestedShape_ = shape;
    EnsureDevice(shape);
  }
}

void AudioPlayer::SetVolume(int32_t volume) { volume_ = std::clamp(volume, 0, 100); }

void AudioPlayer::Schedule(bool play) {
  const bool record = recorder_ != nullptr && recorder_->IsRecording();
  playout_.Run(platform::TickCount(), play, record, *this);
}

uint32_t AudioPlayer::OutputQueuedMs() const { return output_->QueuedMs(); }

void AudioPlayer::OnChunk(std::span<const uint8_t> chunk, int32_t format, bool play, bool record) {
  // G.711 is recorded as received, and AAC when the recording takes its
  // shape; everything else as the PCM it decodes to.
  bool recordedAsReceived = false;
  if (record && IsG711AudioFormat(format)) {
    recorder_->AddAudio(chunk);
    recordedAsReceived = true;
  } else if (record && IsAacAudioFormat(format)) {
    const AudioShape received = ReadAdtsShape(chunk);
    if (recorder_->TakesAac(received.rate, received.channels)) {
      recorder_->AddAac(chunk);
      recordedAsReceived = true;
    }
  }
  if (!play && (!record || recordedAsReceived)) return;

  AudioShape shape;
  const size_t samples = DecodeChunk(chunk, format, shape);
  if (samples == 0) {
    if (!chunk.empty()) ++counters_.chunksDropped;
    return;
  }
  const std::span<int16_t> pcm(pcm_.data(), samples);
  if (record && !recordedAsReceived) recorder_->AddAudio(AsBytes(RecordedPcm(pcm, shape)));
  if (!play) return;

  // The volume is the listener's: the recording keeps the camera's level.
  ApplyVolume(pcm, volume_);
  if (!EnsureDevice(shape)) return;
  if (output_->Write(pcm)) {
    ++counters_.chunksPlayed;
  } else {
    // The device holds a second of audio already: the camera sends faster
    // than we play. Dropping a chunk keeps the delay from growing.
    ++counters_.chunksDropped;
  }
}

std::span<const int16_t> AudioPlayer::RecordedPcm(std::span<const int16_t> pcm, const AudioShape& shape) {
  if (shape.channels != 2) return pcm;
  // The recording's audio stream is mono: stereo handed over as it is would
  // play at half speed and garbled. Both channels are mixed instead.
  const size_t frames = pcm.size() / 2;
  for (size_t i = 0; i < frames; ++i) {
    mono_[i] = static_cast<int16_t>((int32_t{pcm[2 * i]} + int32_t{pcm[2 * i + 1]}) / 2);
  }
  return {mono_.data(), frames};
}

size_t AudioPlayer::DecodeChunk(std::span<const uint8_t> chunk, int32_t format, AudioShape& shape) {
  if (!IsAacAudioFormat(format)) {
    shape = ShapeOf(format, chunk);
    return speech_.Decode(format, chunk, pcm_);
  }
  media::AacDecoder* aac = codecs_ != nullptr ? codecs_->aac() : nullptr;
  if (aac == nullptr || chunk.size() > kMaxAacFrameBytes) return 0;
  // The decoder's own account of rate and channels wins over the ADTS
  // header's (an HE-AAC stream plays at twice the rate its header names).
  const int samples = aac->Decode(chunk, pcm_, &shape);
  return samples > 0 ? static_cast<size_t>(samples) : 0;
}

bool AudioPlayer::EnsureDevice(const AudioShape& shape) {
  if (output_->IsOpen() && deviceShape_ == shape) return true;
  if (shape == failedShape_) return false;
  if (output_->Open(shape.rate, shape.channels)) {
    deviceShape_ = shape;
    failedShape_ = {0, 0};
    usable_ = true;
    ++counters_.deviceOpens;
    return true;
  }
  // The platform has said once that there is no sound; nothing more here.
  deviceShape_ = {0, 0};
  failedShape_ = shape;
  usable_ = false;
  ++counters_.deviceFailures;
  return false;
}

}  // namespace velo
