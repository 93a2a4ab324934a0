#pragma once
// The locks every thread-owning class shares: a critical-section wrapper for
// short regions inside workers, and a scoped lock over a lockable object (in
// practice a platform Mutex) held for whole method bodies.

#include <cstddef>

#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace velo {

class VELO_CAPABILITY("mutex") CLFXCriticalSection {
 public:
  CLFXCriticalSection() = default;
  virtual ~CLFXCriticalSection() = default;
  CLFXCriticalSection(const CLFXCriticalSection&) = delete;
  CLFXCriticalSection& operator=(const CLFXCriticalSection&) = delete;

  int Enter() VELO_ACQUIRE() {
    section_.Enter();
    return 0;
  }
  void Leave() VELO_RELEASE() { section_.Leave(); }
  bool TryEnter() VELO_TRY_ACQUIRE(true) { return section_.TryEnter(); }

  // So that std::lock_guard and std::scoped_lock can hold it too.
  void lock() VELO_ACQUIRE() { section_.Enter(); }
  void unlock() VELO_RELEASE() { section_.Leave(); }

 private:
  platform::CriticalSection section_;
};

// Holds a critical section for the scope, in a way clang's thread-safety
// analysis follows (std::lock_guard carries no annotations).
class VELO_SCOPED_CAPABILITY SectionLock {
 public:
  explicit SectionLock(CLFXCriticalSection& section) VELO_ACQUIRE(section) : section_(section) { section_.Enter(); }
  ~SectionLock() VELO_RELEASE() { section_.Leave(); }
  SectionLock(const SectionLock&) = delete;
  SectionLock& operator=(const SectionLock&) = delete;

 private:
  CLFXCriticalSection& section_;
};

// Locks the object (waiting as long as it takes) for the scope; null locks
// nothing. The object is not owned. Given a platform Mutex, clang's analysis
// knows which capability the scope holds.
class VELO_SCOPED_CAPABILITY ScopedLock {
 public:
  explicit ScopedLock(platform::SyncObject* lockable) : lockable_(lockable) {
    if (lockable_ != nullptr) lockable_->Lock(platform::kInfinite);
  }
  explicit ScopedLock(platform::Mutex* mutex) VELO_ACQUIRE(mutex)
      : ScopedLock(static_cast<platform::SyncObject*>(mutex)) {}
  explicit ScopedLock(std::nullptr_t) : lockable_(nullptr) {}
  virtual ~ScopedLock() VELO_RELEASE() {
    if (lockable_ != nullptr) lockable_->Unlock();
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  platform::SyncObject* lockable_;
};

}  // namespace velo
