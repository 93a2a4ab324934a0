// What both file backends share: reading a whole file through the backend's
// own reads.
#include <cerrno>

#include "platform/file.h"

namespace velo::platform {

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
