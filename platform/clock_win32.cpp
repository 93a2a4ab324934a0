#include "platform/clock.h"

#include <windows.h>

#include <cstdlib>

namespace velo::platform {

namespace {

uint32_t TickOffset() {
  static const uint32_t offset = [] {
    const char* text = std::getenv("VELO_TICK_OFFSET");
    return text != nullptr ? static_cast<uint32_t>(std::strtoull(text, nullptr, 0)) : 0u;
  }();
  return offset;
}

}  // namespace

// The system's own millisecond counter: it wraps at 2^32 as the tick is
// specified to, so the offset is all there is to add.
uint32_t TickCount() { return static_cast<uint32_t>(::GetTickCount()) + TickOffset(); }

void SleepMs(uint32_t ms) { ::Sleep(ms); }

}  // namespace velo::platform
