#pragma once
// Switches that hold for every control in the process.

#include <atomic>

namespace velo {

// Deinterlacing of decoded H.264 and MPEG-4 pictures, set from any control's
// SetDeinterlace and read by every decoder.
inline std::atomic<bool>& DeinterlaceSwitch() {
  static std::atomic<bool> on{false};
  return on;
}

}  // namespace velo
