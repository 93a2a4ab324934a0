#include "media/aac_decoder.h"

#include <algorithm>
#include <cmath>

namespace velo::media {

namespace {

int16_t FromFloat(float value) {
  // Clamped before scaling: AAC's float output may overshoot full scale, and
  // an out-of-range float converted to an integer is undefined (it wrapped
  // to a loud click where it happened to work).
  if (std::isnan(value)) return 0;
  value = std::clamp(value, -1.0f, 1.0f);
  return static_cast<int16_t>(value * 32767.0f);
}

// Sample `index` of channel `channel` of a frame, as 16 bits. Only the
// layouts FFmpeg's AAC decoders produce are read (float from "aac", 32-bit
// integer from "aac_fixed"; 16-bit for completeness).
int16_t SampleAt(const AVFrame& frame, int32_t channel, size_t index, int32_t frameChannels) {
  const size_t interleaved = index * static_cast<size_t>(frameChannels) + static_cast<size_t>(channel);
  switch (frame.format) {
    case AV_SAMPLE_FMT_FLTP: return FromFloat(reinterpret_cast<const float*>(frame.data[channel])[index]);
    case AV_SAMPLE_FMT_FLT: return FromFloat(reinterpret_cast<const float*>(frame.data[0])[interleaved]);
    case AV_SAMPLE_FMT_S32P: return static_cast<int16_t>(reinterpret_cast<const int32_t*>(frame.data[channel])[index] >> 16);
    case AV_SAMPLE_FMT_S32: return static_cast<int16_t>(reinterpret_cast<const int32_t*>(frame.data[0])[interleaved] >> 16);
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(frame.data[channel])[index];
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(frame.data[0])[interleaved];
    default: return 0;
  }
}

bool Readable(const AVFrame& frame, int32_t channels) {
  switch (frame.format) {
    case AV_SAMPLE_FMT_FLTP:
    case AV_SAMPLE_FMT_S32P:
    case AV_SAMPLE_FMT_S16P:
      return frame.data[0] != nullptr && (channels < 2 || frame.data[1] != nullptr);
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S16:
      return frame.data[0] != nullptr;
    default:
      return false;
  }
}

}  // namespace

AacDecoder::AacDecoder(const CodecApi& api, FFmpegLock lock) : api_(api), session_(api_, lock, AV_CODEC_ID_AAC) {}

bool AacDecoder::Open() { return session_.Open(nullptr); }

void AacDecoder::Release() { session_.Close(); }

int AacDecoder::Decode(std::span<const uint8_t> packet, std::span<int16_t> pcm, AudioShape* shape) {
  if (!session_.Send(packet)) return -1;
  size_t written = 0;
  AudioShape first{0, 0};
  // A packet holding several ADTS frames comes out as several frames: all
  // are drained, so the next packet finds the decoder ready for input.
  while (AVFrame* frame = session_.Receive()) {
    const int32_t frameChannels = frame->ch_layout.nb_channels;
    const AudioShape frameShape{frame->sample_rate, std::min(frameChannels, 2)};
    if (first.rate == 0 && frameShape.rate > 0 && frameShape.channels > 0) first = frameShape;
    if (frameShape == first) Append(*frame, pcm, written, frameChannels);
    api_.av_frame_unref(frame);
  }
  if (written == 0) return -1;
  if (shape != nullptr) *shape = first;
  return static_cast<int>(written);
}

bool AacDecoder::Append(const AVFrame& frame, std::span<int16_t> pcm, size_t& written, int32_t frameChannels) {
  if (frame.nb_samples <= 0 || frameChannels <= 0) return false;
  const int32_t channels = std::min(frameChannels, 2);
  if (!Readable(frame, channels)) return false;
  const size_t frames = static_cast<size_t>(frame.nb_samples);
  const size_t needed = frames * static_cast<size_t>(channels);
  // A frame that would pass the end of the buffer is dropped whole rather
  // than cut: half a frame is a click, a missing one a short gap.
  if (needed > pcm.size() - written) return false;
  int16_t* out = pcm.data() + written;
  for (size_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < channels; ++c) *out++ = SampleAt(frame, c, i, frameChannels);
  }
  written += needed;
  return true;
}

}  // namespace velo::media
