/*
 * Checks how a picture is placed and how its border is painted. PlacePicture turns a display mode,
 * a client rectangle, a picture size and a border width into the picture's rectangle. FramePainter
 * keeps one such placement: SetPlacement marks the border dirty only when the rectangle would
 * move, RepaintBorder clears that mark, and PaintBorder fills everything outside PictureRect with
 * the border colour.
 */
#include "view/frame_painter.h"

#include <gtest/gtest.h>

namespace velo {
namespace {

using platform::ui::Rect;

// x, y, width, height, as the placement rules speak of them.
struct Box {
  // Fields are in the same order as the expected values in the cases below, so each case can be
  // read as x, y, width, height.
  int x, y, w, h;
};
// Rect holds its edges (left, top, right, bottom), so width and height come from Width and Height;
// the Rect {22, 19, 42, 29} below is a 20 x 10 box.
Box ToBox(const Rect& r) { return {r.left, r.top, r.Width(), r.Height()}; }

TEST(FramePlacementTest, PlacesByMode) {
  struct Case {
    const char* name;
    int mode, pw, ph, border;
    Rect client;
    Box expected;
  };
  // Worked example, "real size, larger": the border leaves 636 x 476. Fitting 1920 x 1080 to that
  // width gives a height of 636 * 1080 / 1920 = 357.75, truncated to 357, and y = (480 - 357) / 2
  // = 61. Aspect mode ignores the border: 640 wide gives 360 high at y = 60.
  const Case cases[] = {
      {"stretch ignores the picture", kDisplayStretch, 1920, 1080, 2, {0, 0, 640, 480}, {2, 2, 636, 476}},
      {"real size, smaller: centred", kDisplayRealSize, 320, 240, 2, {0, 0, 640, 480}, {160, 120, 320, 240}},
      {"real size, larger: fitted", kDisplayRealSize, 1920, 1080, 2, {0, 0, 640, 480}, {2, 61, 636, 357}},
      {"real size, taller: fitted", kDisplayRealSize, 480, 960, 2, {0, 0, 640, 480}, {201, 2, 238, 476}},
      {"real size, border 0", kDisplayRealSize, 320, 240, 0, {0, 0, 640, 480}, {160, 120, 320, 240}},
      {"unknown modes place as real size", 7, 320, 240, 2, {0, 0, 640, 480}, {160, 120, 320, 240}},
      {"fill: whole client, no border", kDisplayFill, 320, 240, 2, {10, 20, 650, 500}, {10, 20, 640, 480}},
      {"aspect, wide picture", kDisplayAspect, 1920, 1080, 2, {0, 0, 640, 480}, {0, 60, 640, 360}},
      {"aspect, tall picture", kDisplayAspect, 480, 960, 5, {0, 0, 640, 480}, {200, 0, 240, 480}},
      {"aspect without a picture", kDisplayAspect, 0, 0, 2, {0, 0, 640, 480}, {0, 0, 640, 480}},
      {"real size without a picture", kDisplayRealSize, 0, 0, 2, {0, 0, 640, 480}, {320, 240, 0, 0}},
  };
  for (const auto& c : cases) {
    const Box b = ToBox(PlacePicture(c.mode, c.client, c.pw, c.ph, c.border));
    EXPECT_EQ(b.x, c.expected.x) << c.name;
    EXPECT_EQ(b.y, c.expected.y) << c.name;
    EXPECT_EQ(b.w, c.expected.w) << c.name;
    EXPECT_EQ(b.h, c.expected.h) << c.name;
  }
}

// RepaintBorder first clears whatever the constructor left. Stretch places the picture the same
// whatever its size, so only the switch to real size, or a new size under real size, needs a
// repaint.
TEST(FramePainterTest, MarksTheBorderDirtyOnlyForRealChanges) {
  FramePainter painter({640, 480});
  painter.RepaintBorder();
  painter.SetPlacement(kDisplayStretch, 1920, 1080);  // stretch does not care for the size
  EXPECT_FALSE(painter.BorderDirty());
  painter.SetPlacement(kDisplayRealSize, 1920, 1080);
  EXPECT_TRUE(painter.BorderDirty());
  painter.RepaintBorder();
  painter.SetPlacement(kDisplayRealSize, 1920, 1080);
  EXPECT_FALSE(painter.BorderDirty());
  painter.SetPlacement(kDisplayRealSize, 320, 240);
  EXPECT_TRUE(painter.BorderDirty());
}

TEST(FramePainterTest, PaintsExactlyTheMargins) {
  const platform::ui::Colour background = platform::ui::Rgb(40, 40, 40);
  const platform::ui::Colour border = platform::ui::Rgb(0, 0, 255);
  FramePainter painter({64, 48});
  painter.SetBorderWidth(3);
  painter.SetColour(border);
  // The picture fits, so the 3-pixel border does not shrink it: x = (64 - 20) / 2 = 22 and y = (48
  // - 10) / 2 = 19.
  painter.SetPlacement(kDisplayRealSize, 20, 10);  // centred: (22, 19) .. (42, 29)
  platform::ui::Surface surface(64, 48);
  surface.FillRect(surface.Bounds(), background);
  painter.PaintBorder(surface);
  const Rect picture = painter.PictureRect();
  ASSERT_EQ(picture, (Rect{22, 19, 42, 29}));
  // Every pixel is checked, so any gap or overpaint at the picture's edges fails with its
  // coordinates.
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool inside = picture.Contains({x, y});
      ASSERT_EQ(surface.Pixel(x, y), inside ? background : border) << x << "," << y;
    }
  }

  // Border width 0: the margins keep what the surface held.
  painter.SetBorderWidth(0);
  // Refilling first means any border colour that remained could only come from this second paint.
  surface.FillRect(surface.Bounds(), background);
  painter.PaintBorder(surface);
  EXPECT_EQ(surface.Pixel(0, 0), background);
}

}  // namespace
}  // namespace velo
