/*
 * Takes a snapshot of the current process from /proc/self and, on glibc 2.33 or later, from the
 * allocator's mallinfo2 figures. A field that cannot be read keeps its -1 default, so each reading
 * stands apart from the others.
 */
#include "host/process_stats.h"

#include <malloc.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velo::host {

namespace {

// Any error while opening or stepping through the folder gives -1 rather than a partial count.
int CountEntries(const char* folder) {
  std::error_code ec;
  int count = 0;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++count;
  return ec ? -1 : count;
}

}  // namespace

std::optional<int64_t> ParseVmRssKiB(std::string_view status) {
  constexpr std::string_view kKey = "VmRSS:";
  size_t at = 0;
  while (at < status.size()) {
    // A last line with no newline makes find return npos, which is clamped to the size; at then
    // moves past the end and the loop stops.
    const size_t end = std::min(status.find('\n', at), status.size());
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (line.substr(0, kKey.size()) != kKey) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    int64_t value = 0;
    const auto result = std::from_chars(line.data(), line.data() + line.size(), value);
    // Only the first VmRSS line decides, and what follows the number must be exactly " kB".
    // "VmRSS:\t 1234 kB" gives 1234, but a trailing carriage return or another unit gives nullopt.
    if (result.ec != std::errc() || value < 0) return std::nullopt;
    const std::string_view unit(result.ptr, static_cast<size_t>(line.data() + line.size() - result.ptr));
    if (unit != " kB") return std::nullopt;
    return value;
  }
  return std::nullopt;
}

ProcessStats ReadProcessStats() {
  ProcessStats stats;
  stats.threads = CountEntries("/proc/self/task");
  stats.descriptors = CountEntries("/proc/self/fd");
  std::ifstream in("/proc/self/status");
  // A file that failed to open reads as empty, and ParseVmRssKiB then answers nullopt.
  const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (const auto rss = ParseVmRssKiB(status)) stats.rssKiB = *rss;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 heap = ::mallinfo2();
  // Mapped blocks (hblkhd) count in both figures, and the division truncates, so less than 1 KiB
  // reads as 0.
  stats.heapInUseKiB = static_cast<int64_t>((heap.uordblks + heap.hblkhd) / 1024);
  stats.heapHeldKiB = static_cast<int64_t>((heap.arena + heap.hblkhd) / 1024);
#endif
  return stats;
}

}  // namespace velo::host
