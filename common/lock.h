#pragma once
// The system's two locks and their one scoped holder, annotated for clang's
// thread-safety analysis so that the compiler checks every guarded field.
//
// - CLFXCriticalSection, the leaf lock: not re-entrant. Nearly every lock is
//   one: a short region over a few fields, under which nothing is called that
//   could come back for the same lock. Most take no other lock either; those
//   that do say their order at the class.
// - RecursiveLock: the owner may take it again. Only for a lock under which a
//   callback runs that may come back into the same object (the wheel hook
//   passes the wheel to windows that may close while it holds its slots).
// - CLFXAutoLock holds either for a scope, on every exit path.
//
// Name each lock for what it guards, mark each field it guards with
// VELO_GUARDED_BY, and each helper that expects it held with VELO_REQUIRES.
// The standard library's locks carry no annotations: the analysis cannot
// follow std::mutex or std::lock_guard.

#include <mutex>

#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace velo {

class VELO_CAPABILITY("mutex") CLFXCriticalSection {
 public:
  CLFXCriticalSection() = default;
  CLFXCriticalSection(const CLFXCriticalSection&) = delete;
  CLFXCriticalSection& operator=(const CLFXCriticalSection&) = delete;

  // Always 0.
  int Enter() VELO_ACQUIRE() {
    section_.Lock();
    return 0;
  }
  void Leave() VELO_RELEASE() { section_.Unlock(); }
  // True when the section was free and is now held.
  bool TryEnter() VELO_TRY_ACQUIRE(true) { return section_.TryLock(); }

 private:
  platform::LeafMutex section_;
};

class VELO_CAPABILITY("recursive mutex") RecursiveLock {
 public:
  RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  // Every Enter, the owner's nested ones too, needs its Leave.
  void Enter() VELO_ACQUIRE() { mutex_.lock(); }
  void Leave() VELO_RELEASE() { mutex_.unlock(); }
  bool TryEnter() VELO_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

// Tells CLFXAutoLock to take over a lock the caller already holds (after a
// successful TryEnter, say) and release it at the end of the scope.
struct AdoptLock {};
inline constexpr AdoptLock kAdoptLock{};

// Holds a lock for the scope; released on every exit, also when an exception
// passes. The lock is not owned.
template <class Lock>
class VELO_SCOPED_CAPABILITY CLFXAutoLock {
 public:
  explicit CLFXAutoLock(Lock& lock) VELO_ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
  CLFXAutoLock(Lock& lock, AdoptLock) VELO_REQUIRES(lock) : lock_(lock) {}
  ~CLFXAutoLock() VELO_RELEASE() { lock_.Leave(); }
  CLFXAutoLock(const CLFXAutoLock&) = delete;
  CLFXAutoLock& operator=(const CLFXAutoLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace velo
