// Any text as a motion event part: the values that come out stay in range.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/http/event_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velo::MotionPart part = velo::ParseMotionPart({reinterpret_cast<const char*>(data), size});
  if (part.level < 0 || part.level > velo::kMaxMotionValue) __builtin_trap();
  if (part.sensitivity < 0 || part.sensitivity > velo::kMaxMotionValue) __builtin_trap();
  if (!part.enabled && (part.level != 0 || part.sensitivity != 0)) __builtin_trap();
  return 0;
}
