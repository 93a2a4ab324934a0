// The pieces of the video window the input handlers and the render thread
// share: the geometry that maps window points to picture pixels, the fisheye
// settings' key edits, and the fisheye handler's wheel.

#include <gtest/gtest.h>

#include <optional>

#include "view/fisheye_handler.h"
#include "view/view_geometry.h"
#include "view/view_state_store.h"

namespace velo {
namespace {

using platform::ui::Point;

TEST(ViewGeometryTest, MapsWindowPointsToThePixelsDrawnThere) {
  ViewGeometry plain;
  plain.client = {0, 0, 644, 484};
  plain.picture = {2, 2, 642, 482};  // 640x480 drawn from 1280x960
  // Each drawn pixel covers two source pixels, so (641 - 2) * 2 = 1278 and (322 - 2) * 2 = 640.
  plain.sourceWidth = 1280;
  plain.sourceHeight = 960;
  ViewGeometry dewarped = plain;
  // With a dewarped view size, points map to view pixels instead: (322 - 2) * 320 / 640 = 160, and
  // 639 / 2 = 319.5 is truncated to 319.
  dewarped.viewWidth = 320;
  dewarped.viewHeight = 240;
  struct {
    const ViewGeometry* geometry;
    Point client;
    std::optional<Point> pixel;
  } const cases[] = {
      {&plain, {2, 2}, Point{0, 0}},
      {&plain, {641, 481}, Point{1278, 958}},
      {&plain, {322, 242}, Point{640, 480}},
      {&plain, {1, 100}, std::nullopt},    // in the border
      {&plain, {642, 100}, std::nullopt},  // just right of the picture
      {&dewarped, {322, 242}, Point{160, 120}},
      {&dewarped, {641, 481}, Point{319, 239}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.client.x << "," << c.client.y);
    const std::optional<Point> pixel = c.geometry->ClientToPicture(c.client);
    ASSERT_EQ(pixel.has_value(), c.pixel.has_value());
    if (!pixel) continue;
    EXPECT_EQ(*pixel, *c.pixel);
    // Back to the window: the pixel's corner lies at or just before the point.
    const Point back = c.geometry->PictureToClient(*pixel);
    EXPECT_LE(back.x, c.client.x);
    // The lower bound allows one pixel because truncation drops the half: dewarped pixel 319 maps
    // back to 319 * 2 + 2 = 640, one short of 641.
    EXPECT_GE(back.x, c.client.x - 1);
    EXPECT_LE(back.y, c.client.y);
  }
  EXPECT_FALSE(ViewGeometry{}.ClientToPicture({0, 0}).has_value()) << "nothing drawn yet";
}

TEST(ViewGeometryTest, FindsTheDewarpedViewUnderAPoint) {
  // A panorama over two PTZ views, dewarped at 320x240 and drawn at 640x480.
  ViewGeometry g;
  g.client = {0, 0, 644, 484};
  g.picture = {2, 2, 642, 482};
  g.sourceWidth = 1920;
  g.sourceHeight = 1920;
  g.viewWidth = 320;
  g.viewHeight = 240;
  // Each view's rectangle is in dewarped 320x240 pixels; on the window it is twice as large and
  // offset by the 2-pixel border.
  g.views[0] = {0, false, {0, 0, 320, 120}, 0, 0, 0, 30, -5};
  g.views[1] = {1, true, {0, 120, 160, 240}, 10, 20, 3, 0, 0};
  g.views[2] = {2, true, {160, 120, 320, 240}, 200, -40, 5, 0, 0};
  g.viewCount = 3;
  struct {
    Point client;
    int index;  // -1: no view
    Point inView;
  } const cases[] = {
      {{2, 2}, 0, {0, 0}},
      {{641, 241}, 0, {319, 119}},
      {{2, 242}, 1, {0, 0}},
      {{322, 242}, 2, {0, 0}},
      {{641, 481}, 2, {159, 119}},
      {{0, 0}, -1, {}},  // the border
  };
  // Window {641, 241} becomes dewarped (319, 119), the last pixel of view 0; {2, 242} becomes (0,
  // 120), the corner of view 1, so inView is relative to the view's own rectangle.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.client.x << "," << c.client.y);
    const auto found = g.ViewAt(c.client);
    ASSERT_EQ(found.has_value(), c.index >= 0);
    if (!found) continue;
    EXPECT_EQ(found->first.index, c.index);
    EXPECT_EQ(found->second, c.inView);
  }
  // {500, 400} is dewarped (249, 199), inside view 2, whose pan is 200.
  EXPECT_EQ(g.ViewAt({500, 400})->first.pan, 200) << "the view's aim comes with it";
  // A zero view width disables the search even with the views still set.
  g.viewWidth = 0;
  EXPECT_FALSE(g.ViewAt({100, 100}).has_value()) << "no views when the picture was not dewarped";
}

TEST(FisheyeSettingsTest, KeysMakeTheControllerExceptNoneConstraintAndOrientation) {
  FisheyeSettings s;
  // At first "NONE" returns false, and the constraint and orientation keys that follow leave
  // wanted false.
  EXPECT_FALSE(s.SetMode("NONE"));
  s.SetConstraint("1_2_3_4");
  s.SetOrientation(7);
  EXPECT_FALSE(s.wanted);
  // The orientation of 7 is not kept, while the constraint's last field goes into bottom.
  EXPECT_EQ(s.orientation, 0);
  EXPECT_EQ(s.constraint.bottom, 4);
  EXPECT_TRUE(s.SetMode("sideways"));
  EXPECT_FALSE(s.layout.has_value()) << "an unknown layout leaves it unset";
  // After the unknown name, "NONE" returns true and sets layout 0.
  EXPECT_TRUE(s.SetMode("NONE"));
  EXPECT_EQ(s.layout, 0);
  s.RequestCalibration();
  s.ShowCalibration(true);
  s.ShowCalibration(false);
  EXPECT_EQ(s.calibrateRequests, 1u);
  EXPECT_EQ(s.refreshRequests, 2u) << "showing the marks asks for a picture at full size; hiding does not";
}

TEST(FisheyeHandlerTest, WheelZoomsOnceTheControllerExistsAndSkipsRepeatedNotches) {
  ViewStateStore store;
  int wakes = 0;
  FisheyeHandler handler(&store, nullptr, [&] { ++wakes; });
  // Before any layout the handler takes no wheel, and OnWheel reports it unhandled.
  EXPECT_FALSE(handler.WantsWheel());
  EXPECT_FALSE(handler.OnWheel(120, 0));
  handler.Edit([](FisheyeSettings& f) { return f.SetMode("PTZ"); });
  ASSERT_TRUE(handler.WantsWheel());
  // Same direction at 0, 100, 200, 300 and 400 ms: an ignored notch does not
  // renew the 200 ms, so 0 and 300 count. Then the other way at once counts.
  for (uint32_t t : {1000u, 1100u, 1200u, 1300u, 1400u}) EXPECT_TRUE(handler.OnWheel(120, t));
  // The counted notches at 1000 and 1300 give the first view zoom 2.
  EXPECT_EQ(handler.Settings().steering.zoom[0], 2);
  // Reversing 10 ms later counts at once and takes one step back, though -240 is two notches'
  // worth.
  EXPECT_TRUE(handler.OnWheel(-240, 1410));
  EXPECT_EQ(handler.Settings().steering.zoom[0], 1);
  // The mode edit and the three counted notches make at least four wakes.
  EXPECT_GE(wakes, 4) << "every change wakes the render thread";
}

TEST(FisheyeHandlerTest, WheelZoomsThePtzViewPressedLast) {
  // Dewarped at 320x240 and drawn 1:1 from client (0, 0).
  ViewGeometry quad;
  // Picture and client are the same 320x240 rectangle, so client points are dewarped pixels.
  quad.client = quad.picture = {0, 0, 320, 240};
  quad.sourceWidth = quad.sourceHeight = 960;
  quad.viewWidth = 320;
  quad.viewHeight = 240;
  quad.fisheyeLayout = 7;
  quad.views[0] = {0, true, {0, 0, 160, 120}};
  quad.views[1] = {1, true, {160, 0, 320, 120}};
  quad.views[2] = {2, true, {0, 120, 160, 240}};
  quad.views[3] = {3, true, {160, 120, 320, 240}};
  quad.viewCount = 4;
  ViewGeometry panoPtz = quad;
  panoPtz.fisheyeLayout = 11;
  // In this layout view 0 is the panorama; with false in its second field it is never the view
  // zoomed.
  panoPtz.views[0] = {0, false, {0, 0, 320, 120}};
  panoPtz.views[1] = {1, true, {0, 120, 160, 240}};
  panoPtz.views[2] = {2, true, {160, 120, 320, 240}};
  panoPtz.viewCount = 3;
  using platform::ui::MouseButton;
  struct {
    const char* name;
    const ViewGeometry* geometry;
    std::optional<Point> press;  // none: the wheel before any press
    int zoomed;
  } const cases[] = {
      {"four views, no press", &quad, std::nullopt, 0},
      {"four views, lower right", &quad, Point{300, 200}, 3},
      {"four views, upper right", &quad, Point{200, 10}, 1},
      {"panorama over two, no press", &panoPtz, std::nullopt, 1},
      {"panorama over two, lower right", &panoPtz, Point{300, 200}, 2},
      {"panorama over two, the panorama", &panoPtz, Point{100, 50}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewStateStore store;
    FisheyeHandler handler(&store, nullptr, nullptr);
    // Each case starts from a fresh store and handler in the "4PTZ" layout, so no earlier press
    // carries over.
    handler.Edit([](FisheyeSettings& f) { return f.SetMode("4PTZ"); });
    store.PublishGeometry(*c.geometry);
    if (c.press) {
      const PointerEvent down{MouseButton::kLeft, 0, *c.press, 0};
      // A press picks the view the wheel zooms; without one the first view marked true is zoomed,
      // and a press on the panorama leaves that choice.
      ASSERT_TRUE(handler.OnPress(down));
      handler.OnRelease(down);
    }
    // One notch of 120 sets the chosen view's zoom to 1 and leaves every other at 0.
    ASSERT_TRUE(handler.OnWheel(120, 5000));
    const FisheyeSteering steering = handler.Settings().steering;
    for (int v = 0; v < FisheyeSteering::kViews; ++v) {
      EXPECT_EQ(steering.zoom[static_cast<size_t>(v)], v == c.zoomed ? 1 : 0) << "view " << v;
    }
  }
}

}  // namespace
}  // namespace velo
