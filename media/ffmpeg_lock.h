#pragma once
// The process-wide lock held around every codec open, close and rebuild.
//
// The fisheye dewarping library exports it as a C function
//     extern "C" int FFmpegLock(int acquire);   // 1 acquires, 0 releases
// so that its own codec work and ours are serialised by one lock. When that
// library is not there, ProcessFFmpegLock below stands in: the same call, a
// process-wide non-recursive lock. The result of either is not used.

#include <cstdint>

#include "platform/thread_annotations.h"

namespace velo::media {

extern "C" {
using FFmpegLockFunction = int(int acquire);
}

// Our own process-wide lock with the exported lock's calling convention.
// Non-recursive: a thread that holds it must not acquire it again.
extern "C" int ProcessFFmpegLock(int acquire);

// A handle on whichever lock function is in force. Copies share the one lock.
// Callable from any thread.
class VELO_CAPABILITY("mutex") FFmpegLock {
 public:
  explicit FFmpegLock(FFmpegLockFunction* function = &ProcessFFmpegLock)
      : function_(function != nullptr ? function : &ProcessFFmpegLock) {}

  void Acquire() VELO_ACQUIRE() { function_(1); }
  void Release() VELO_RELEASE() { function_(0); }

  // True when the lock in force is ours rather than the fisheye library's.
  bool IsProcessLock() const { return function_ == &ProcessFFmpegLock; }

 private:
  FFmpegLockFunction* function_;
};

// Holds an FFmpegLock for a scope.
class VELO_SCOPED_CAPABILITY FFmpegLockGuard {
 public:
  explicit FFmpegLockGuard(FFmpegLock& lock) VELO_ACQUIRE(lock) : lock_(lock) { lock_.Acquire(); }
  ~FFmpegLockGuard() VELO_RELEASE() { lock_.Release(); }
  FFmpegLockGuard(const FFmpegLockGuard&) = delete;
  FFmpegLockGuard& operator=(const FFmpegLockGuard&) = delete;

 private:
  FFmpegLock& lock_;
};

}  // namespace velo::media
