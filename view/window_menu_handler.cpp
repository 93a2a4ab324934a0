#include "view/window_menu_handler.h"

#include "view/view_state_store.h"

namespace velo {

void WindowMenuHandler::AddMenuItems(std::vector<platform::ui::MenuItem>& items) const {
  if (!store_->Read().menuEnabled) return;
  items.push_back({kCommandFullscreen, "Fullscreen"});
}

bool WindowMenuHandler::OnCommand(uint32_t id) {
  // Full screen attaches its window to the pipeline here once it exists.
  return id == kCommandFullscreen;
}

}  // namespace velo
