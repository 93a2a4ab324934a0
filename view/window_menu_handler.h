#pragma once
// The video window's own part of the context menu: "Fullscreen", while the
// page enabled the menu ("EN_MENU_FULLSCREEN"). Takes no press.
//
// Threads: the UI thread only.

#include "view/pointer_handler.h"

namespace velo {

class ViewStateStore;

class WindowMenuHandler final : public PointerHandler {
 public:
  static constexpr uint32_t kCommandFullscreen = 32776;

  explicit WindowMenuHandler(ViewStateStore* store) : store_(store) {}

  void AddMenuItems(std::vector<platform::ui::MenuItem>& items) const override;
  bool OnCommand(uint32_t id) override;

 private:
  ViewStateStore* store_;
};

}  // namespace velo
