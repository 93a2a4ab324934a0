#include "platform/shell.h"

#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace velo::platform {

std::filesystem::path TempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::error_code ec;
  if (tmp != nullptr && *tmp != '\0' && std::filesystem::is_directory(tmp, ec)) return tmp;
  return "/tmp";
}

std::string ComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return name;
}

void DebugOutput(std::string_view text) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace velo::platform
