#include "platform/sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace velo::platform {

namespace {

// Milliseconds left before the deadline, for poll(), rounded up: rounded
// down, a wait of 1 ms would poll with 0 and return at once, and a caller
// waiting for the tick to move on would spin through its millisecond.
int RemainingMs(uint32_t timeoutMs, std::chrono::steady_clock::time_point deadline) {
  if (timeoutMs == kInfinite) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

// Takes the event's signal; false when it had none.
bool TryConsume(int fd) {
  uint64_t value = 0;
  for (;;) {
    if (::read(fd, &value, sizeof value) == sizeof value) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int WaitForAny(std::span<Waitable* const> objects, uint32_t timeoutMs) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs == kInfinite ? 0 : timeoutMs);
  std::vector<pollfd> fds(objects.size());
  for (;;) {
    bool anyReady = false;
    for (size_t i = 0; i < objects.size(); ++i) {
      fds[i] = pollfd{-1, 0, 0};
      if (objects[i] == nullptr) continue;
      const WaitTarget target = objects[i]->PrepareWait();
      fds[i].fd = static_cast<int>(target.handle);
      fds[i].events = target.events;
      anyReady = anyReady || objects[i]->ReadyWithoutWait();
    }
    const int wait = anyReady ? 0 : RemainingMs(timeoutMs, deadline);
    const int n = ::poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno != EINTR) return kWaitTimeout;
    for (size_t i = 0; i < objects.size(); ++i) {
      if (objects[i] == nullptr) continue;
      const short revents = n > 0 ? fds[i].revents : 0;
      // Only the object reported is asked to complete, so that an auto-reset
      // event further down the list keeps its signal for the next wait.
      if (objects[i]->CompleteWait(revents)) return static_cast<int>(i);
    }
    if (wait == 0 && !anyReady) return kWaitTimeout;
    if (timeoutMs != kInfinite && RemainingMs(timeoutMs, deadline) == 0) return kWaitTimeout;
  }
}

Event::Event(Mode mode, bool initiallySet) : mode_(mode) {
  const int fd = ::eventfd(initiallySet ? 1 : 0, EFD_NONBLOCK | EFD_CLOEXEC);
  // Without descriptors the process cannot run any worker; failing loudly here
  // beats threads that never wake.
  if (fd < 0) std::abort();
  handle_ = fd;
}

Event::~Event() { ::close(Descriptor(handle_)); }

void Event::Set() {
  const uint64_t one = 1;
  // The counter only needs to be non-zero; it cannot overflow in practice.
  while (::write(Descriptor(handle_), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Event::Reset() { TryConsume(Descriptor(handle_)); }

WaitTarget Event::PrepareWait() { return WaitTarget{handle_, POLLIN}; }

bool Event::CompleteWait(short revents) {
  if ((revents & POLLIN) == 0) return false;
  // A manual-reset event stays signalled; an auto-reset one is taken by the
  // waiter that reads it first, and another waiter simply waits on.
  return mode_ == Mode::kManualReset || TryConsume(Descriptor(handle_));
}

}  // namespace velo::platform
