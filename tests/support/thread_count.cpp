// The process's threads: the entries of /proc/self/task.

#include <filesystem>

#include "tests/support/thread_count.h"

namespace velo::test {

size_t ThreadCount() {
  size_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/proc/self/task", error), end; !error && entry != end;
       entry.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace velo::test
