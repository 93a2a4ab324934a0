#include "media/mic_level.h"

#include <algorithm>
#include <cmath>

namespace velo::media {

float MicGain(int32_t level) {
  level = std::clamp(level, 0, 100);
  if (level == kUnityMicLevel) return 1.0f;
  const float x = level < kUnityMicLevel ? static_cast<float>(level) * 79.0f / 50.0f / 100.0f
                                         : (static_cast<float>(level - 50) * 40.0f / 50.0f + 79.0f) / 100.0f;
  const float gain = std::tan(x);
  return (level < 40 || level >= 75) ? gain * gain : gain;
}

int16_t ScaleMicSample(int16_t sample, float gain) {
  const float scaled = static_cast<float>(sample) * gain;
  if (scaled >= 32767.0f) return 32767;
  if (scaled <= -32768.0f) return -32768;
  // In range, the integer conversion truncates toward zero.
  return static_cast<int16_t>(static_cast<int32_t>(scaled));
}

void MicDecimator::Append(std::span<const int16_t> captured, int32_t level, std::vector<int16_t>& out,
                          size_t limit) {
  const bool unity = std::clamp(level, 0, 100) == kUnityMicLevel;
  const float gain = MicGain(level);
  size_t at = carry_;
  const size_t room = limit > out.size() ? limit - out.size() : 0;
  const size_t available = at < captured.size() ? (captured.size() - at + step_ - 1) / step_ : 0;
  const size_t count = std::min(room, available);
  const size_t first = out.size();
  out.resize(first + count);
  int16_t* dst = out.data() + first;
  if (unity) {
    for (size_t i = 0; i < count; ++i, at += step_) dst[i] = captured[at];
  } else {
    for (size_t i = 0; i < count; ++i, at += step_) dst[i] = ScaleMicSample(captured[at], gain);
  }
  // A full collect buffer stops early: the rest of this buffer is skipped,
  // and the next one starts on the step's beat again.
  carry_ = at >= captured.size() ? at - captured.size() : 0;
}

}  // namespace velo::media
