#include "view/wheel_hook_registry.h"

#include <mutex>
#include <vector>

#include "common/debug_log.h"
#include "platform/ui/wheel_hook.h"

namespace velo {

namespace {

struct Entry {
  bool used = false;
  bool active = false;
  WheelHookRegistry::Receiver receiver;
  WheelHookRegistry::ScreenRect rect;
};

struct Registry {
  std::recursive_mutex mutex;  // the hook delivers while holding it
  std::vector<Entry> entries;
  int hook = -1;
};

Registry& State() {
  static Registry registry;
  return registry;
}

bool OnWheel(int delta, platform::ui::Point screen) {
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  DebugLog("delta is %d\r\n", delta);
  for (Entry& entry : r.entries) {
    if (entry.active && entry.rect().Contains(screen)) entry.receiver(delta);
  }
  return false;  // the event always goes on to normal dispatch
}

void UpdateHook(Registry& r) {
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
  std::lock_guard lock(r.mutex);
  size_t slot = 0;
  while (slot < r.entries.size() && r.entries[slot].used) ++slot;
  if (slot == r.entries.size()) r.entries.emplace_back();
  r.entries[slot] = Entry{true, false, std::move(receiver), std::move(rect)};
  return static_cast<int>(slot);
}

void WheelHookRegistry::FreeSlot(int slot) {
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  if (slot < 0 || static_cast<size_t>(slot) >= r.entries.size()) return;
  r.entries[static_cast<size_t>(slot)] = Entry{};
  UpdateHook(r);
}

void WheelHookRegistry::Register(int slot) {
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  if (slot < 0 || static_cast<size_t>(slot) >= r.entries.size() || !r.entries[static_cast<size_t>(slot)].used) return;
  r.entries[static_cast<size_t>(slot)].active = true;
  UpdateHook(r);
}

void WheelHookRegistry::Unregister(int slot) {
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  if (slot < 0 || static_cast<size_t>(slot) >= r.entries.size()) return;
  r.entries[static_cast<size_t>(slot)].active = false;
  UpdateHook(r);
}

bool WheelHookRegistry::IsRegistered(int slot) {
  Registry& r = State();
  std::lock_guard lock(r.mutex);
  return slot >= 0 && static_cast<size_t>(slot) < r.entries.size() && r.entries[static_cast<size_t>(slot)].active;
}

}  // namespace velo
