#include "platform/ui/wheel_hook.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/sync.h"

namespace velo::platform::ui {

namespace {

// One process-wide hook chain, as the system's low-level hooks are.
struct HookChain {
  LeafMutex receiversLock;
  int nextHandle VELO_GUARDED_BY(receiversLock) = 1;
  // Receivers are shared so that a call can proceed unlocked while another
  // thread unregisters.
  std::vector<std::pair<int, std::shared_ptr<WheelReceiver>>> receivers VELO_GUARDED_BY(receiversLock);
};

HookChain& Chain() {
  static HookChain chain;
  return chain;
}

}  // namespace

int RegisterWheelHook(WheelReceiver receiver) {
  if (!receiver) return 0;
  HookChain& chain = Chain();
  LeafMutexLock lock(chain.receiversLock);
  const int handle = chain.nextHandle++;
  chain.receivers.emplace_back(handle, std::make_shared<WheelReceiver>(std::move(receiver)));
  return handle;
}

void UnregisterWheelHook(int handle) {
  HookChain& chain = Chain();
  LeafMutexLock lock(chain.receiversLock);
  std::erase_if(chain.receivers, [&](const auto& r) { return r.first == handle; });
}

int WheelHookCount() {
  HookChain& chain = Chain();
  LeafMutexLock lock(chain.receiversLock);
  return static_cast<int>(chain.receivers.size());
}

bool DeliverWheelToHooks(int delta, Point screen) {
  HookChain& chain = Chain();
  std::vector<std::pair<int, std::shared_ptr<WheelReceiver>>> snapshot;
  {
    LeafMutexLock lock(chain.receiversLock);
    snapshot = chain.receivers;
  }
  // Called unlocked: a receiver may register or unregister hooks. One that
  // was unregistered by an earlier receiver of this event is skipped.
  for (const auto& entry : snapshot) {
    const int handle = entry.first;
    bool live;
    {
      LeafMutexLock lock(chain.receiversLock);
      live = std::any_of(chain.receivers.begin(), chain.receivers.end(), [&](const auto& r) { return r.first == handle; });
    }
    if (live && (*entry.second)(delta, screen)) return true;
  }
  return false;
}

}  // namespace velo::platform::ui
