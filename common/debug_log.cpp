#include "common/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "platform/shell.h"

namespace velo {

void DebugLog(const char* format, ...) {
  // One byte more than is kept, to see whether the cut falls inside a character.
  char text[kDebugLogMaxChars + 2];
  va_list args;
  va_start(args, format);
  const int wanted = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (wanted < 0) return;
  size_t length = static_cast<size_t>(wanted) < kDebugLogMaxChars ? static_cast<size_t>(wanted) : kDebugLogMaxChars;
  if (static_cast<size_t>(wanted) > length) {
    // text[length] is the first byte cut off; while it continues a UTF-8
    // sequence, the cut lies inside a character: move it back to its start.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  platform::DebugOutput(std::string_view(text, length));
}

}  // namespace velo
