/*
 * Reads a page or page script whole, opening only regular files and capping the size at
 * kMaxPageFileBytes, and turns a failing errno into a short phrase.
 */
#include "host/page_file.h"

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
  if (platform::ReadWhole(file, kMaxPageFileBytes, text)) return true;
  *error = errno == EFBIG ? "larger than " + std::to_string(kMaxPageFileBytes >> 20) + " MiB" : std::strerror(errno);
  return false;
}

}  // namespace velo::host
