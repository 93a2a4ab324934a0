/*
 * Portable helpers for tests: a temporary folder that throws when it cannot be made, source-tree
 * paths, polling waits, whole-file reads and a bounded run of work on a thread.
 */
#include "tests/support/process.h"

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/clock.h"

// The helpers of process.h that need nothing of the system's own: the same
// file on every system.

namespace velo::test {

TempDir::TempDir(const std::string& prefix) : folder_(prefix) {
  if (folder_.path().empty()) throw std::system_error(errno, std::generic_category(), "mkdtemp");
}

std::filesystem::path SourcePath(const std::string& relative) { return std::filesystem::path(VELO_SOURCE_DIR) / relative; }

// Polls done every 5 ms and gives false once timeoutMs has passed since start without done
// holding.
bool WaitUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  const uint32_t start = platform::TickCount();
  while (!done()) {
    if (platform::TickExpired(platform::TickCount(), start, timeoutMs)) return false;
    platform::SleepMs(5);
  }
  return true;
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The worker is always joined, so when the wait times out, release must make work return, or the
// join blocks.
bool FinishesWithin(const std::function<void()>& work, uint32_t timeoutMs, const std::function<void()>& release) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    work();
    done = true;
  });
  const bool finished = WaitUntil([&] { return done.load(); }, timeoutMs);
  if (!finished) release();
  worker.join();
  return finished;
}

}  // namespace velo::test
