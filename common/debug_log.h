#pragma once
// One printf-style diagnostic line to the debugger output. The text is cut at
// kDebugLogMaxChars bytes (on a character boundary), never written past a buffer.
//
// A diagnostic that a camera or a page can repeat without end goes through a
// CollapsedDebugLog instead: the first line, then one line every few seconds
// with the count of those not written.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "common/lock.h"
#include "platform/repeat_collapser.h"

namespace velo {

inline constexpr size_t kDebugLogMaxChars = 255;

void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The lines of one kind (a refused connection on every retry, a refused call
// in a loop, a dropped part per part): each occurrence goes through a
// RepeatCollapser, and a written line that follows unwritten ones ends with
// "(N more since the last such line)". Give each client its own for the
// lines about its camera, so that one camera's flood does not hide another's
// first line.
//
// Threads: any; the calls are serialised by the object's own lock.
class CollapsedDebugLog {
 public:
  explicit CollapsedDebugLog(uint32_t intervalMs = platform::RepeatCollapser::kDefaultIntervalMs)
      : collapser_(intervalMs) {}
  CollapsedDebugLog(const CollapsedDebugLog&) = delete;
  CollapsedDebugLog& operator=(const CollapsedDebugLog&) = delete;

  // One occurrence now (the tick).
  void operator()(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // One occurrence at `nowMs` on the tick.
  void At(uint32_t nowMs, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  void Write(uint32_t nowMs, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

  CLFXCriticalSection collapserLock_;
  platform::RepeatCollapser collapser_ VELO_GUARDED_BY(collapserLock_);
};

}  // namespace velo
