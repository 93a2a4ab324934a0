/*
 * Routes pointer events through handlers_ in insertion order, which is their priority. A press
 * taken by a handler makes it holder_, and every later event except the wheel goes to it until its
 * own button is released. pressPoint_ and the sticky wandered_ flag decide whether a right release
 * still opens the menu. lastHeld_ lets CancelPress send the holder a release when the mouse is
 * taken away.
 */
#include "view/input_router.h"

#include <algorithm>
#include <cstdlib>

namespace velo {

using platform::ui::MouseButton;

void InputRouter::Add(PointerHandler* handler) {
  // Null and repeated handlers are ignored, so each handler appears at most once.
  if (handler != nullptr && std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) {
    handlers_.push_back(handler);
  }
}

void InputRouter::Remove(PointerHandler* handler) {
  // Removing the holder drops the hold without sending it a release.
  if (holder_ == handler) holder_ = nullptr;
  std::erase(handlers_, handler);
}

int32_t InputRouter::CursorAt(platform::ui::Point client) const {
  if (holder_ != nullptr) {
    // The holder's choice wins; if it has none, the scan below starts over from the first handler,
    // the holder included.
    if (const std::optional<int32_t> kind = holder_->CursorAt(client)) return *kind;
  }
  for (const PointerHandler* handler : handlers_) {
    if (const std::optional<int32_t> kind = handler->CursorAt(client)) return *kind;
  }
  return kArrowCursor;
}

InputRouter::Outcome InputRouter::Current(platform::ui::Point client) const {
  // capture is true for as long as any handler holds the press.
  return {holder_ != nullptr, false, CursorAt(client)};
}

InputRouter::Outcome InputRouter::Press(const PointerEvent& event) {
  if (holder_ != nullptr) {
    // Another button while one is held belongs to the holder too (as a drag).
    holder_->OnDrag(event);
    return Current(event.client);
  }
  for (PointerHandler* handler : handlers_) {
    if (handler->OnPress(event)) {
      holder_ = handler;
      heldButton_ = event.button;
      // Kept so CancelPress has a point even when no move follows the press.
      lastHeld_ = event;
      pressPoint_ = event.client;
      wandered_ = false;
      return Current(event.client);
    }
  }
  Outcome outcome = Current(event.client);
  // Only an untaken right press opens the menu at once.
  outcome.openMenu = event.button == MouseButton::kRight;
  return outcome;
}

InputRouter::Outcome InputRouter::Release(const PointerEvent& event) {
  bool rightClick = false;
  if (holder_ != nullptr && event.button == heldButton_) {
    PointerHandler* holder = holder_;
    // Cleared before OnRelease, so calls the handler makes back into the router find no holder.
    holder_ = nullptr;
    holder->OnRelease(event);
    // Example: press at (100,100) and release at (101,102) gives 1+2=3, within the slop of 4, so
    // the menu opens; a release at (102,103) gives 5, so it does not.
    rightClick = event.button == MouseButton::kRight && !Wandered(event.client);
  } else if (holder_ != nullptr) {
    // A release of another button reaches the holder as a drag.
    holder_->OnDrag(event);
  }
  Outcome outcome = Current(event.client);
  outcome.openMenu = rightClick;
  return outcome;
}

bool InputRouter::Wandered(platform::ui::Point client) {
  // Once past the slop the press is a drag, even if it comes back.
  wandered_ = wandered_ || std::abs(client.x - pressPoint_.x) + std::abs(client.y - pressPoint_.y) > kMenuClickSlop;
  return wandered_;
}

InputRouter::Outcome InputRouter::Move(const PointerEvent& event) {
  if (holder_ != nullptr) {
    lastHeld_ = event;
    Wandered(event.client);
    holder_->OnDrag(event);
  } else {
    for (PointerHandler* handler : handlers_) {
      // Hover ends at the first handler that takes it.
      if (handler->OnHover(event)) break;
    }
  }
  return Current(event.client);
}

InputRouter::Outcome InputRouter::DoubleClick(const PointerEvent& event) {
  if (holder_ != nullptr) {
    holder_->OnDrag(event);
  } else {
    for (PointerHandler* handler : handlers_) {
      if (handler->OnDoubleClick(event)) break;
    }
  }
  return Current(event.client);
}

bool InputRouter::Wheel(int delta, uint32_t tick) {
  for (PointerHandler* handler : handlers_) {
    // The holder is skipped unless it wants the wheel; the first wanting handler that uses the
    // delta ends the scan.
    if (handler->WantsWheel() && handler->OnWheel(delta, tick)) return true;
  }
  return false;
}

bool InputRouter::WantsWheel() const {
  return std::any_of(handlers_.begin(), handlers_.end(), [](const PointerHandler* h) { return h->WantsWheel(); });
}

void InputRouter::CancelPress() {
  if (holder_ == nullptr) return;
  PointerHandler* holder = holder_;
  holder_ = nullptr;
  // The release carries the last event the holder saw, with the held button.
  PointerEvent release = lastHeld_;
  release.button = heldButton_;
  holder->OnRelease(release);
}

std::vector<platform::ui::MenuItem> InputRouter::MenuItems() const {
  std::vector<platform::ui::MenuItem> items;
  // Items are concatenated in handler order.
  for (const PointerHandler* handler : handlers_) handler->AddMenuItems(items);
  return items;
}

bool InputRouter::Command(uint32_t id) {
  for (PointerHandler* handler : handlers_) {
    if (handler->OnCommand(id)) return true;
  }
  return false;
}

}  // namespace velo
