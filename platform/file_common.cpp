// What both file backends share: UTF-8 names, and reading a whole file
// through the backend's own reads.
#include <cerrno>

#include "platform/file.h"

namespace velo::platform {

std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool ReadWhole(const FileHandle& file, size_t limit, std::string* text) {
  text->clear();
  char chunk[16 * 1024];
  for (;;) {
    const std::ptrdiff_t n = ReadSome(file, chunk, sizeof chunk);
    if (n < 0) return false;
    if (n == 0) return true;
    if (static_cast<size_t>(n) > limit - text->size()) {
      errno = EFBIG;
      return false;
    }
    text->append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace velo::platform
