#pragma once
// Kernel-object stand-ins: events and waits with the semantics the worker
// threads were designed on, and the plain mutex the system's leaf lock is
// built on.
//
// Events are built on eventfd so that one wait can cover events and sockets
// together (see WaitForAny and net's SocketEvent), as a WinSock wait can; on
// Windows they are event objects, and the wait is WaitForMultipleObjects.

#include <cstdint>
#include <mutex>
#include <span>

#include "platform/thread_annotations.h"

namespace velo::platform {

// Time-outs are milliseconds; kInfinite waits forever.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;
// WaitForAny's answer when nothing was signalled in time.
inline constexpr int kWaitTimeout = -1;

// What one wait watches for a Waitable. POSIX: `handle` is a file descriptor
// and `events` the poll() events to watch for. Windows: `handle` is a
// waitable kernel object's handle and `events` is not used. kNoWaitHandle
// watches nothing.
inline constexpr std::intptr_t kNoWaitHandle = -1;
struct WaitTarget {
  std::intptr_t handle = kNoWaitHandle;
  short events = 0;
};

// Something a thread can wait on together with other things. An object reports
// readiness through one system object, and decides after the wait whether that
// readiness is a signal for it (an auto-reset event consumes it there, or the
// wait did on Windows).
class Waitable {
 public:
  virtual ~Waitable() = default;
  // The system object to watch.
  virtual WaitTarget PrepareWait() = 0;
  // True when the object is already signalled without looking at its handle.
  virtual bool ReadyWithoutWait() { return false; }
  // Called after the wait with what it saw of the handle: poll()'s revents
  // on POSIX, 1 on Windows when this object's handle was the one signalled;
  // 0 when it was not ready. True when the object counts as signalled.
  virtual bool CompleteWait(short revents) = 0;
};

// Waits until one of the objects is signalled; returns the lowest signalled
// index, kWaitTimeout when the time ran out, or kWaitTimeout at once for an
// empty list with a zero time-out. Null entries are skipped.
int WaitForAny(std::span<Waitable* const> objects, uint32_t timeoutMs);

// A manual- or auto-reset event (an eventfd counter here, an event object on
// Windows). Set, Reset and Wait may be called from any thread. An auto-reset
// event releases one waiter per Set.
class Event final : public Waitable {
 public:
  enum class Mode { kManualReset, kAutoReset };
  explicit Event(Mode mode = Mode::kAutoReset, bool initiallySet = false);
  ~Event() override;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // True when signalled within the time-out.
  bool Wait(uint32_t timeoutMs = kInfinite) {
    Waitable* self = this;
    return WaitForAny(std::span<Waitable* const>(&self, 1), timeoutMs) == 0;
  }
  bool IsManualReset() const { return mode_ == Mode::kManualReset; }

  WaitTarget PrepareWait() override;
  bool CompleteWait(short revents) override;

 private:
  Mode mode_;
  std::intptr_t handle_ = kNoWaitHandle;  // the eventfd, or the event's handle
};

// A plain mutex, annotated for clang's thread-safety analysis: not
// re-entrant (a thread that takes it twice deadlocks), so every region it
// guards is short and calls nothing that could come back for it. Platform's
// own shared state uses it directly; the rest of the system takes it as the
// leaf lock of common/lock.h, which is built on it.
class VELO_CAPABILITY("mutex") LeafMutex {
 public:
  LeafMutex() = default;
  LeafMutex(const LeafMutex&) = delete;
  LeafMutex& operator=(const LeafMutex&) = delete;

  void Lock() VELO_ACQUIRE() { mutex_.lock(); }
  void Unlock() VELO_RELEASE() { mutex_.unlock(); }
  bool TryLock() VELO_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a LeafMutex for the scope, in a way the analysis follows.
class VELO_SCOPED_CAPABILITY LeafMutexLock {
 public:
  explicit LeafMutexLock(LeafMutex& mutex) VELO_ACQUIRE(mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~LeafMutexLock() VELO_RELEASE() { mutex_.Unlock(); }
  LeafMutexLock(const LeafMutexLock&) = delete;
  LeafMutexLock& operator=(const LeafMutexLock&) = delete;

 private:
  LeafMutex& mutex_;
};

}  // namespace velo::platform
