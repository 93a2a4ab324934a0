/*
 * Turns a 0-100 volume into a Q12 gain, squared below 50 and linear above, then scales 16-bit
 * samples by it, saturating at the int16 limits.
 */
#include "media/pcm_volume.h"

#include <algorithm>

namespace velo {

namespace {
constexpr int32_t kUnity = 4096;
constexpr int32_t kNormalVolume = 50;
}  // namespace

int32_t VolumeGainQ12(int32_t volume) {
  const int32_t v = std::clamp(volume, 0, 100);
  // For example, volume 25 gives 625 × 4096 / 2500 = 1024, a quarter of unity; volume 100 gives
  // 4096 + 50 × 4096 / 50 = 8192, twice unity.
  if (v <= kNormalVolume) return v * v * kUnity / (kNormalVolume * kNormalVolume);
  return kUnity + (v - kNormalVolume) * kUnity / kNormalVolume;
}

void ApplyVolume(std::span<int16_t> samples, int32_t volume) {
  const int32_t gain = VolumeGainQ12(volume);
  if (gain == kUnity) return;
  for (auto& s : samples) {
    const int32_t scaled = (s * gain) >> 12;
    s = static_cast<int16_t>(std::clamp(scaled, -32768, 32767));
  }
}

}  // namespace velo
