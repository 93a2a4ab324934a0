#include "view/window_menu_handler.h"

#include "view/view_state_store.h"

namespace velo {

void WindowMenuHandler::AddMenuItems(std::vector<platform::ui::MenuItem>& items) const {
  const ViewState state = store_->Read();
  if (!state.menuEnabled) return;
  if (state.fullScreen) {
    items.push_back({kCommandNormalView, "Normal view"});
  } else {
    items.push_back({kCommandFullscreen, "Fullscreen"});
  }
}

bool WindowMenuHandler::OnCommand(uint32_t id) {
  if (id != kCommandFullscreen && id != kCommandNormalView) return false;
  if (setFullScreen_) setFullScreen_(id == kCommandFullscreen);
  return true;
}

}  // namespace velo
