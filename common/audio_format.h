#pragma once
// The audio format codes of the connection settings (the camera's audio
// type), by kind: which codes are G.711 and which AAC. Constant: any thread.

#include <cstdint>

namespace velo {

// A-law (0) and mu-law (1).
constexpr bool IsG711AudioFormat(int32_t format) { return format == 0 || format == 1; }
// AAC at 48 kHz (6) and the AAC types 11 to 14.
constexpr bool IsAacAudioFormat(int32_t format) { return format == 6 || (format >= 11 && format <= 14); }

}  // namespace velo
