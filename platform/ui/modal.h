#pragma once
// Modal dialogs: RunModal keeps the UI running until a dialog is done (the
// message loop of DoModal). Input can be queued for the next modal dialog
// (QueueModalInput), the way a menu's answer can be queued: a script that
// is itself blocked in the call that opened the dialog can still drive it.
// Queued input is taken first, in order, in every backend; headless, a
// dialog left with nothing queued and not done ends at once (the caller
// reads that as cancelled), so a scripted run never blocks on a dialog.
//
// Threads: UI thread only.

#include <cstdint>
#include <functional>

#include "platform/ui/desktop.h"
#include "platform/ui/geometry.h"

namespace velo::platform::ui {

class Window;

struct ModalInput {
  enum class Kind { kKey, kMouse };
  Kind kind = Kind::kKey;
  uint32_t key = 0;
  MouseAction action = MouseAction::kMove;
  Point point;  // in the dialog's client coordinates
  uint32_t buttons = 0;
};

void QueueModalInput(const ModalInput& input);
void ClearModalInput();

// Runs the UI until done() or, with real windows, until the user closes the
// desktop; queued input goes to `dialog` (a top-level window) first. True
// when done.
bool RunModal(Window& dialog, const std::function<bool()>& done);

}  // namespace velo::platform::ui
