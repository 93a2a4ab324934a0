// The full-screen window's digital zoom: wheel notches to levels, the region
// shown at each level and how far a drag can pan it; which button's drag
// pans it (through the window's input router).

#include "view/digital_zoom.h"

#include <gtest/gtest.h>

#include "view/digital_zoom_handler.h"
#include "view/face_layer.h"
#include "view/input_router.h"
#include "view/view_geometry.h"
#include "view/view_state_store.h"

#include <vector>

namespace velo {
namespace {

using platform::ui::Point;
using platform::ui::Rect;

TEST(DigitalZoomTest, NotchesMakeLevels) {
  struct Case {
    const char* what;
    std::vector<int> deltas;
    int level;
  };
  const Case cases[] = {
      {"two notches do not step", {120, 120}, 1},
      {"the third notch steps, five stay at 2", {120, 120, 120, 120, 120}, 2},
      {"six notches make two steps", {120, 120, 120, 120, 120, 120}, 3},
      {"a notch back clears the forward count", {120, 120, -120, 120, 120}, 1},
      {"three back from 2 return to 1", {120, 120, 120, -120, -120, -120}, 1},
      {"backwards at 1 stays 1", {-120, -120, -120, -120}, 1},
      {"at most 12", std::vector<int>(60, 120), DigitalZoom::kMaxLevel},
  };
  for (const Case& c : cases) {
    DigitalZoom zoom;
    for (int delta : c.deltas) zoom.Wheel(delta);
    EXPECT_EQ(zoom.level, c.level) << c.what;
  }
}

TEST(DigitalZoomTest, RegionAtEachLevelStaysInsideThePicture) {
  for (int level = 1; level <= DigitalZoom::kMaxLevel; ++level) {
    DigitalZoom zoom;
    zoom.level = level;
    const Rect centred = zoom.Region(1920, 1080);
    EXPECT_EQ(centred.Width(), 1920 / level) << level;
    EXPECT_EQ(centred.Height(), 1080 / level) << level;
    EXPECT_NEAR(centred.left + centred.Width() / 2, 960, 1) << level;
    EXPECT_NEAR(centred.top + centred.Height() / 2, 540, 1) << level;
    // A drag far beyond any edge stops at it, whichever way.
    for (const int d : {-100000, 100000}) {
      DigitalZoom panned = zoom;
      panned.Pan(d, d, 1920, 1080, 1280, 800);
      const Rect r = panned.Region(1920, 1080);
      EXPECT_GE(r.left, 0) << level;
      EXPECT_GE(r.top, 0) << level;
      EXPECT_LE(r.right, 1920) << level;
      EXPECT_LE(r.bottom, 1080) << level;
      EXPECT_EQ(r.Width(), 1920 / level) << level;
    }
  }
}

TEST(DigitalZoomTest, PanAtLevelTwo) {
  DigitalZoom zoom;
  zoom.level = 2;
  // At most 480 picture pixels either side of the centre on 1920 x 1080.
  zoom.Pan(-100000, 0, 1920, 1080, 1920, 1080);
  EXPECT_EQ(zoom.Region(1920, 1080), (Rect{960, 270, 1920, 810}));
  zoom.Pan(100000, 100000, 1920, 1080, 1920, 1080);
  EXPECT_EQ(zoom.Region(1920, 1080), (Rect{0, 0, 960, 540}));
  // A drag of 10 window pixels moves 20 picture pixels (the picture is twice
  // the window's size at level 2 on a window of its own size).
  DigitalZoom small;
  small.level = 2;
  small.Pan(10, -5, 1920, 1080, 1920, 1080);
  EXPECT_EQ(small.Region(1920, 1080), (Rect{460, 280, 1420, 820}));
}

TEST(DigitalZoomTest, LevelOneShowsTheWholePictureWhateverThePan) {
  DigitalZoom zoom;
  zoom.level = 3;
  zoom.Pan(300, 300, 640, 480, 640, 480);
  for (int i = 0; i < 6; ++i) zoom.Wheel(-120);
  EXPECT_EQ(zoom.level, 1);
  EXPECT_EQ(zoom.Region(640, 480), (Rect{0, 0, 640, 480}));
  // Stale pan at level 1 (as a page could leave it) changes nothing either.
  zoom.panX = 500;
  EXPECT_EQ(zoom.Region(640, 480), (Rect{0, 0, 640, 480}));
}

// What is drawn of a zoomed picture: points map into the region, and face
// boxes are cut at its edges or left out.
TEST(DigitalZoomTest, ZoomedGeometryMapsPointsAndFacesThroughTheRegion) {
  ViewGeometry geometry;
  geometry.client = {0, 0, 1280, 800};
  geometry.picture = {107, 0, 1173, 800};
  geometry.sourceWidth = 640;
  geometry.sourceHeight = 480;
  geometry.region = {160, 120, 480, 360};
  ASSERT_TRUE(geometry.Zoomed());
  EXPECT_EQ(geometry.ClientToPicture({107, 0}), (Point{160, 120}));
  EXPECT_EQ(geometry.ClientToPicture({640, 400}), (Point{320, 240}));
  EXPECT_EQ(geometry.PictureToClient({320, 240}), (Point{640, 400}));

  const std::vector<FaceBox> faces = {
      {0.5, 0.5, 0.1, 0.1},      // inside: 320..384 x 240..288
      {0.0, 0.0, 0.1, 0.1},      // wholly outside (top-left corner)
      {0.2, 0.4, 0.2, 0.1},      // 128..256 x 192..240: cut at the left edge
  };
  const std::vector<FaceBox> inside = FaceLayer::InRegion(faces, geometry.region, 640, 480);
  ASSERT_EQ(inside.size(), 2u);
  EXPECT_DOUBLE_EQ(inside[0].x, 0.5);
  EXPECT_DOUBLE_EQ(inside[0].y, 0.5);
  EXPECT_DOUBLE_EQ(inside[0].w, 0.2);
  EXPECT_DOUBLE_EQ(inside[0].h, 0.2);
  EXPECT_DOUBLE_EQ(inside[1].x, 0.0);
  EXPECT_DOUBLE_EQ(inside[1].w, 96.0 / 320);
  EXPECT_DOUBLE_EQ(inside[1].y, 72.0 / 240);
}

TEST(DigitalZoomHandlerTest, TheLeftDragPansUnlessPtzSteeringHasItThenTheRightDoes) {
  using platform::ui::MouseButton;
  struct {
    const char* name;
    bool ptzSteers;
    MouseButton button;
    Point to;  // released here, from a press at (500, 500)
    bool pans;
    bool menu;  // opened at the press or the release
  } const cases[] = {
      {"left drag", false, MouseButton::kLeft, {600, 550}, true, false},
      {"right drag, the menu at once", false, MouseButton::kRight, {600, 550}, false, true},
      {"left drag while steering", true, MouseButton::kLeft, {600, 550}, false, false},
      {"right drag while steering", true, MouseButton::kRight, {600, 550}, true, false},
      {"right click while steering (a pixel off)", true, MouseButton::kRight, {501, 501}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewStateStore store;
    ViewGeometry geometry;
    geometry.client = geometry.picture = {0, 0, 1920, 1080};
    geometry.sourceWidth = 1920;
    geometry.sourceHeight = 1080;
    store.PublishGeometry(geometry);
    store.Edit([](ViewState& state) { state.zoom.level = 2; });
    DigitalZoomHandler handler(&store, nullptr, [&] { return c.ptzSteers; });
    InputRouter router;
    router.Add(&handler);
    bool menu = router.Press({c.button, 0, {500, 500}, 0}).openMenu;
    router.Move({MouseButton::kLeft, 0, c.to, 10});
    menu = router.Release({c.button, 0, c.to, 20}).openMenu || menu;
    const DigitalZoom zoom = store.Read().zoom;
    EXPECT_EQ(zoom.panX != 0 || zoom.panY != 0, c.pans);
    EXPECT_EQ(menu, c.menu);
  }
}

}  // namespace
}  // namespace velo
