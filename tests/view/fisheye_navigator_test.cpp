// Steering a dewarped fisheye view with the mouse: when steering starts, the
// step each 30 ms tick takes, the delayed click that centres the view, the
// turned circle's drag and the panorama's vertical move.

#include "view/fisheye_navigator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/fisheye_handler.h"
#include "view/view_state_store.h"

namespace velo {
namespace {

using platform::ui::Point;
using platform::ui::Rect;
using Kind = FisheyeNavigator::Kind;

const Rect kView{0, 0, 400, 300};  // centre (200, 150)

FisheyeNavigator::Target PtzTarget(int tilt = 0) { return {Kind::kPtz, 0, kView, tilt, {10, 20}}; }

TEST(FisheyeNavigatorTest, PtzStepFollowsThePushFromTheCentre) {
  struct Case {
    const char* what;
    Point pointer;
    bool inverted;
    int pan;
    int tilt;
  };
  const Case cases[] = {
      {"in the middle nothing moves", {200, 150}, false, 0, 0},
      {"inside the 8-pixel dead zone", {207, 143}, false, 0, 0},
      {"right edge: full push right", {400, 150}, false, 10, 0},
      {"left half way", {100, 150}, false, -5, 0},
      {"top edge: tilt up", {200, 0}, false, 0, 10},
      {"top edge with an inverted tilt: down", {200, 0}, true, 0, -10},
      {"bottom-right corner", {400, 300}, false, 10, -10},
  };
  for (const Case& c : cases) {
    const FisheyeNavigator::Step step = FisheyeNavigator::PtzStep(kView, c.pointer, c.inverted);
    EXPECT_EQ(step.pan, c.pan) << c.what;
    EXPECT_EQ(step.tilt, c.tilt) << c.what;
  }
}

TEST(FisheyeNavigatorTest, SteeringStartsAfterTimeOrMovementAndStepsEvery30Ms) {
  // Held still for 400 ms: no steering.
  FisheyeNavigator still;
  still.Press(PtzTarget(), {400, 150}, 1000);
  for (uint32_t t = 1000; t <= 1400; t += 20) EXPECT_TRUE(still.Tick(t).Empty()) << t;
  EXPECT_FALSE(still.Steering());
  // Still after 500 ms: steering, then a step once more than 30 ms added up.
  for (uint32_t t = 1420; t <= 1520; t += 20) still.Tick(t);
  EXPECT_TRUE(still.Steering());
  int pan = 0;
  for (uint32_t t = 1540; t <= 1940; t += 20) pan += still.Tick(t).pan;
  // 400 ms of 20 ms ticks: a step every second tick, 10 degrees each.
  EXPECT_EQ(pan, 100);

  // Moved 10 pixels within 100 ms: steering at once.
  FisheyeNavigator moved;
  moved.Press(PtzTarget(), {200, 150}, 1000);
  moved.Move({210, 150});
  moved.Tick(1100);
  EXPECT_TRUE(moved.Steering());
  // The indicator: from the view's centre to the pointer, kept in the view.
  moved.Move({900, 150});
  EXPECT_EQ(moved.Mark().kind, PtzMark::Kind::kJoystick);
  EXPECT_EQ(moved.Mark().from, (Point{200, 150}));
  EXPECT_EQ(moved.Mark().to, (Point{399, 150}));
  // A release ends steering without a click.
  moved.Release();
  EXPECT_FALSE(moved.Steering());
  EXPECT_EQ(moved.Mark().kind, PtzMark::Kind::kNone);
  EXPECT_FALSE(moved.Tick(1600).centre.has_value());
}

TEST(FisheyeNavigatorTest, ShortClickCentresAfter332Ms) {
  FisheyeNavigator navigator;
  navigator.Press(PtzTarget(), {50, 60}, 1000);
  navigator.Release();
  EXPECT_FALSE(navigator.Tick(1300).centre.has_value());
  const FisheyeNavigator::Step step = navigator.Tick(1340);
  ASSERT_TRUE(step.centre.has_value());
  EXPECT_EQ(*step.centre, (Point{10, 20}));
  EXPECT_FALSE(navigator.Tick(1400).centre.has_value()) << "once";
  // The right button cancels a click too.
  navigator.Press(PtzTarget(), {50, 60}, 2000);
  navigator.Cancel();
  EXPECT_TRUE(navigator.Tick(2400).Empty());
}

TEST(FisheyeNavigatorTest, TheCircleTurnsWithTheDragAndThePanoramaMovesVertically) {
  FisheyeNavigator circle;
  circle.Press({Kind::kCircle, 0, kView, 0, {}}, {300, 150}, 1000);
  EXPECT_EQ(circle.Move({100, 150}).angle, 90) << "half a view width to the left: a quarter turn";
  EXPECT_EQ(circle.Move({300, 150}).angle, -90);
  circle.Release();
  EXPECT_FALSE(circle.Tick(1500).centre.has_value()) << "no click action";
  EXPECT_EQ(circle.Move({0, 150}).angle, 0) << "not held";

  // The band's top edge pushes 50: 5 degrees a step, up is negative.
  EXPECT_EQ(FisheyeNavigator::PanoramaStep(kView, {200, 0}).vertical, -5);
  EXPECT_EQ(FisheyeNavigator::PanoramaStep(kView, {200, 300}).vertical, 5);
  EXPECT_EQ(FisheyeNavigator::PanoramaStep(kView, {200, 147}).vertical, 0) << "4-pixel dead zone";
  FisheyeNavigator panorama;
  panorama.Press({Kind::kPanorama, 0, kView, 0, {}}, {200, 150}, 1000);
  panorama.Release();
  EXPECT_FALSE(panorama.Tick(1500).centre.has_value()) << "a click does nothing";
}

// Held on a PTZ view's right edge, a view steps 9 degrees of pan at each
// step; with 16 ms ticks that is every second tick when steps are 30 ms
// apart, every third when they are 33 ms apart (the library's second
// generation, as the frame drawn last says).
TEST(FisheyeHandlerTest, SteeringStepsFollowTheLibraryGeneration) {
  struct Case {
    int generation;
    int pan;  // after 480 ms of steering
  };
  for (const Case& c : {Case{1, 15 * 9}, Case{2, 10 * 9}, Case{0, 15 * 9}}) {
    SCOPED_TRACE(c.generation);
    ViewStateStore store;
    FisheyeHandler handler(&store, nullptr, nullptr);
    handler.Edit([](FisheyeSettings& s) { return s.SetMode("PTZ"); });
    ViewGeometry geometry;
    geometry.picture = kView;
    geometry.sourceWidth = geometry.viewWidth = kView.Width();
    geometry.sourceHeight = geometry.viewHeight = kView.Height();
    geometry.fisheyeLayout = 1;
    geometry.fisheyeGeneration = c.generation;
    geometry.viewCount = 1;
    geometry.views[0].ptz = true;
    geometry.views[0].rect = kView;
    store.PublishGeometry(geometry);
    ASSERT_TRUE(handler.OnPress({platform::ui::MouseButton::kLeft, platform::ui::kMkLButton, {399, 150}, 1000}));
    handler.Tick(1501);  // steering starts
    for (uint32_t t = 1517; t <= 1981; t += 16) handler.Tick(t);
    EXPECT_EQ(store.Read().fisheye.steering.pan[0], c.pan);
  }
}

// The context menu's quality choices: marked as chosen, without the moving
// quality for the turned circle, and nothing without a dewarped picture.
TEST(FisheyeHandlerTest, QualityMenuFollowsTheLayoutAndTheChoice) {
  ViewStateStore store;
  FisheyeHandler handler(&store, nullptr, nullptr);
  const auto menu = [&] {
    std::vector<platform::ui::MenuItem> items;
    handler.ContextMenu({32776, "Fullscreen"}, items);
    std::string text;
    for (const auto& item : items) {
      text += item.separator ? std::string("-") : std::to_string(item.id) + (item.checked ? "*" : "");
      text += ' ';
    }
    return text;
  };
  handler.Edit([](FisheyeSettings& s) { return s.SetMode("PTZ"); });
  EXPECT_EQ(menu(), "") << "no dewarped picture yet";
  ViewGeometry geometry;
  geometry.picture = {0, 0, 100, 100};
  geometry.sourceWidth = geometry.sourceHeight = 100;
  geometry.viewWidth = geometry.viewHeight = 100;
  geometry.fisheyeLayout = 1;
  store.PublishGeometry(geometry);
  EXPECT_EQ(menu(), "32791 32790* 32789 - 32792 32793 32794* - 32776 ");
  EXPECT_TRUE(handler.OnCommand(FisheyeHandler::kCommandMovingHigh));
  EXPECT_TRUE(handler.OnCommand(FisheyeHandler::kCommandImageNormal));
  EXPECT_EQ(menu(), "32791 32790 32789* - 32792 32793* 32794 - 32776 ");
  EXPECT_EQ(store.Read().fisheye.movingQuality, 0);
  EXPECT_EQ(store.Read().fisheye.imageQuality, 0);
  geometry.fisheyeLayout = 6;
  store.PublishGeometry(geometry);
  EXPECT_EQ(menu(), "32792 32793* 32794 - 32776 ");
  EXPECT_FALSE(handler.OnCommand(32776)) << "the window's own";
}

}  // namespace
}  // namespace velo
