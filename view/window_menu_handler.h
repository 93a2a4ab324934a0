#pragma once
// The video window's own part of the context menu, while the page enabled the
// menu ("EN_MENU_FULLSCREEN"): "Fullscreen" in the video window, "Normal
// view" in the full-screen window. Takes no press.
//
// Threads: the UI thread only.

#include <functional>

#include "view/pointer_handler.h"

namespace velo {

class ViewStateStore;

class WindowMenuHandler final : public PointerHandler {
 public:
  static constexpr uint32_t kCommandFullscreen = 32776;
  static constexpr uint32_t kCommandNormalView = 32772;

  // `setFullScreen` enters (true) or leaves full screen.
  WindowMenuHandler(ViewStateStore* store, std::function<void(bool)> setFullScreen)
      : store_(store), setFullScreen_(std::move(setFullScreen)) {}

  void AddMenuItems(std::vector<platform::ui::MenuItem>& items) const override;
  bool OnCommand(uint32_t id) override;

 private:
  ViewStateStore* store_;
  std::function<void(bool)> setFullScreen_;
};

}  // namespace velo
