#pragma once
// The speaker volume (0-100, 50 by default) applied to decoded 16-bit PCM.
//
// 50 plays the camera's audio as it comes (unity gain), so the default
// changes nothing. Below it the gain follows the square of the setting,
// which sounds even to the ear (25 is about -12 dB, 0 is silence); above it
// the gain rises linearly to 2 (+6 dB) at 100, with samples saturated
// rather than wrapped.
//
// Pure functions: any thread.

#include <cstdint>
#include <span>

namespace velo {

// Gain for a volume setting, in 1/4096 (Q12); the setting is clamped to
// 0-100.
int32_t VolumeGainQ12(int32_t volume);

// Scales the samples in place.
void ApplyVolume(std::span<int16_t> samples, int32_t volume);

}  // namespace velo
