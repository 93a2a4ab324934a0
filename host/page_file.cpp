#include "host/page_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"

namespace velo::host {

bool ReadPageFile(const std::filesystem::path& path, std::string* text, std::string* error) {
  const platform::FileHandle file = platform::OpenRegularFileForReading(path);
  if (!file.valid()) {
    *error = errno == EINVAL ? "not a regular file" : std::strerror(errno);
    return false;
  }
  text->clear();
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = std::strerror(errno);
      return false;
    }
    if (got == 0) return true;
    if (text->size() + static_cast<size_t>(got) > kMaxPageFileBytes) {
      *error = "larger than " + std::to_string(kMaxPageFileBytes >> 20) + " MiB";
      return false;
    }
    text->append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace velo::host
