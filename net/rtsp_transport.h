#pragma once
// How an RTSP session carries its RTP: chosen by the connection type.

#include <cstdint>

namespace velo {

enum class RtspTransport : int32_t { kUdp = 0, kTcp = 1, kHttp = 2, kMulticast = 3 };

}  // namespace velo
