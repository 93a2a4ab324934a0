#pragma once
// The microphone level (0-100, 50 by default) applied to captured 16-bit PCM
// before it is sent to the camera, and the plain decimation from the capture
// rate to the camera's rate that carries it.
//
// 50 leaves samples bit for bit as captured. Otherwise the gain is
// tan(x) in single precision, x = level * 0.79 / 50 below 50 and
// ((level - 50) * 40 / 50 + 79) / 100 from 50 up; squared below 40 and from
// 75 up. So 0 is silence and 100 about 6.2 (samples saturate at full scale).
//
// Pure functions and a small value type: any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velo::media {

inline constexpr int32_t kUnityMicLevel = 50;

// The gain for a level (clamped to 0-100); exactly 1 at 50.
float MicGain(int32_t level);

// One sample times the gain, truncated toward zero and saturated.
int16_t ScaleMicSample(int16_t sample, float gain);

// Keeps every step-th sample of a stream cut into buffers: the position of
// the next kept sample carries from one buffer into the next. No filtering:
// the camera's codecs take the speech band only.
class MicDecimator {
 public:
  // `step` = capture rate / target rate (1 keeps every sample).
  explicit MicDecimator(size_t step = 1) : step_(step == 0 ? 1 : step) {}
  void Reset(size_t step) {
    step_ = step == 0 ? 1 : step;
    carry_ = 0;
  }
  size_t Step() const { return step_; }

  // Appends the kept samples of `captured`, scaled by `level`, to `out`
  // until `out` holds `limit` samples; the carry then points past the last
  // sample taken.
  void Append(std::span<const int16_t> captured, int32_t level, std::vector<int16_t>& out, size_t limit);

 private:
  size_t step_;
  size_t carry_ = 0;
};

}  // namespace velo::media
