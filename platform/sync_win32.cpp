#include "platform/sync.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace velo::platform {

namespace {

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Milliseconds left before the deadline, rounded up (rounded down, a wait of
// 1 ms would not wait at all); kInfinite stays infinite. The steady clock is
// the performance counter, finer than the system timer's tick.
DWORD RemainingMs(uint32_t timeoutMs, std::chrono::steady_clock::time_point deadline) {
  if (timeoutMs == kInfinite) return INFINITE;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

}  // namespace

// WaitForMultipleObjects answers the lowest signalled index and takes the
// signal of an auto-reset event at that index only, so that the events
// further down the list keep theirs. An object that is ready without its
// handle (data a TLS layer holds) wins over those after it: only the handles
// before it are looked at, without waiting.
int WaitForAny(std::span<Waitable* const> objects, uint32_t timeoutMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs == kInfinite ? 0 : timeoutMs);
  std::vector<HANDLE> handles;
  std::vector<size_t> owners;
  handles.reserve(objects.size());
  owners.reserve(objects.size());
  for (;;) {
    size_t readyAt = objects.size();
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] != nullptr && objects[i]->ReadyWithoutWait()) {
        readyAt = i;
        break;
      }
    }
    handles.clear();
    owners.clear();
    for (size_t i = 0; i < readyAt; ++i) {
      if (objects[i] == nullptr) continue;
      const WaitTarget target = objects[i]->PrepareWait();
      if (target.handle == kNoWaitHandle) continue;
      handles.push_back(AsHandle(target.handle));
      owners.push_back(i);
    }
    // The system's limit on one wait; the workers wait on a handful.
    if (handles.size() > MAXIMUM_WAIT_OBJECTS) std::abort();
    const DWORD wait = readyAt < objects.size() ? 0 : RemainingMs(timeoutMs, deadline);
    size_t signalled = objects.size();
    if (handles.empty()) {
      if (wait != 0) ::Sleep(wait);
    } else {
      const DWORD result =
          ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait);
      if (result < WAIT_OBJECT_0 + handles.size()) signalled = owners[result - WAIT_OBJECT_0];
      // WAIT_FAILED: a handle closed under the wait; no object is signalled.
    }
    const size_t asked = readyAt < objects.size() ? readyAt + 1 : objects.size();
    for (size_t i = 0; i < asked; ++i) {
      if (objects[i] == nullptr) continue;
      if (objects[i]->CompleteWait(i == signalled ? 1 : 0)) return static_cast<int>(i);
    }
    if (wait == 0 && readyAt == objects.size()) return kWaitTimeout;
    if (timeoutMs != kInfinite && RemainingMs(timeoutMs, deadline) == 0) return kWaitTimeout;
  }
}

Event::Event(Mode mode, bool initiallySet) : mode_(mode) {
  HANDLE event = ::CreateEventW(nullptr, mode == Mode::kManualReset, initiallySet, nullptr);
  // Without kernel objects the process cannot run any worker; failing loudly
  // here beats threads that never wake.
  if (event == nullptr) std::abort();
  handle_ = reinterpret_cast<std::intptr_t>(event);
}

Event::~Event() { ::CloseHandle(AsHandle(handle_)); }

void Event::Set() { ::SetEvent(AsHandle(handle_)); }

void Event::Reset() { ::ResetEvent(AsHandle(handle_)); }

WaitTarget Event::PrepareWait() { return WaitTarget{handle_, 0}; }

// The wait itself took an auto-reset event's signal; a manual-reset one stays
// set.
bool Event::CompleteWait(short revents) { return revents != 0; }

}  // namespace velo::platform
