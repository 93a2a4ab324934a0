/*
 * Gives the wrapping millisecond tick from the steady clock plus a once-read environment offset,
 * and sleeps the calling thread.
 */
#include "platform/clock.h"

#include <chrono>
#include <cstdlib>
#include <thread>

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

uint32_t TickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Truncation to 32 bits and the unsigned addition both wrap modulo 2^32.
  return static_cast<uint32_t>(static_cast<uint64_t>(ms.count())) + TickOffset();
}

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace velo::platform
