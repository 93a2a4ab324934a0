#pragma once
// The full-screen window's digital zoom: three wheel notches one way make one
// zoom step (levels 1 to 12), and a drag pans the zoomed region over the
// picture. Pure logic over plain values; the region is worked out for the
// picture's size when it is drawn, so a level or picture size that changed
// since the last pan still gives a region inside the picture.
//
// Threads: a plain value; the view state store owns the shared copy.

#include "platform/ui/geometry.h"

namespace velo {

struct DigitalZoom {
  static constexpr int kMaxLevel = 12;
  // Notches one way that make one step.
  static constexpr int kNotchesPerStep = 3;

  int level = 1;
  // Notches counted towards the next step: positive forwards, negative
  // backwards.
  int notches = 0;
  // How far the region is moved from the picture's centre, in picture
  // pixels (positive: towards the top-left, the way the content follows a
  // drag to the bottom-right).
  int panX = 0;
  int panY = 0;

  // One wheel event (delta > 0 forwards); true when the level changed.
  bool Wheel(int delta);
  // A drag of (dx, dy) window pixels in a window `windowWidth` x
  // `windowHeight` over a `width` x `height` picture.
  void Pan(int dx, int dy, int width, int height, int windowWidth, int windowHeight);
  // The part of a `width` x `height` picture shown (top-down picture pixels).
  platform::ui::Rect Region(int width, int height) const;
  bool Zoomed() const { return level > 1; }

  bool operator==(const DigitalZoom&) const = default;
};

}  // namespace velo
