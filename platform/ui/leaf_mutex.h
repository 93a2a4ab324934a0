#pragma once
// A plain mutex and its scoped guard, annotated for clang's thread-safety
// analysis. The window layer's locks are leaves (nothing else is locked and no
// window handler runs while one is held), so they need no recursion.

#include <mutex>

#include "platform/thread_annotations.h"

namespace velo::platform::ui {

class VELO_CAPABILITY("mutex") LeafMutex {
 public:
  LeafMutex() = default;
  LeafMutex(const LeafMutex&) = delete;
  LeafMutex& operator=(const LeafMutex&) = delete;
  void Lock() VELO_ACQUIRE() { mutex_.lock(); }
  void Unlock() VELO_RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class VELO_SCOPED_CAPABILITY LeafLock {
 public:
  explicit LeafLock(LeafMutex& mutex) VELO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~LeafLock() VELO_RELEASE() { mutex_.Unlock(); }
  LeafLock(const LeafLock&) = delete;
  LeafLock& operator=(const LeafLock&) = delete;

 private:
  LeafMutex& mutex_;
};

}  // namespace velo::platform::ui
