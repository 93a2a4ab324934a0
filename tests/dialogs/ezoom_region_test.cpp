// The e-zoom region: the slider's factors, the overview's drags and the part
// of the picture they leave to draw.

#include <gtest/gtest.h>

#include "dialogs/ezoom_region.h"
#include "dialogs/slider_bar.h"

namespace velo {
namespace {

using platform::ui::Point;
using platform::ui::Rect;

TEST(EZoomRegionTest, SourceRectOfAnArea) {
  struct Case {
    ZoomArea area;
    int32_t width;
    int32_t height;
    Rect expected;
  };
  const Case cases[] = {
      {{false, 250, 250, 500, 500}, 1920, 1080, {0, 0, 1920, 1080}},  // zoom off: the whole picture
      {{true, 250, 250, 500, 500}, 640, 480, {160, 120, 480, 360}},
      {{true, 0, 0, 1000, 1000}, 640, 480, {0, 0, 640, 480}},
      {{true, 750, 750, 250, 250}, 1920, 1080, {1440, 810, 1920, 1080}},
      {{true, 0, 0, 333, 333}, 100, 100, {0, 0, 33, 33}},  // reducing truncates
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ZoomSourceRect(c.area, c.width, c.height), c.expected) << c.area.x << "," << c.area.w;
  }
}

TEST(EZoomRegionTest, SliderFactorsSizeTheRegionAboutItsCentre) {
  struct Case {
    int32_t percent;
    int32_t side;
  };
  for (const Case& c : {Case{400, 250}, Case{200, 500}, Case{300, 333}, Case{100, 1000}, Case{900, 250},
                        Case{50, 1000}}) {
    EZoomRegion region;
    region.SetDisabled(false);
    region.SetZoomPercent(c.percent);
    const ZoomArea area = region.Area();
    EXPECT_TRUE(area.on);
    EXPECT_EQ(area.w, c.side) << c.percent;
    EXPECT_EQ(area.h, c.side) << c.percent;
    EXPECT_EQ(area.x, 500 - c.side / 2) << c.percent;
  }
  // Ticked: the slider changes nothing the window draws.
  EZoomRegion ticked;
  ticked.SetZoomPercent(400);
  EXPECT_EQ(ZoomSourceRect(ticked.Area(), 1920, 1080), (Rect{0, 0, 1920, 1080}));
}

TEST(EZoomRegionTest, RaisingTheFactorInACornerKeepsTheRegionOnThePicture) {
  EZoomRegion region;
  region.SetDisabled(false);
  region.SetOverview({0, 0, 1000, 1000});
  region.SetZoomPercent(400);
  region.Press({0, 0});  // centres it on the corner: clamped there
  region.Release();
  EXPECT_EQ(region.Area().x, 0);
  region.SetZoomPercent(200);
  EXPECT_EQ(region.Area().x, 0);
  EXPECT_EQ(region.Area().y, 0);
  EXPECT_EQ(region.Area().w, 500);
  region.Press({999, 999});
  region.Release();
  EXPECT_EQ(region.Area().x, 500);
  EXPECT_EQ(region.Area().y, 500);
}

TEST(EZoomRegionTest, OverviewPressesAndDrags) {
  // An overview picture of 200 x 150 at (10, 20): five data units a pixel
  // across, 6.67 down.
  EZoomRegion region;
  region.SetDisabled(false);
  region.SetOverview({10, 20, 210, 170});
  region.SetZoomPercent(200);  // (250, 250, 500, 500)
  EXPECT_EQ(region.ViewRect(), (Rect{60, 57, 159, 131}));

  // A press outside centres the region there.
  region.Press({40, 50});  // cell (150, 200)
  EXPECT_FALSE(region.Dragging());
  EXPECT_EQ(region.Area().x, 0);
  EXPECT_EQ(region.Area().y, 0);
  region.Release();

  // A press inside moves it with the pointer, kept on the picture.
  region.Press({60, 60});
  ASSERT_TRUE(region.Dragging());
  EXPECT_EQ(region.CursorAt({60, 60}), 3);
  region.Drag({80, 60});  // 20 pixels: 100 units right
  EXPECT_EQ(region.Area().x, 100);
  region.Drag({400, 400});
  EXPECT_EQ(region.Area().x, 500);
  EXPECT_EQ(region.Area().y, 500);
  region.Release();
  EXPECT_FALSE(region.Dragging());

  // A press on the left edge resizes, down to the 250-unit minimum.
  const Rect view = region.ViewRect();
  region.Press({view.left + 1, (view.top + view.bottom) / 2});
  ASSERT_TRUE(region.Dragging());
  region.Drag({view.right, (view.top + view.bottom) / 2});
  EXPECT_EQ(region.Area().w, 250);
  EXPECT_EQ(region.Area().x + region.Area().w, 1000);
  region.Release();

  // Disabled: the overview ignores the mouse.
  region.SetDisabled(true);
  region.Press({15, 25});
  EXPECT_FALSE(region.Dragging());
  EXPECT_EQ(region.Area().w, 250);
  EXPECT_FALSE(region.Area().on);
}

TEST(EZoomRegionTest, SliderValueFromThePointer) {
  struct Case {
    Point p;
    Rect bar;
    bool vertical;
    int32_t range;
    int32_t value;
  };
  const Case cases[] = {
      // The factor bar: 0-300 across.
      {{-5, 10}, {0, 0, 300, 36}, false, 300, 0},
      {{150, 10}, {0, 0, 300, 36}, false, 300, 150},
      {{400, 10}, {0, 0, 300, 36}, false, 300, 300},
      // Vertical: a twelfth of the height kept free at each end.
      {{10, 0}, {0, 0, 30, 120}, true, 300, 0},
      {{10, 60}, {0, 0, 30, 120}, true, 300, 150},
      {{10, 119}, {0, 0, 30, 120}, true, 300, 300},
      // The volume bar: 0-100, the very top 0 (read back as volume 100),
      // below the bottom margin 100 (volume 0).
      {{10, -20}, {0, 0, 30, 120}, true, 100, 0},
      {{10, 115}, {0, 0, 30, 120}, true, 100, 100},
      {{10, 35}, {0, 0, 30, 120}, true, 100, 25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SliderBar::ValueAt(c.p, c.bar, c.vertical, c.range), c.value) << c.p.x << "," << c.p.y;
  }
  EXPECT_EQ(EZoomRegion::SliderPercent(150, false), 250);
  EXPECT_EQ(EZoomRegion::SliderPercent(0, true), 400);
  EXPECT_EQ(EZoomRegion::SliderPercent(300, true), 100);
}

}  // namespace
}  // namespace velo
