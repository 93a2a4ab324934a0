#pragma once
// One printf-style diagnostic line to the debugger output. The text is cut at
// kDebugLogMaxChars bytes (on a character boundary), never written past a buffer.

#include <cstddef>

namespace velo {

inline constexpr size_t kDebugLogMaxChars = 255;

void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace velo
