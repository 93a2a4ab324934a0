#include "view/wheel_hook_registry.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "common/debug_log.h"
#include "common/lock.h"
#include "platform/thread_annotations.h"
#include "platform/ui/wheel_hook.h"

namespace velo {

namespace {

struct Entry {
  bool used = false;
  bool active = false;
  uint64_t generation = 0;  // tells a slot's new owner from the one it had
  WheelHookRegistry::Receiver receiver;
  WheelHookRegistry::ScreenRect rect;
};

// The hook passes the wheel to the windows while holding the slots' lock, and
// a window may close itself or another (freeing a slot) or open one (taking
// a slot) from there: the one place where a lock is entered again by the
// thread that holds it.
struct Registry {
  RecursiveLock slotsLock;
  std::vector<Entry> entries VELO_GUARDED_BY(slotsLock);
  int hook VELO_GUARDED_BY(slotsLock) = -1;
  uint64_t nextGeneration VELO_GUARDED_BY(slotsLock) = 1;
};

Registry& State() {
  static Registry registry;
  return registry;
}

bool OnWheel(int delta, platform::ui::Point screen) {
  Registry& r = State();
  CLFXAutoLock hold(r.slotsLock);
  DebugLog("delta is %d\r\n", delta);
  // The windows under the pointer first, then each one called: a receiver
  // may close windows (its own or another's) or open new ones, which frees
  // and takes slots under the loop. A slot freed or handed on meanwhile is
  // skipped, and the receiver runs from a copy that no slot change destroys.
  std::vector<std::pair<size_t, uint64_t>> under;
  for (size_t i = 0; i < r.entries.size(); ++i) {
    const Entry& entry = r.entries[i];
    if (entry.active && entry.rect().Contains(screen)) under.emplace_back(i, entry.generation);
  }
  for (const auto& [index, generation] : under) {
    if (index >= r.entries.size()) continue;
    const Entry& entry = r.entries[index];
    if (!entry.active || entry.generation != generation) continue;
    const WheelHookRegistry::Receiver receiver = entry.receiver;
    receiver(delta);
  }
  return false;  // the event always goes on to normal dispatch
}

void UpdateHook(Registry& r) VELO_REQUIRES(r.slotsLock) {
  bool anyActive = false;
  for (const Entry& entry : r.entries) anyActive = anyActive || entry.active;
  if (anyActive && r.hook < 0) {
    r.hook = platform::ui::RegisterWheelHook(OnWheel);
  } else if (!anyActive && r.hook >= 0) {
    platform::ui::UnregisterWheelHook(r.hook);
    r.hook = -1;
  }
}

}  // namespace

int WheelHookRegistry::TakeSlot(Receiver receiver, ScreenRect rect) {
  Registry& r = State();
  CLFXAutoLock hold(r.slotsLock);
  size_t slot = 0;
  while (slot < r.entries.size() && r.entries[slot].used) ++slot;
  if (slot == r.entries.size()) r.entries.emplace_back();
  r.entries[slot] = Entry{true, false, r.nextGeneration++, std::move(receiver), std::move(rect)};
  return static_cast<int>(slot);
}

void WheelHookRegistry::FreeSlot(int slot) {
  Registry& r = State();
  CLFXAutoLock hold(r.slotsLock);
  if (slot < 0 || static_cast<size_t>(slot) >= r.entries.size()) return;
  r.entries[static_cast<size_t>(slot)] = Entry{};
  UpdateHook(r);
}

void WheelHookRegistry::Register(int slot) {
  Registry& r = State();
  CLFXAutoLock hold(r.slotsLock);
  if (slot < 0 || static_cast<size_t>(slot) >= r.entries.size() || !r.entries[static_cast<size_t>(slot)].used) return;
  r.entries[static_cast<size_t>(slot)].active = true;
  UpdateHook(r);
}

void WheelHookRegistry::Unregister(int slot) {
  Registry& r = State();
  CLFXAutoLock hold(r.slotsLock);
  if (slot < 0 || static_cast<size_t>(slot) >= r.entries.size()) return;
  r.entries[static_cast<size_t>(slot)].active = false;
  UpdateHook(r);
}

bool WheelHookRegistry::IsRegistered(int slot) {
  Registry& r = State();
  CLFXAutoLock hold(r.slotsLock);
  return slot >= 0 && static_cast<size_t>(slot) < r.entries.size() && r.entries[static_cast<size_t>(slot)].active;
}

}  // namespace velo
