// The SDL backend in a real X server: Xvfb started by the test, pixels read
// back from the X server itself (ffmpeg's x11grab), clicks sent through it
// (xdotool).

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/ui/desktop.h"
#include "platform/ui/menu.h"
#include "platform/ui/wheel_hook.h"
#include "platform/ui/window.h"
#include "tests/support/process.h"
#include "tests/support/xvfb.h"

namespace velo::platform::ui {
namespace {

constexpr Colour kBackground = Rgb(0, 160, 0);
constexpr Colour kChildBorder = Rgb(255, 0, 0);
constexpr Colour kChildFill = Rgb(0, 0, 255);
constexpr int kBorder = 4;

class PaintedWindow : public Window {
 public:
  PaintedWindow(Colour fill, Colour border, int borderWidth) : fill_(fill), border_(border), borderWidth_(borderWidth) {}
  ~PaintedWindow() override { Destroy(); }
  std::vector<std::pair<uint32_t, Point>> downs;
  std::vector<Point> ups;
  std::vector<int> wheels;
  std::vector<uint32_t> keys;
  int deactivations = 0;

 protected:
  void OnPaint(Surface& s) override {
    s.Clear(fill_);
    if (borderWidth_ > 0) {
      s.SetPen(Pen::Solid(border_, 2 * borderWidth_));
      s.SetBrush(Brush::Null());
      // Lines centred on the edges, each twice the border width: exactly
      // the border inside the client area.
      const int w = s.Width(), h = s.Height();
      s.Line({0, 0}, {w, 0});
      s.Line({w, 0}, {w, h});
      s.Line({w, h}, {0, h});
      s.Line({0, h}, {0, 0});
    }
  }
  void OnMouseDown(MouseButton b, uint32_t flags, Point p) override {
    if (b == MouseButton::kLeft) downs.push_back({flags, p});
  }
  void OnMouseUp(MouseButton, uint32_t, Point p) override { ups.push_back(p); }
  void OnMouseWheel(int delta, uint32_t, Point) override { wheels.push_back(delta); }
  void OnKeyDown(uint32_t key) override { keys.push_back(key); }
  void OnDeactivate() override { ++deactivations; }

 private:
  Colour fill_, border_;
  int borderWidth_;
};

bool RunBounded(const std::string& command) { return std::system(("timeout 20 " + command).c_str()) == 0; }

class SdlXvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(test::HaveProgram("ffmpeg")) << "ffmpeg is needed to read the X server's pixels";
    ASSERT_TRUE(test::HaveProgram("xdotool")) << "xdotool is needed to click through the X server";
    xvfb_ = std::make_unique<test::XvfbServer>(dir_.path());
    display_ = xvfb_->Display();
    ASSERT_FALSE(display_.empty()) << "could not start Xvfb";
    setenv("DISPLAY", display_.c_str(), 1);
    ASSERT_EQ(ChooseBackend(false), Backend::kSdl);
    ASSERT_TRUE(InitDesktop(Backend::kSdl));
  }
  void TearDown() override { ShutdownDesktop(); }

  // Pumps until the condition holds or the time runs out.
  template <typename Pred>
  bool PumpUntil(Pred done, uint32_t ms) {
    const uint32_t start = TickCount();
    while (!done()) {
      if (TickDiff(TickCount(), start) > ms) return false;
      PumpFor(10);
    }
    return true;
  }

  // The X server's screen as packed top-down BGR24 (1024x768).
  std::vector<uint8_t> GrabScreen() { return xvfb_->GrabScreen(dir_.path()); }

  static Colour At(const std::vector<uint8_t>& screen, Point p) {
    const uint8_t* px = screen.data() + (static_cast<size_t>(p.y) * 1024 + p.x) * 3;
    return Rgb(px[2], px[1], px[0]);
  }

  test::TempDir dir_{"velo-xvfb"};
  std::unique_ptr<test::XvfbServer> xvfb_;
  std::string display_;
};

TEST_F(SdlXvfbTest, WindowPixelsAndClicksGoThroughTheXServer) {
  PaintedWindow top(kBackground, 0, 0);
  PaintedWindow child(kChildFill, kChildBorder, kBorder);
  ASSERT_TRUE(top.Create(nullptr, {100, 80, 500, 380}, "velo test"));
  ASSERT_TRUE(child.Create(&top, {50, 40, 250, 190}));
  PumpFor(300);

  const Point origin = top.ClientToScreen({0, 0});
  const Point childOrigin = child.ClientToScreen({0, 0});
  ASSERT_EQ(childOrigin.x - origin.x, 50);
  const std::vector<uint8_t> screen = GrabScreen();
  ASSERT_EQ(screen.size(), 1024u * 768u * 3u);

  struct Probe {
    const char* what;
    Point screen;
    Colour colour;
  };
  const Probe probes[] = {
      {"parent background", {origin.x + 10, origin.y + 10}, kBackground},
      {"parent right of child", {origin.x + 300, origin.y + 100}, kBackground},
      {"child border top-left", {childOrigin.x, childOrigin.y}, kChildBorder},
      {"child border inner edge", {childOrigin.x + kBorder - 1, childOrigin.y + 50}, kChildBorder},
      {"child border right", {childOrigin.x + 199, childOrigin.y + 75}, kChildBorder},
      {"child border bottom", {childOrigin.x + 100, childOrigin.y + 149}, kChildBorder},
      {"child fill", {childOrigin.x + kBorder, childOrigin.y + 50}, kChildFill},
      {"child fill centre", {childOrigin.x + 100, childOrigin.y + 75}, kChildFill},
      {"below child", {childOrigin.x + 100, childOrigin.y + 150}, kBackground},
  };
  for (const Probe& p : probes) {
    EXPECT_EQ(At(screen, p.screen), p.colour) << p.what << " at " << p.screen.x << "," << p.screen.y;
  }

  // A real click through the X server reaches the child at its client point.
  const Point target{childOrigin.x + 30, childOrigin.y + 20};
  ASSERT_TRUE(RunBounded("env DISPLAY=" + display_ + " xdotool mousemove " + std::to_string(target.x) + " " +
                         std::to_string(target.y) + " click 1"));
  ASSERT_TRUE(PumpUntil([&] { return !child.downs.empty() && !child.ups.empty(); }, 5000));
  EXPECT_EQ(child.downs[0].second, (Point{30, 20}));
  EXPECT_TRUE(child.downs[0].first & kMkLButton);
  EXPECT_EQ(child.ups[0], (Point{30, 20}));
  EXPECT_TRUE(top.downs.empty());

  // A render thread's direct paint reaches the X server once the UI thread
  // pumps.
  constexpr Colour kPicture = Rgb(255, 255, 0);
  std::thread render([&] { child.PaintDirect([&](Surface& s) { s.FillRect({10, 10, 60, 40}, kPicture); }); });
  render.join();
  PumpFor(200);
  const std::vector<uint8_t> after = GrabScreen();
  ASSERT_EQ(after.size(), 1024u * 768u * 3u);
  EXPECT_EQ(At(after, {childOrigin.x + 30, childOrigin.y + 20}), kPicture);
  EXPECT_EQ(At(after, {childOrigin.x + 70, childOrigin.y + 20}), kChildFill);
  EXPECT_EQ(At(after, {origin.x + 10, origin.y + 10}), kBackground);
  EXPECT_EQ(top.Capture().Pixel(50 + 30, 40 + 20), kPicture);

  // Keys reach the focus window as virtual-key codes.
  child.SetFocus();
  ASSERT_TRUE(RunBounded("env DISPLAY=" + display_ + " xdotool key Escape a Left"));
  ASSERT_TRUE(PumpUntil([&] { return child.keys.size() >= 3; }, 5000));
  EXPECT_EQ(child.keys, (std::vector<uint32_t>{0x1B, 'A', 0x25}));
}

TEST_F(SdlXvfbTest, WheelAndPopupMenuThroughTheXServer) {
  PaintedWindow top(kBackground, 0, 0);
  PaintedWindow child(kChildFill, kChildBorder, kBorder);
  ASSERT_TRUE(top.Create(nullptr, {60, 60, 460, 360}, "velo menu test"));
  ASSERT_TRUE(child.Create(&top, {20, 20, 220, 170}));
  PumpFor(300);
  const Point childOrigin = child.ClientToScreen({0, 0});

  // Wheel up over the child: the hook sees it with the cursor position first,
  // then the child gets one notch.
  std::vector<std::pair<int, Point>> hooked;
  const int hook = RegisterWheelHook([&](int delta, Point screen) {
    hooked.push_back({delta, screen});
    return false;
  });
  const Point over{childOrigin.x + 40, childOrigin.y + 40};
  ASSERT_TRUE(RunBounded("env DISPLAY=" + display_ + " xdotool mousemove " + std::to_string(over.x) + " " +
                         std::to_string(over.y) + " click 4"));
  ASSERT_TRUE(PumpUntil([&] { return !child.wheels.empty(); }, 5000));
  UnregisterWheelHook(hook);
  EXPECT_EQ(child.wheels[0], kWheelDelta);
  ASSERT_FALSE(hooked.empty());
  EXPECT_EQ(hooked[0].first, kWheelDelta);
  EXPECT_EQ(hooked[0].second, over);

  // A popup menu at a screen point; the user clicks its second item (below
  // the separator). A later click on the main window dismisses the popup
  // should the first one miss, so the modal loop always ends.
  Menu menu;
  menu.AppendItem(32772, "Normal view");
  menu.AppendSeparator();
  menu.AppendItem(32776, "Fullscreen");
  menu.CheckItem(32776, true);
  const Point at = top.ClientToScreen({300, 40});
  const Point item{at.x + 40, at.y + 2 + 22 + 8 + 11};
  const Point elsewhere = top.ClientToScreen({10, 250});
  const std::string xdo = "DISPLAY=" + display_ + " xdotool ";
  test::ChildProcess clicker({"sh", "-c",
                              "sleep 1; " + xdo + "mousemove " + std::to_string(item.x) + " " + std::to_string(item.y) +
                                  " click 1; sleep 4; " + xdo + "mousemove " + std::to_string(elsewhere.x) + " " +
                                  std::to_string(elsewhere.y) + " click 1"},
                             dir_.path() / "xdotool.log");
  ASSERT_TRUE(clicker.Started());
  EXPECT_EQ(TrackPopupMenu(menu, at, &top), 32776u);
  EXPECT_TRUE(MenuWasShown());
  EXPECT_EQ(LastMenuPoint(), at);
}

// The X server's input focus moved from one window to another (as a window
// manager moves it when the user turns to another window): the first one
// loses the activation.
TEST_F(SdlXvfbTest, LosingTheInputFocusDeactivatesTheWindow) {
  PaintedWindow first(kBackground, 0, 0);
  PaintedWindow second(kChildFill, 0, 0);
  ASSERT_TRUE(first.Create(nullptr, {40, 40, 240, 190}, "velo focus first"));
  ASSERT_TRUE(second.Create(nullptr, {300, 40, 500, 190}, "velo focus second"));
  PumpFor(300);
  const std::string xdo = "env DISPLAY=" + display_ + " xdotool search --name ";
  ASSERT_TRUE(RunBounded(xdo + "'velo focus first' windowfocus --sync"));
  PumpFor(300);
  // Either may have had the focus before (and lost it since).
  const int firstBefore = first.deactivations;
  const int secondBefore = second.deactivations;
  ASSERT_TRUE(RunBounded(xdo + "'velo focus second' windowfocus --sync"));
  ASSERT_TRUE(PumpUntil([&] { return first.deactivations > firstBefore; }, 5000));
  PumpFor(200);
  EXPECT_EQ(first.deactivations, firstBefore + 1);
  EXPECT_EQ(second.deactivations, secondBefore);
}

}  // namespace
}  // namespace velo::platform::ui
