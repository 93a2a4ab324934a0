#include "media/aac_decoder.h"

#include <algorithm>
#include <cmath>

namespace velo::media {

namespace {

int16_t FromFloat(float value) {
  // Clamped before scaling: AAC's float output may overshoot full scale, and
  // an out-of-range float converted to an integer is undefined (it wrapped
  // to a loud click where it happened to work). NaN plays as silence.
  value = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
  return static_cast<int16_t>(value * 32767.0f);
}

// Writes `frames` sample frames of `channels` to `out`, each read by
// `sample(channel, index)`; one loop per layout, so the layout is not looked
// at per sample.
template <typename Sample>
void Interleave(int16_t* out, size_t frames, int32_t channels, Sample sample) {
  if (channels == 1) {
    for (size_t i = 0; i < frames; ++i) out[i] = sample(0, i);
    return;
  }
  for (size_t i = 0; i < frames; ++i) {
    out[2 * i] = sample(0, i);
    out[2 * i + 1] = sample(1, i);
  }
}

// Converts the first `channels` (1 or 2) of a frame into interleaved 16-bit.
// Only the layouts FFmpeg's AAC decoders produce are read (float from "aac",
// 32-bit integer from "aac_fixed"; 16-bit for completeness); false for any
// other.
bool Convert(const AVFrame& frame, int32_t frameChannels, int32_t channels, int16_t* out) {
  const size_t frames = static_cast<size_t>(frame.nb_samples);
  const size_t stride = static_cast<size_t>(frameChannels);
  const bool planar = frame.format == AV_SAMPLE_FMT_FLTP || frame.format == AV_SAMPLE_FMT_S32P ||
                      frame.format == AV_SAMPLE_FMT_S16P;
  if (frame.data[0] == nullptr || (planar && channels > 1 && frame.data[1] == nullptr)) return false;
  switch (frame.format) {
    case AV_SAMPLE_FMT_FLTP:
      Interleave(out, frames, channels, [&](int32_t c, size_t i) {
        return FromFloat(reinterpret_cast<const float*>(frame.data[c])[i]);
      });
      return true;
    case AV_SAMPLE_FMT_FLT:
      Interleave(out, frames, channels, [&](int32_t c, size_t i) {
        return FromFloat(reinterpret_cast<const float*>(frame.data[0])[i * stride + static_cast<size_t>(c)]);
      });
      return true;
    case AV_SAMPLE_FMT_S32P:
      Interleave(out, frames, channels, [&](int32_t c, size_t i) {
        return static_cast<int16_t>(reinterpret_cast<const int32_t*>(frame.data[c])[i] >> 16);
      });
      return true;
    case AV_SAMPLE_FMT_S32:
      Interleave(out, frames, channels, [&](int32_t c, size_t i) {
        return static_cast<int16_t>(reinterpret_cast<const int32_t*>(frame.data[0])[i * stride + static_cast<size_t>(c)] >> 16);
      });
      return true;
    case AV_SAMPLE_FMT_S16P:
      Interleave(out, frames, channels,
                 [&](int32_t c, size_t i) { return reinterpret_cast<const int16_t*>(frame.data[c])[i]; });
      return true;
    case AV_SAMPLE_FMT_S16:
      Interleave(out, frames, channels, [&](int32_t c, size_t i) {
        return reinterpret_cast<const int16_t*>(frame.data[0])[i * stride + static_cast<size_t>(c)];
      });
      return true;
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
  const size_t needed = static_cast<size_t>(frame.nb_samples) * static_cast<size_t>(channels);
  // A frame that would pass the end of the buffer is dropped whole rather
  // than cut: half a frame is a click, a missing one a short gap.
  if (needed > pcm.size() - written) return false;
  if (!Convert(frame, frameChannels, channels, pcm.data() + written)) return false;
  written += needed;
  return true;
}

}  // namespace velo::media
