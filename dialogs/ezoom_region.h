#pragma once
// The e-zoom's region: which part of the picture the video window draws when
// digital zoom is on. A rectangle on a 1000 x 1000 data grid over the whole
// picture (at least 250 x 250, so at most 400 %), set by the factor slider
// (keeping its centre) and moved or resized on the overview with the mouse,
// where it is edited as a block on a board of its own.
//
// Also the factor a slider value stands for. Pure: no window, no clock.
//
// Threads: one owner (the e-zoom dialog, on the UI thread); ZoomArea is a
// plain value the render thread gets a copy of.

#include <cstdint>
#include <optional>

#include "overlay/block.h"
#include "overlay/zoom_area.h"
#include "platform/ui/geometry.h"

namespace velo {

class EZoomRegion {
 public:
  static constexpr int32_t kUnits = ZoomArea::kUnits;
  static constexpr int32_t kMinUnits = 250;
  static constexpr int32_t kMinPercent = 100;
  static constexpr int32_t kMaxPercent = 400;

  EZoomRegion();

  // Digital zoom is off until the user clears "Disable digital zoom".
  void SetDisabled(bool disabled) { disabled_ = disabled; }
  bool Disabled() const { return disabled_; }
  ZoomArea Area() const;

  // The slider's factor (100-400 %): the region's size, about its centre,
  // kept on the picture.
  void SetZoomPercent(int32_t percent);

  // The overview's picture rectangle; the region's view rectangle follows.
  void SetOverview(const platform::ui::Rect& picture);
  // The region's rectangle on the overview (right and bottom inclusive).
  platform::ui::Rect ViewRect() const;

  // The overview's mouse (ignored while disabled). A press off the
  // rectangle and off its edges centres it there; a press on it starts a
  // move, on an edge a resize, which drags follow until the release.
  void Press(platform::ui::Point p);
  void Drag(platform::ui::Point p);
  void Release();
  bool Dragging() const { return block_.moving || block_.resizing; }
  // The cursor kind (CursorSelector kinds) over a point.
  int32_t CursorAt(platform::ui::Point p) const;

  // The factor slider's range, and the factor a value stands for (a
  // vertical bar counts from the top).
  static constexpr int32_t kSliderRange = 300;
  static int32_t SliderPercent(int32_t value, bool vertical);

 private:
  void Clamp();
  // A point on the overview as a cell of the board.
  platform::ui::Point Cell(platform::ui::Point p) const;

  BoardFrame board_;
  BlockArea area_;
  platform::ui::Rect picture_{};
  Block block_;
  platform::ui::Point origin_{};
  bool disabled_ = true;
};

}  // namespace velo
