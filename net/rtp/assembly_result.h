#pragma once
// What a video assembler did with one RTP packet; the depacketizers that wrap
// the assemblers pass it on unchanged.

#include <cstdint>

namespace velo {

struct RtpAssembly {
  // kUsed also means "dropped": the packet was looked at and consumed.
  enum Result : int32_t { kUsed = 0, kIgnored = 1, kFrameComplete = 2 };
};

}  // namespace velo
