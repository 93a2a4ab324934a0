#include "common/debug_log.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/shell.h"

namespace velo {

namespace {

// The formatted text, cut at kDebugLogMaxChars on a character boundary;
// nothing when the format cannot be applied.
__attribute__((format(printf, 1, 0))) std::optional<std::string> FormatLine(const char* format, va_list args) {
  // One byte more than is kept, to see whether the cut falls inside a character.
  char text[kDebugLogMaxChars + 2];
  const int wanted = std::vsnprintf(text, sizeof text, format, args);
  if (wanted < 0) return std::nullopt;
  size_t length = static_cast<size_t>(wanted) < kDebugLogMaxChars ? static_cast<size_t>(wanted) : kDebugLogMaxChars;
  if (static_cast<size_t>(wanted) > length) {
    // text[length] is the first byte cut off; while it continues a UTF-8
    // sequence, the cut lies inside a character: move it back to its start.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  return std::string(text, length);
}

}  // namespace

void DebugLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::optional<std::string> line = FormatLine(format, args);
  va_end(args);
  if (line) platform::DebugOutput(*line);
}

void CollapsedDebugLog::operator()(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(platform::TickCount(), format, args);
  va_end(args);
}

void CollapsedDebugLog::At(uint32_t nowMs, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(nowMs, format, args);
  va_end(args);
}

void CollapsedDebugLog::Write(uint32_t nowMs, const char* format, va_list args) {
  platform::RepeatCollapser::Verdict verdict;
  {
    CLFXAutoLock hold(collapserLock_);
    verdict = collapser_.Note(nowMs);
  }
  // An occurrence that is only counted is not even formatted.
  if (!verdict.write) return;
  std::optional<std::string> line = FormatLine(format, args);
  if (!line) return;
  // The count goes before a line end the format carries.
  line->insert(line->find_last_not_of("\r\n") + 1, platform::RepeatCollapser::CountNote(verdict.skipped));
  platform::DebugOutput(*line);
}

}  // namespace velo
