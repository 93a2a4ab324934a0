#include "platform/ui/menu.h"

#include <algorithm>
#include <deque>

#include "platform/ui/desktop_internal.h"

namespace velo::platform::ui {

void Menu::AppendItem(uint32_t id, std::string text) { items_.push_back({id, std::move(text), false, false}); }

void Menu::AppendSeparator() { items_.push_back({0, {}, false, true}); }

bool Menu::CheckItem(uint32_t id, bool checked) {
  bool found = false;
  for (MenuItem& item : items_) {
    if (!item.separator && item.id == id) {
      item.checked = checked;
      found = true;
    }
  }
  return found;
}

bool Menu::IsChecked(uint32_t id) const {
  return std::any_of(items_.begin(), items_.end(),
                     [&](const MenuItem& i) { return !i.separator && i.id == id && i.checked; });
}

bool Menu::HasItem(uint32_t id) const {
  return std::any_of(items_.begin(), items_.end(), [&](const MenuItem& i) { return !i.separator && i.id == id; });
}

bool Menu::RemoveItem(uint32_t id) {
  return std::erase_if(items_, [&](const MenuItem& i) { return !i.separator && i.id == id; }) > 0;
}

namespace {

// Menus are modal on the UI thread; this is its state.
struct MenuState {
  std::deque<uint32_t> queued;
  Menu last;
  Point lastPoint;
  bool shown = false;
};

MenuState& State() {
  static MenuState state;
  return state;
}

}  // namespace

uint32_t TrackPopupMenu(const Menu& menu, Point screen, Window* owner) {
  MenuState& state = State();
  state.last = menu;
  state.lastPoint = screen;
  state.shown = true;
  // A queued answer wins in every backend, so scripted runs never block on a
  // popup. A queued id the menu does not have is dropped, not chosen.
  while (!state.queued.empty()) {
    const uint32_t id = state.queued.front();
    state.queued.pop_front();
    if (id == 0 || menu.HasItem(id)) return id;
  }
  if (DesktopBackend* backend = Desktop::Get().BackendImpl()) return backend->TrackPopup(menu, screen, owner);
  return 0;
}

void QueueMenuChoice(uint32_t id) { State().queued.push_back(id); }

void ClearMenuChoices() { State().queued.clear(); }

const Menu& LastShownMenu() { return State().last; }

bool MenuWasShown() { return State().shown; }

Point LastMenuPoint() { return State().lastPoint; }

}  // namespace velo::platform::ui
