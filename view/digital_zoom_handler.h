#pragma once
// The full-screen window's own share of the pointer input, after the fisheye
// views and PTZ steering have had theirs: the wheel zooms the picture
// digitally (three notches a step) and a drag pans the zoomed region: a left
// drag, or a right one while PTZ steering takes the left button. The window
// adds it to the input router while it is shown.
//
// Threads: the UI thread only.

#include <functional>

#include "view/pointer_handler.h"

namespace velo {

class ViewStateStore;

class DigitalZoomHandler final : public PointerHandler {
 public:
  // `changed` runs after every edit (the window wakes its render thread);
  // `ptzSteers` tells whether PTZ steering has the left button now.
  DigitalZoomHandler(ViewStateStore* store, std::function<void()> changed, std::function<bool()> ptzSteers)
      : store_(store), changed_(std::move(changed)), ptzSteers_(std::move(ptzSteers)) {}

  // Level 1, no pan, no notches counted: how every entry starts.
  void Reset();

  bool OnPress(const PointerEvent& event) override;
  void OnDrag(const PointerEvent& event) override;
  bool WantsWheel() const override { return true; }
  bool OnWheel(int delta, uint32_t tick) override;

 private:
  ViewStateStore* store_;
  std::function<void()> changed_;
  std::function<bool()> ptzSteers_;
  platform::ui::Point last_;
};

}  // namespace velo
