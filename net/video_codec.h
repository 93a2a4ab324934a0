#pragma once
// The video codec families a camera stream carries. The values are the codes
// the stream information shows.

#include <cstdint>

namespace velo {

enum class VideoCodec : int32_t { kNone = -1, kMpeg4 = 0, kJpeg = 1, kH264 = 2 };

}  // namespace velo
