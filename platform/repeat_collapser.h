#pragma once
// Collapses a diagnostic that repeats: the first occurrence is written, those
// that follow within the interval are only counted, and the first one after
// the interval is written again together with that count. Whatever a camera
// or a page repeats without end (a refused connection every half second, a
// refused call in a loop) then costs one line every few seconds instead of
// one line per occurrence, and nothing is hidden: every occurrence is either
// written or counted in the next written line.
//
// Pure: the caller passes the tick (TickCount), so the rule is tested with any
// times; a wrapped counter counts as the interval passed. It lives here
// rather than beside the debug log because the headless message box, which
// is this layer's, writes lines that a page can repeat as well.
//
// Threads: none of its own; its owner serialises the calls.

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace velo::platform {

class RepeatCollapser {
 public:
  // A few seconds: long enough that a flood costs next to nothing, short
  // enough that a reader of the log sees that it goes on.
  static constexpr uint32_t kDefaultIntervalMs = 5000;

  struct Verdict {
    bool write = false;    // write this occurrence
    uint32_t skipped = 0;  // with write: occurrences not written since the last written one
  };

  explicit constexpr RepeatCollapser(uint32_t intervalMs = kDefaultIntervalMs) : intervalMs_(intervalMs) {}

  // One occurrence at `nowMs`.
  constexpr Verdict Note(uint32_t nowMs) {
    if (started_ && !TickDue(nowMs, lastWrittenMs_, intervalMs_)) {
      if (skipped_ < UINT32_MAX) ++skipped_;
      return {};
    }
    const Verdict verdict{true, skipped_};
    started_ = true;
    lastWrittenMs_ = nowMs;
    skipped_ = 0;
    return verdict;
  }

  // Occurrences counted and not yet reported by a written line.
  constexpr uint32_t Pending() const { return skipped_; }

  // What a written line carries after its text for the occurrences not
  // written before it: " (N more since the last such line)", or nothing.
  static std::string CountNote(uint32_t skipped) {
    if (skipped == 0) return {};
    return " (" + std::to_string(skipped) + " more since the last such line)";
  }

 private:
  uint32_t intervalMs_;
  bool started_ = false;
  uint32_t lastWrittenMs_ = 0;
  uint32_t skipped_ = 0;
};

}  // namespace velo::platform
