#pragma once
// The one context menu of the video window (and of the full-screen window
// while it shows the picture). A dewarped fisheye view and PTZ steering each
// have a menu of their own, which carries the window's item of the moment
// ("Fullscreen" in the video window, "Normal view" in full screen) whatever
// the page's "EN_MENU_FULLSCREEN" says. When both have one, one is shown, not
// a merge: the fisheye views' in the video window, PTZ steering's in full
// screen. Without either, the window's own item alone, and only while the
// page enabled the menu. Takes no press; the menu's commands go to the
// handlers first, then the window's two items here.
//
// Threads: the UI thread only.

#include <functional>
#include <vector>

#include "view/pointer_handler.h"

namespace velo {

class ViewStateStore;

// A handler with a context menu of its own.
class ContextMenuSource {
 public:
  virtual ~ContextMenuSource() = default;
  // Appends its menu, with `windowItem` at its place in it; false (nothing
  // appended) when it has no menu now.
  virtual bool ContextMenu(const platform::ui::MenuItem& windowItem,
                           std::vector<platform::ui::MenuItem>& items) const = 0;
};

class WindowMenuHandler final : public PointerHandler {
 public:
  static constexpr uint32_t kCommandFullscreen = 32776;
  static constexpr uint32_t kCommandNormalView = 32772;

  // `setFullScreen` enters (true) or leaves full screen; `fisheye` and `ptz`
  // (either may be null) outlive this handler.
  WindowMenuHandler(ViewStateStore* store, std::function<void(bool)> setFullScreen,
                    const ContextMenuSource* fisheye = nullptr, const ContextMenuSource* ptz = nullptr)
      : store_(store), setFullScreen_(std::move(setFullScreen)), fisheye_(fisheye), ptz_(ptz) {}

  void AddMenuItems(std::vector<platform::ui::MenuItem>& items) const override;
  bool OnCommand(uint32_t id) override;

 private:
  ViewStateStore* store_;
  std::function<void(bool)> setFullScreen_;
  const ContextMenuSource* fisheye_;
  const ContextMenuSource* ptz_;
};

}  // namespace velo
