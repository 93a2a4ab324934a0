#pragma once
// EZoomImgDlg: the e-zoom's overview. The whole live picture, fitted with its
// shape kept on a white background, with the zoom region as a framed
// rectangle on it that the mouse moves and resizes (EZoomRegion holds it).
//
// Threads: the UI thread, but for ShowPicture, which the render thread calls
// for every picture it draws; the picture's scaled copy and the placement it
// is drawn by are kept under the window's own leaf lock. The render thread
// must be stopped before the window is destroyed (as for PaintDirect).

#include <cstdint>
#include <functional>

#include "common/lock.h"
#include "dialogs/ezoom_region.h"
#include "platform/thread_annotations.h"
#include "platform/ui/window.h"

namespace velo {

class EZoomImgDlg final : public platform::ui::Window {
 public:
  static constexpr platform::ui::Colour kBackColour = platform::ui::Rgb(255, 255, 255);
  static constexpr platform::ui::Colour kFrameColour = platform::ui::Rgb(208, 208, 208);
  static constexpr platform::ui::Colour kShadeColour = platform::ui::Rgb(128, 128, 128);
  static constexpr platform::ui::Colour kLightColour = platform::ui::Rgb(255, 255, 255);
  static constexpr int kFrameWidth = 3;

  // The rectangle a picture of width x height is drawn in within a client
  // rectangle (the video window's placement that keeps the shape).
  using Placement = std::function<platform::ui::Rect(const platform::ui::Rect& client, int width, int height)>;

  // `changed` runs (UI thread) after the mouse moved the region.
  EZoomImgDlg(EZoomRegion* region, Placement place, std::function<void()> changed);
  ~EZoomImgDlg() override;

  // Any thread: a bottom-up BGR24 picture (rows padded to 4 bytes) to show.
  void ShowPicture(const uint8_t* bits, int width, int height);
  // The rectangle the picture is drawn in (empty before the first one).
  platform::ui::Rect PictureRect();
  // UI thread: the region changed elsewhere (the slider, the check box).
  void RegionChanged();

 protected:
  void OnSize(int width, int height) override;
  void OnPaint(platform::ui::Surface& client) override;
  void OnMouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnMouseMove(uint32_t flags, platform::ui::Point client) override;
  void OnMouseUp(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;

 private:
  void Draw(platform::ui::Surface& client) VELO_REQUIRES(overviewLock_);
  // The placement for the current client and picture size.
  void Place() VELO_REQUIRES(overviewLock_);

  EZoomRegion* region_;
  Placement place_;
  std::function<void()> changed_;
  CLFXCriticalSection overviewLock_;
  platform::ui::Rect client_ VELO_GUARDED_BY(overviewLock_){};
  int pictureWidth_ VELO_GUARDED_BY(overviewLock_) = 0;
  int pictureHeight_ VELO_GUARDED_BY(overviewLock_) = 0;
  platform::ui::Rect picture_ VELO_GUARDED_BY(overviewLock_){};
  platform::ui::Surface scaled_ VELO_GUARDED_BY(overviewLock_);
  // The region's rectangle on the overview, or empty when it is not drawn.
  platform::ui::Rect frame_ VELO_GUARDED_BY(overviewLock_){};
};

}  // namespace velo
