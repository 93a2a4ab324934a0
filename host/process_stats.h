#pragma once
// What the host process holds right now, for pages that check a wall of
// controls for leaks: its threads, open descriptors and resident memory, read
// from /proc/self. Threads: any.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velo::host {

struct ProcessStats {
  int threads = -1;      // entries of /proc/self/task; -1 when unreadable
  int descriptors = -1;  // entries of /proc/self/fd, the one counting them included
  int64_t rssKiB = -1;   // VmRSS of /proc/self/status
  // The C allocator's view (mallinfo2): what the program holds allocated, and
  // what the allocator keeps from the system for it (arenas and mapped
  // blocks). In use flat while held grows is the allocator's own growth, not
  // a leak. -1 where the allocator does not tell.
  int64_t heapInUseKiB = -1;
  int64_t heapHeldKiB = -1;
};

ProcessStats ReadProcessStats();

// The VmRSS line of a /proc/PID/status text, in KiB; nullopt when absent or
// malformed. Pure.
std::optional<int64_t> ParseVmRssKiB(std::string_view status);

}  // namespace velo::host
