#include "platform/ui/modal.h"

#include <deque>

#include "platform/ui/window.h"

namespace velo::platform::ui {

namespace {

// Modal dialogs run on the UI thread; this is their queued input.
std::deque<ModalInput>& Queue() {
  static std::deque<ModalInput> queue;
  return queue;
}

// Between queued inputs: time for the dialog's own timers and paints.
constexpr uint32_t kStepMs = 10;

}  // namespace

void QueueModalInput(const ModalInput& input) { Queue().push_back(input); }

void ClearModalInput() { Queue().clear(); }

bool RunModal(Window& dialog, const std::function<bool()>& done) {
  std::deque<ModalInput>& queue = Queue();
  while (!done()) {
    if (!dialog.IsCreated()) return false;
    if (!queue.empty()) {
      const ModalInput input = queue.front();
      queue.pop_front();
      if (input.kind == ModalInput::Kind::kKey) {
        InjectKey(dialog, input.key);
      } else {
        InjectMouse(dialog, input.action, input.point, input.buttons);
      }
      PumpFor(kStepMs);
      continue;
    }
    if (CurrentBackend() == Backend::kHeadless || QuitRequested()) return done();
    PumpFor(kStepMs);
  }
  return true;
}

}  // namespace velo::platform::ui
