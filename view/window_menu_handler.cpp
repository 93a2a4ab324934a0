/*
 * Builds the window's context menu from the fisheye or PTZ menu, or the window's own item, and
 * handles that item's two commands.
 */
#include "view/window_menu_handler.h"

#include "view/view_state_store.h"

namespace velo {

void WindowMenuHandler::AddMenuItems(std::vector<platform::ui::MenuItem>& items) const {
  const ViewState state = store_->Read();
  const platform::ui::MenuItem windowItem =
      state.fullScreen ? platform::ui::MenuItem{kCommandNormalView, "Normal view"}
                       : platform::ui::MenuItem{kCommandFullscreen, "Fullscreen"};
  // Full screen asks PTZ first, the video window fisheye first. The first source that appends its
  // menu ends the search, since its menu already carries windowItem.
  const ContextMenuSource* first = state.fullScreen ? ptz_ : fisheye_;
  const ContextMenuSource* second = state.fullScreen ? fisheye_ : ptz_;
  for (const ContextMenuSource* source : {first, second}) {
    if (source != nullptr && source->ContextMenu(windowItem, items)) return;
  }
  // Reached only when neither source appended a menu.
  if (state.menuEnabled) items.push_back(windowItem);
}

bool WindowMenuHandler::OnCommand(uint32_t id) {
  // Any other id is left unhandled here.
  if (id != kCommandFullscreen && id != kCommandNormalView) return false;
  if (setFullScreen_) setFullScreen_(id == kCommandFullscreen);
  return true;
}

}  // namespace velo
