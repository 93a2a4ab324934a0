// Mouse steering as pure logic: events with their times over an 800 x 600
// picture at the window's origin, and the PTZ requests they become.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/view/ptz_recording_sender.h"
#include "view/ptz_steering.h"

namespace velo {
namespace {

using platform::ui::Point;
using platform::ui::Rect;

// The picture fills the window from its origin, so window points are picture points and the
// joystick's centre is {400, 300}.
constexpr Rect kPicture{0, 0, 800, 600};
// Mechanical requests end after the two speeds; fisheye ones append the queue target's stream and
// the region.
const std::string kPt = "/cgi-bin/com/ptz.cgi?continuouspantiltmove=";
const std::string kZoom = "/cgi-bin/com/ptz.cgi?continuouszoommove=";

class PtzSteeringTest : public testing::Test {
 protected:
  // Busy() then always returns false, so a request never counts as still running.
  void SetUp() override { sender_.finishAtOnce = true; }
  void Setup(int32_t mode, bool panTilt, bool zoom, bool centre = false, bool areaZoom = false) {
    steering_.SetMode(mode);
    steering_.SetPanTiltAllowed(panTilt);
    steering_.SetZoomEnabled(zoom);
    steering_.SetCentreAllowed(centre);
    steering_.SetAreaZoomAllowed(areaZoom);
  }
  // Holds the button at `at` from `start` for `ms`, with the timer every 20 ms.
  void Hold(Point at, uint32_t start, uint32_t ms) {
    steering_.ButtonDown(at, kPicture, start);
    // Ticks land at start, start + 20 and on up to start + ms, so Hold(…, 1000, 300) ticks last at
    // 1300, 300 ms after the press.
    for (uint32_t t = start; t <= start + ms; t += 20) steering_.Tick(kPicture, t);
  }
  std::vector<std::string> Sent() const { return sender_.Paths(); }

  test::RecordingSender sender_;
  PtzCommandQueue queue_{sender_, [] {
    PtzTarget target;
    target.stream = "s";
    return target;
  }};
  // Members are built in declaration order, so sender_ exists before queue_ is built from it, and
  // queue_ before steering_.
  PtzSteering steering_{queue_};
};

TEST_F(PtzSteeringTest, JoystickAfterALongPressWithItsDeadZoneAndStop) {
  Setup(kPtzMechanical, true, false);
  Hold({600, 300}, 1000, 300);
  steering_.ButtonUp({600, 300}, kPicture);
  EXPECT_TRUE(Sent().empty()) << "a press shorter than 333 ms steers nothing";
  EXPECT_EQ(steering_.Press(), PtzSteering::PressState::kReleased);

  // The tick at 2340 is 340 ms after the press, past 333 ms, so the joystick starts and sends (600
  // - 400) / 400 * 100 = 50 pan and 0 tilt.
  Hold({600, 300}, 2000, 400);
  EXPECT_EQ(steering_.Drag(), PtzSteering::DragMode::kJoystick);
  EXPECT_EQ(steering_.Mark(kPicture), (PtzMark{PtzMark::Kind::kJoystick, {400, 300}, {600, 300}}));
  steering_.Move({405, 100});  // 5 pixels right of the centre: no pan
  // Tilt is (300 - 100) / 300 * 100 = 66.7, sent as 66 and positive for a point above the centre.
  steering_.Tick(kPicture, 2420);
  steering_.Move({900, 700});  // beyond the picture: the queue clamps
  // Unclamped this would be 125 pan and -133 tilt.
  steering_.Tick(kPicture, 2440);
  // Release sends the stop 0,0 and leaves joystick mode.
  steering_.ButtonUp({900, 700}, kPicture);
  EXPECT_EQ(Sent(), (std::vector<std::string>{kPt + "50,0", kPt + "0,66", kPt + "100,-100", kPt + "0,0"}));
  EXPECT_EQ(steering_.Drag(), PtzSteering::DragMode::kNormal);
  EXPECT_EQ(steering_.Mark(kPicture).kind, PtzMark::Kind::kNone);
}

TEST_F(PtzSteeringTest, WheelZoomsTheViewUnderThePointerAndStopsAfterHalfASecond) {
  Setup(kPtzFisheye4, true, true);
  steering_.Move({700, 500});  // lower right: view 4
  // Three notches 100 ms apart: the first starts the zoom, and the stop is timed from the last.
  steering_.Wheel(1, kPicture, 0);
  steering_.Wheel(1, kPicture, 100);
  steering_.Wheel(1, kPicture, 200);
  // 650 is 450 ms after the last notch, still inside the half second.
  steering_.Tick(kPicture, 650);
  EXPECT_EQ(Sent(), (std::vector<std::string>{kZoom + "70&stream=s&region=4"})) << "one speed while it turns";
  // 700 is 500 ms after the notch at 200, so the zoom stops.
  steering_.Tick(kPicture, 700);
  EXPECT_EQ(Sent().back(), kZoom + "0&stream=s&region=4");

  steering_.Wheel(-1, kPicture, 1000);
  steering_.Move({100, 100});  // upper left: view 1; view 4 stops first
  // Changing view sends the old view's stop before the new view's speed, five requests in all.
  steering_.Wheel(-1, kPicture, 1100);
  const std::vector<std::string> sent = Sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[2], kZoom + "-70&stream=s&region=4");
  EXPECT_EQ(sent[3], kZoom + "0&stream=s&region=4");
  EXPECT_EQ(sent[4], kZoom + "-70&stream=s&region=1");
}

TEST_F(PtzSteeringTest, ThePanoramaOfThePanoramaLayoutTakesNoCommand) {
  Setup(kPtzFisheyePanorama, true, true);
  // In the upper half, the panorama itself, neither the wheel nor a 600 ms hold sends anything.
  steering_.Move({100, 100});
  steering_.Wheel(1, kPicture, 0);
  Hold({100, 100}, 100, 600);
  steering_.ButtonUp({100, 100}, kPicture);
  EXPECT_TRUE(Sent().empty());
  // The lower halves are views 2 and 3, their centres in the lower quarters.
  Hold({500, 450}, 2000, 400);
  steering_.ButtonUp({500, 450}, kPicture);
  // {500, 450} is 100 pixels left of view 3's centre {600, 450} in a 400-pixel-wide half: -100 /
  // 200 * 100 = -50, at the centre's height so no tilt.
  EXPECT_EQ(Sent(), (std::vector<std::string>{kPt + "-50,0&stream=s&region=3", kPt + "0,0&stream=s&region=3"}));
}

TEST_F(PtzSteeringTest, CentreModeClicksCentreAndBoxesZoom) {
  Setup(kPtzMechanical, true, true, true, true);
  ASSERT_TRUE(steering_.Command(PtzSteering::kCommandCentreMode));
  struct Case {
    const char* name;
    Point from;
    Point to;
    std::string expected;
  };
  // Centre and area-zoom requests carry the picture's size and the stream.
  const std::string size = "&imageheight=600&imagewidth=800&stream=s";
  const Case cases[] = {
      {"a 4-pixel drag is a click", {100, 100}, {104, 103}, "/cgi-bin/com/ptz.cgi?center=104,103" + size},
      {"a box to the right zooms in", {100, 100}, {300, 200}, "/cgi-bin/com/ptz.cgi?areazoom=200,150,400" + size},
      {"a box to the left zooms out", {300, 100}, {100, 200}, "/cgi-bin/com/ptz.cgi?areazoom=200,150,75" + size},
      {"upwards the same", {100, 200}, {300, 100}, "/cgi-bin/com/ptz.cgi?areazoom=200,150,400" + size},
  };
  uint32_t t = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steering_.ButtonDown(c.from, kPicture, t += 1000);
    steering_.Move(c.to);
    steering_.Tick(kPicture, t + 500);  // no joystick in centre mode
    // Either nothing was sent yet or the last request is not a pan-tilt speed.
    ASSERT_FALSE(Sent().size() > 0 && Sent().back().find("pantilt") != std::string::npos);
    steering_.ButtonUp(c.to, kPicture);
    EXPECT_EQ(Sent().back(), c.expected);
  }
}

TEST_F(PtzSteeringTest, MenusFollowTheModeAndItsSwitches) {
  struct Case {
    int32_t mode;
    bool panTilt;
    bool centre;
    std::vector<uint32_t> before;
    uint32_t command;
    std::vector<uint32_t> after;
    bool checkedAfter;
  };
  const Case cases[] = {
      {kPtzMechanical, true, true, {32785}, 32785, {32787}, false},
      {kPtzMechanical, true, false, {}, 32785, {}, false},
      {kPtzFisheye, true, false, {32769}, 32769, {32769}, false},
      {kPtzElectronic, false, true, {}, 32769, {}, false},
      {kPtzNone, true, true, {}, 32769, {}, false},
  };
  // Each case builds its own sender, queue and steering, so no earlier case's mode or switches
  // carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    test::RecordingSender sender;
    PtzCommandQueue queue(sender);
    PtzSteering steering(queue);
    steering.SetMode(c.mode);
    steering.SetPanTiltAllowed(c.panTilt);
    steering.SetCentreAllowed(c.centre);
    const auto ids = [&] {
      std::vector<platform::ui::MenuItem> items;
      steering.AddMenuItems(items);
      std::vector<uint32_t> out;
      for (const auto& item : items) out.push_back(item.id);
      return out;
    };
    EXPECT_EQ(ids(), c.before);
    // In the first case the command replaces the one item with another; in the fisheye case the
    // same item stays.
    steering.Command(c.command);
    EXPECT_EQ(ids(), c.after);
    std::vector<platform::ui::MenuItem> items;
    steering.AddMenuItems(items);
    // Only checked when a menu is left; every case expects the first item unchecked afterwards.
    if (!items.empty()) {
      EXPECT_EQ(items[0].checked, c.checkedAfter);
    }
  }
}

}  // namespace
}  // namespace velo
