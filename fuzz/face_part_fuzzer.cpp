// Any text as a face event part: at most kMaxFaces boxes, each a finite
// fraction of the picture.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "net/http/event_parts.h"

namespace {
bool IsFraction(double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const velo::FacePart part = velo::ParseFacePart({reinterpret_cast<const char*>(data), size});
  if (part.faces.size() > velo::kMaxFaces) __builtin_trap();
  if (!part.enabled && !part.faces.empty()) __builtin_trap();
  for (const velo::FaceBox& box : part.faces) {
    if (!IsFraction(box.x) || !IsFraction(box.y) || !IsFraction(box.w) || !IsFraction(box.h)) __builtin_trap();
  }
  return 0;
}
