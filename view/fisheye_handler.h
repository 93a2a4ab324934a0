#pragma once
// The fisheye views' part of the video window's input: the page's fisheye
// settings and calibration requests (edits of the view state's fisheye
// record); the left button over a dewarped view, which steers that view
// (FisheyeNavigator: joystick steering, click to centre, the turned circle's
// drag, the panorama's vertical move); and the wheel, which zooms the PTZ
// view pressed last (before any press, the layout's first PTZ view) one step
// a notch once the fisheye controller exists. A notch
// in the same direction as the one before within 200 ms of it is ignored (a
// wheel that spins on). While a view is steered the system cursor is hidden
// (the steering indicator stands for it). Points are mapped through the geometry of the frame
// drawn last, so the steering follows whichever window shows the picture.
//
// Threads: the UI thread for everything but Mark(), which the render thread
// reads (under the handler's own leaf lock).

#include <cstdint>
#include <functional>

#include "common/lock.h"
#include "platform/thread_annotations.h"
#include "view/fisheye_navigator.h"
#include "view/fisheye_settings.h"
#include "view/overlay_painter.h"
#include "view/pointer_handler.h"
#include "view/window_menu_handler.h"

namespace velo {

class CursorSelector;
class ViewStateStore;

class FisheyeHandler final : public PointerHandler, public ContextMenuSource {
 public:
  static constexpr uint32_t kRepeatedNotchMs = 200;

  // `changed` runs after every edit (the window wakes its render thread);
  // `cursor` (may be null) is the window's, told to hide while steering.
  FisheyeHandler(ViewStateStore* store, CursorSelector* cursor, std::function<void()> changed)
      : store_(store), cursor_(cursor), changed_(std::move(changed)) {}

  // One edit of the page's fisheye settings; the edit's answer is passed on.
  bool Edit(const std::function<bool(FisheyeSettings&)>& edit);
  FisheyeSettings Settings() const;
  void RequestCalibration();

  // The window's timer (every 20 ms or so): steering steps and the delayed
  // click. The context menu's quality choices (while a view is steered, and
  // at rest) go to the dewarping.
  void Tick(uint32_t now);

  bool OnPress(const PointerEvent& event) override;
  void OnDrag(const PointerEvent& event) override;
  void OnRelease(const PointerEvent& event) override;
  std::optional<int32_t> CursorAt(platform::ui::Point client) const override;
  bool WantsWheel() const override;
  bool OnWheel(int delta, uint32_t tick) override;
  bool OnCommand(uint32_t id) override;
  // The quality choices of a dewarped picture, then the window's item.
  bool ContextMenu(const platform::ui::MenuItem& windowItem,
                   std::vector<platform::ui::MenuItem>& items) const override;

  // The steering indicator to draw (any thread).
  PtzMark Mark() const;

  static constexpr uint32_t kCommandMovingHigh = 32789;
  static constexpr uint32_t kCommandMovingNormal = 32790;
  static constexpr uint32_t kCommandMoving = 32791;
  static constexpr uint32_t kCommandImage = 32792;
  static constexpr uint32_t kCommandImageNormal = 32793;
  static constexpr uint32_t kCommandImageHigh = 32794;

 private:
  void Apply(const FisheyeNavigator::Step& step);
  void UpdateMark();
  // The view the wheel zooms in the layout drawn last.
  int WheelView() const;

  ViewStateStore* store_;
  CursorSelector* cursor_;
  std::function<void()> changed_;
  bool cursorHidden_ = false;
  bool haveNotch_ = false;
  int lastDirection_ = 0;
  uint32_t lastNotchTick_ = 0;
  int pressedView_ = 0;
  FisheyeNavigator navigator_;

  mutable CLFXCriticalSection markLock_;
  PtzMark mark_ VELO_GUARDED_BY(markLock_);
};

// Draws the fisheye steering indicator over the window, like PTZ steering's.
class FisheyeMarkPainter final : public OverlayPainter {
 public:
  explicit FisheyeMarkPainter(const FisheyeHandler* handler) : handler_(handler) {}
  void PaintWindow(platform::ui::Surface& client, const ViewGeometry& geometry, const ViewState& state) override;

 private:
  const FisheyeHandler* handler_;
};

}  // namespace velo
