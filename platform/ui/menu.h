#pragma once
// Popup menus: items with command ids, separators and check marks, shown at
// a screen point by TrackPopupMenu, which returns the chosen command id.
// Headless, the choice comes from a queue (QueueMenuChoice), so tests and the
// host can answer menus (in every backend, a queued choice comes first). With
// SDL a small popup window is shown and the user clicks an item (or clicks
// elsewhere, or presses Escape, for none); the Win32 backend shows no popup
// and nothing is chosen, as headless.
//
// Threads: UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace velo::platform::ui {

class Window;

struct MenuItem {
  uint32_t id = 0;  // 0 for a separator
  std::string text;
  bool checked = false;
  bool separator = false;
};

class Menu {
 public:
  void AppendItem(uint32_t id, std::string text);
  void AppendSeparator();
  // False when no item has that id.
  bool CheckItem(uint32_t id, bool checked);
  bool IsChecked(uint32_t id) const;
  // Removes every item with that command id; false when there was none.
  bool RemoveItem(uint32_t id);
  bool HasItem(uint32_t id) const;
  const std::vector<MenuItem>& Items() const { return items_; }

 private:
  std::vector<MenuItem> items_;
};

// Shows the menu at a screen point and waits for a choice; the command id
// chosen, or 0 for none. Headless: the oldest queued choice that names an
// item of this menu (a queued 0 means "dismissed"), else 0 at once.
uint32_t TrackPopupMenu(const Menu& menu, Point screen, Window* owner);

// Queues the answer of the next TrackPopupMenu (any backend: a queued choice
// is taken before a popup would be shown).
void QueueMenuChoice(uint32_t id);
void ClearMenuChoices();
// The menu given to the most recent TrackPopupMenu, and whether there was one.
const Menu& LastShownMenu();
bool MenuWasShown();
Point LastMenuPoint();

}  // namespace velo::platform::ui
