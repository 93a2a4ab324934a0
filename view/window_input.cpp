/*
 * Each window's mouse messages become router events stamped with the tick count. Apply then
 * carries out the outcome: mouse capture, the cursor and a popup menu built from the router's
 * items. Wheel input comes either straight from the window or through the process-wide hook slot,
 * which UpdateWheel activates or deactivates once a second from the frame count.
 */
#include "view/window_input.h"

#include "platform/clock.h"
#include "platform/ui/menu.h"
#include "view/wheel_hook_registry.h"

namespace velo {

using platform::ui::MouseButton;
using platform::ui::Point;

WindowInput::WindowInput(platform::ui::Window* window, InputRouter* router, CursorSelector* cursor,
                         std::function<void(uint32_t)> fallback)
    : window_(window), router_(router), cursor_(cursor), fallback_(std::move(fallback)) {
  // The client area in screen coordinates, asked at every wheel event so a moved window is
  // followed: origin (100,50) with a 640x480 client gives (100,50,740,530).
  const auto screenRect = [this] {
    const Point origin = window_->ClientToScreen({0, 0});
    const platform::ui::Rect client = window_->ClientRect();
    return platform::ui::Rect{origin.x, origin.y, origin.x + client.Width(), origin.y + client.Height()};
  };
  // The slot starts inactive; only UpdateWheel registers it. Both lambdas capture this, so the
  // slot must be freed before the object is gone.
  wheelSlot_ = WheelHookRegistry::TakeSlot([this](int delta) { OnWheel(delta); }, screenRect);
}

WindowInput::~WindowInput() {
  // Deactivating drops the hook once no slot stays active; freeing then lets the slot be reused
  // and destroys the receiver that captures this.
  WheelHookRegistry::Unregister(wheelSlot_);
  WheelHookRegistry::FreeSlot(wheelSlot_);
  if (window_->HasCapture()) platform::ui::Window::ReleaseCapture();
}

void WindowInput::Apply(const InputRouter::Outcome& outcome, Point client) {
  // Capture follows the outcome, set only when not yet held and released only when this window
  // holds it.
  if (outcome.capture && !window_->HasCapture()) {
    window_->SetCapture();
  } else if (!outcome.capture && window_->HasCapture()) {
    platform::ui::Window::ReleaseCapture();
  }
  cursor_->Want(outcome.cursor);
  if (!outcome.openMenu) return;
  const std::vector<platform::ui::MenuItem> items = router_->MenuItems();
  // An empty item list shows no menu even when the outcome asked for one.
  if (items.empty()) return;
  platform::ui::Menu menu;
  for (const platform::ui::MenuItem& item : items) {
    if (item.separator) {
      menu.AppendSeparator();
    } else {
      menu.AppendItem(item.id, item.text);
      if (item.checked) menu.CheckItem(item.id, true);
    }
  }
  // Modal: the picture keeps running meanwhile (nothing of the render side
  // waits for the UI thread).
  const uint32_t chosen = platform::ui::TrackPopupMenu(menu, window_->ClientToScreen(client), window_);
  // 0 means the menu was dismissed; the router takes the command first, the fallback only what the
  // router declined.
  if (chosen != 0 && !router_->Command(chosen) && fallback_) fallback_(chosen);
}

void WindowInput::MouseDown(MouseButton button, uint32_t flags, Point client) {
  // A click gives the window the focus, which the wheel hook asks for.
  window_->SetFocus();
  Apply(router_->Press({button, flags, client, platform::TickCount()}), client);
}

void WindowInput::MouseUp(MouseButton button, uint32_t flags, Point client) {
  Apply(router_->Release({button, flags, client, platform::TickCount()}), client);
}

void WindowInput::MouseMove(uint32_t flags, Point client) {
  // A move is sent with kLeft in the event's button field.
  Apply(router_->Move({MouseButton::kLeft, flags, client, platform::TickCount()}), client);
}

void WindowInput::DoubleClick(MouseButton button, uint32_t flags, Point client) {
  Apply(router_->DoubleClick({button, flags, client, platform::TickCount()}), client);
}

void WindowInput::OnWheel(int delta) {
  // The hook sees every wheel event over the window; only the focused window
  // steers with it.
  if (!window_->HasFocus()) return;
  router_->Wheel(delta, platform::TickCount());
}

void WindowInput::Wheel(int delta) { router_->Wheel(delta, platform::TickCount()); }

// Without a session the counter stays as it is. Seconds with no frames while video is on count up;
// any other second resets the count and registers the slot if the router wants the wheel.
void WindowInput::UpdateWheel(bool hasSession, int32_t framesLastSecond, bool videoEnabled) {
  if (!hasSession) return;
  if (framesLastSecond == 0 && videoEnabled) {
    ++noFrameSeconds_;
  } else {
    noFrameSeconds_ = 0;
    if (router_->WantsWheel()) WheelHookRegistry::Register(wheelSlot_);
  }
  // Greater than the limit: the 81st straight empty second unregisters, and the reset means
  // another 81 are needed.
  if (noFrameSeconds_ > kNoFrameSecondsLimit) {
    noFrameSeconds_ = 0;
    if (router_->WantsWheel()) WheelHookRegistry::Unregister(wheelSlot_);
  }
}

bool WindowInput::WheelRegistered() const { return WheelHookRegistry::IsRegistered(wheelSlot_); }

}  // namespace velo
