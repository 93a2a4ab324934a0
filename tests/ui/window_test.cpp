/*
 * Tests the headless UI toolkit through a three-level window tree: pixel composition and clipping,
 * top-level stacking, mouse, key, wheel and cursor routing, full screen, timers, cross-thread
 * posting, direct painting, destruction and coordinate conversion, plus popup menus.
 * RecordingWindow is the only window class; it paints a background and optional border and appends
 * each callback it receives to public vectors, which the tests read back. WindowTreeTest builds
 * the tree on the headless desktop in SetUp and pumps once so the first paints are done before any
 * pixel is read. The tests read the recorded vectors right after each Inject call with no pump in
 * between, while timers, posted work and repaints are driven by PumpOnce, PumpFor and PumpUntil on
 * the test thread.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/ui/cursor.h"
#include "platform/ui/desktop.h"
#include "platform/ui/menu.h"
#include "platform/ui/wheel_hook.h"
#include "platform/ui/window.h"

namespace velo::platform::ui {
namespace {

constexpr Colour kBlue = Rgb(0, 0, 200);
constexpr Colour kRed = Rgb(200, 0, 0);
constexpr Colour kGreen = Rgb(0, 200, 0);
constexpr Colour kWhite = Rgb(255, 255, 255);

// One recorded mouse callback; kind is "down", "up", "dblclick" or "move", and moves carry kLeft
// because OnMouseMove is given no button.
struct MouseEvent {
  std::string kind;
  MouseButton button;
  uint32_t flags;
  Point point;
};

// A window that paints a background and a border and records what it gets.
class RecordingWindow : public Window {
 public:
  // A border width of 0 draws no border, so the border colour only matters when a width is given.
  RecordingWindow(Colour background, Colour border = kWhite, int borderWidth = 0)
      : background_(background), border_(border), borderWidth_(borderWidth) {}
  // Destroying here runs OnDestroy while the recording members still exist; fixture members are
  // destroyed grandchild, child, then top.
  ~RecordingWindow() override { Destroy(); }

  std::vector<MouseEvent> mouse;
  std::vector<uint32_t> timers;
  std::vector<uint32_t> commands;
  std::vector<uint32_t> keys;
  std::vector<std::pair<int, Point>> wheels;
  std::vector<Point> contextMenus;
  std::vector<Size> sizes;
  int deactivations = 0;
  int paints = 0;
  int creates = 0;
  // Not owned; OnDestroy appends name only while this is non-null.
  std::vector<std::string>* destroyLog = nullptr;
  std::string name;
  bool setsCursor = false;
  std::vector<uint32_t> previewTakes;  // the keys OnPreviewKey takes
  // The keys OnPreviewKey actually took, in arrival order.
  std::vector<uint32_t> previewed;
  // Runs after the id is recorded, so a test can act from inside a timer handler, such as killing
  // another window's timer.
  std::function<void(uint32_t)> onTimer;

 protected:
  void OnCreate() override { ++creates; }
  void OnDestroy() override {
    if (destroyLog) destroyLog->push_back(name);
  }
  void OnSize(int w, int h) override { sizes.push_back({w, h}); }
  void OnPaint(Surface& client) override {
    ++paints;
    client.Clear(background_);
    if (borderWidth_ > 0) {
      client.SetPen(Pen::Solid(border_, borderWidth_));
      client.SetBrush(Brush::Null());
      // The pen is inset by width/2 at the top-left and (width-1)/2 at the bottom-right; for width
      // 2 on the 100x80 child this asks for {1, 1, 100, 80}, and the tests expect child pixels
      // (0,0) and (99,79) to come out in the border colour.
      client.Rectangle({borderWidth_ / 2, borderWidth_ / 2, client.Width() - (borderWidth_ - 1) / 2,
                        client.Height() - (borderWidth_ - 1) / 2});
    }
  }
  void OnTimer(uint32_t id) override {
    timers.push_back(id);
    if (onTimer) onTimer(id);
  }
  void OnCommand(uint32_t id) override { commands.push_back(id); }
  void OnKeyDown(uint32_t key) override { keys.push_back(key); }
  bool OnPreviewKey(uint32_t key) override {
    // Only keys listed in previewTakes are taken; returning false lets the key go on to the focus
    // window.
    if (std::find(previewTakes.begin(), previewTakes.end(), key) == previewTakes.end()) return false;
    previewed.push_back(key);
    return true;
  }
  void OnMouseDown(MouseButton b, uint32_t f, Point p) override { mouse.push_back({"down", b, f, p}); }
  void OnMouseUp(MouseButton b, uint32_t f, Point p) override { mouse.push_back({"up", b, f, p}); }
  void OnDoubleClick(MouseButton b, uint32_t f, Point p) override { mouse.push_back({"dblclick", b, f, p}); }
  void OnMouseMove(uint32_t f, Point p) override { mouse.push_back({"move", MouseButton::kLeft, f, p}); }
  // Records the screen point, not a client point, so wheel tests compare against screen
  // coordinates.
  void OnMouseWheel(int delta, uint32_t, Point screen) override { wheels.push_back({delta, screen}); }
  void OnContextMenu(Point screen) override { contextMenus.push_back(screen); }
  void OnDeactivate() override { ++deactivations; }
  // Returning false leaves the choice to the toolkit, which the cursor test expects to be the
  // arrow.
  bool OnSetCursor() override {
    if (setsCursor) SetCursor(CursorKind::kHand);
    return setsCursor;
  }

 private:
  Colour background_;
  Colour border_;
  int borderWidth_;
};

// Pumps until the condition holds or two seconds pass.
template <typename Pred>
bool PumpUntil(Pred done) {
  const uint32_t start = TickCount();
  while (!done()) {
    // The 2000 ms budget is measured with TickDiff; PumpFor(5) pumps in short slices so the
    // predicate is checked again every few milliseconds.
    if (TickDiff(TickCount(), start) > 2000) return false;
    PumpFor(5);
  }
  return true;
}

class WindowTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before any window is made if the headless desktop cannot
    // start.
    ASSERT_TRUE(InitDesktop(Backend::kHeadless));
    // Top-level at screen (300, 200), 200x150; a child with a 2 px green
    // border at (20, 20)-(120, 100); a grandchild at (10, 10)-(40, 40) in it.
    ASSERT_TRUE(top.Create(nullptr, {300, 200, 500, 350}, "top"));
    // A child's rect is in its parent's client coordinates, so this child sits at screen (320,
    // 220).
    ASSERT_TRUE(child.Create(&top, {20, 20, 120, 100}));
    ASSERT_TRUE(grandchild.Create(&child, {10, 10, 40, 40}));
    // Runs the initial paints so Capture sees drawn pixels.
    PumpOnce();
  }
  RecordingWindow top{kBlue};
  RecordingWindow child{kRed, kGreen, 2};
  RecordingWindow grandchild{kWhite};
};

TEST_F(WindowTreeTest, ChildrenAreComposedOverParentsAndClipped) {
  Surface shot = top.Capture();
  ASSERT_EQ(shot.Width(), 200);
  ASSERT_EQ(shot.Height(), 150);
  EXPECT_EQ(shot.Pixel(5, 5), kBlue);
  EXPECT_EQ(shot.Pixel(20, 20), kGreen);    // child's border
  EXPECT_EQ(shot.Pixel(21, 50), kGreen);
  EXPECT_EQ(shot.Pixel(22, 22), kRed);      // inside the border
  EXPECT_EQ(shot.Pixel(119, 99), kGreen);
  // Rects are right/bottom exclusive: (120, 100) is one past the child, so it shows the parent.
  EXPECT_EQ(shot.Pixel(120, 100), kBlue);
  EXPECT_EQ(shot.Pixel(35, 35), kWhite);    // grandchild at 20+10+5
  // A child's own capture includes its children: the grandchild sits at (10, 10) in it.
  EXPECT_EQ(child.Capture().Pixel(15, 15), kWhite);

  // A grandchild reaching past its parent is cut at the parent's edge.
  grandchild.Move({80, 60, 200, 200});
  // The move needs a pump before the new layout is painted.
  PumpOnce();
  shot = top.Capture();
  // The grandchild is now at top (100, 80); (110, 90) is inside both it and the child, while (125,
  // 90) lies past the child's right edge at 120, so it is clipped to blue.
  EXPECT_EQ(shot.Pixel(110, 90), kWhite);
  EXPECT_EQ(shot.Pixel(125, 90), kBlue);

  // Hiding the child shows the parent's own pixels beneath it.
  child.Show(false);
  PumpOnce();
  EXPECT_EQ(top.Capture().Pixel(50, 50), kBlue);
  child.Show(true);
  // The size stays 100x80, and the test still expects OnSize to report it.
  child.Move({100, 50, 200, 130});
  PumpOnce();
  shot = top.Capture();
  EXPECT_EQ(shot.Pixel(50, 50), kBlue);
  EXPECT_EQ(shot.Pixel(102, 52), kRed);
  EXPECT_EQ(child.sizes.back(), (Size{100, 80}));
}

TEST_F(WindowTreeTest, TopLevelOrderKeepsTheTopmostBandAbove) {
  // Three top-level windows over the same screen point, created a, b, c.
  enum Op { kRaise, kTopmost, kNotTopmost, kCreateD };
  struct {
    const char* name;
    std::vector<std::pair<Op, int>> ops;  // on window 0 a, 1 b, 2 c, 3 d
    int shown;                            // the window seen at the point
  } const cases[] = {
      {"the last created is on top", {}, 2},
      {"raised to the top", {{kRaise, 0}}, 0},
      {"topmost stays above a raised ordinary window", {{kTopmost, 0}, {kRaise, 2}}, 0},
      {"a new window opens below the topmost band", {{kTopmost, 1}, {kCreateD, 3}}, 1},
      {"the newest topmost window is on top of its band", {{kTopmost, 0}, {kTopmost, 1}}, 1},
      {"leaving the band goes to the top of the ordinary windows", {{kTopmost, 0}, {kNotTopmost, 0}}, 0},
      {"leaving the band goes below the windows still in it", {{kTopmost, 0}, {kTopmost, 1}, {kNotTopmost, 1}}, 0},
  };
  // Distinct shades, so the pixel read at the point identifies which window is on top.
  const Colour colours[] = {Rgb(10, 0, 0), Rgb(20, 0, 0), Rgb(30, 0, 0), Rgb(40, 0, 0)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::unique_ptr<RecordingWindow>> windows;
    // Window 3 (d) is constructed but only created by a kCreateD op.
    for (int i = 0; i < 4; ++i) windows.push_back(std::make_unique<RecordingWindow>(colours[i]));
    // All three share a rect that covers the probe point (650, 550).
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(windows[static_cast<size_t>(i)]->Create(nullptr, {600, 500, 700, 600}));
    for (const auto& [op, index] : c.ops) {
      RecordingWindow& w = *windows[static_cast<size_t>(index)];
      switch (op) {
        case kRaise: w.BringToTop(); break;
        case kTopmost: w.SetTopmost(true); break;
        case kNotTopmost: w.SetTopmost(false); break;
        // Creating d after the earlier ops checks where a new window lands relative to the topmost
        // band.
        case kCreateD: ASSERT_TRUE(w.Create(nullptr, {600, 500, 700, 600})); break;
      }
    }
    PumpOnce();
    // Hit testing and the composed desktop must agree on the same window.
    EXPECT_EQ(TopLevelAt({650, 550}), windows[static_cast<size_t>(c.shown)].get());
    EXPECT_EQ(CaptureDesktop().Pixel(650, 550), colours[c.shown]);
  }
}

TEST_F(WindowTreeTest, InputGoesToDeepestChildOrCaptureWindow) {
  // The point is in top's client coordinates; the grandchild is at top (30, 30), so it receives
  // (5, 5), and a down adds kMkLButton to the given flags.
  InjectMouse(top, MouseAction::kDown, {35, 35}, kMkShift);
  ASSERT_EQ(grandchild.mouse.size(), 1u);
  EXPECT_EQ(grandchild.mouse[0].kind, "down");
  EXPECT_EQ(grandchild.mouse[0].point, (Point{5, 5}));
  EXPECT_EQ(grandchild.mouse[0].flags, kMkShift | kMkLButton);

  // (25, 25) is inside the child but before the grandchild's 30..60 span, so the child gets (5,
  // 5).
  InjectMouse(top, MouseAction::kUp, {25, 25}, 0);
  ASSERT_EQ(child.mouse.size(), 1u);
  EXPECT_EQ(child.mouse[0].kind, "up");
  EXPECT_EQ(child.mouse[0].point, (Point{5, 5}));

  // (150, 120) lies outside the child's 20..120 by 20..100 rect, so top gets it.
  InjectMouse(top, MouseAction::kDoubleClick, {150, 120}, 0);
  ASSERT_EQ(top.mouse.size(), 1u);
  EXPECT_EQ(top.mouse[0].kind, "dblclick");

  // A hidden child takes no input.
  grandchild.Show(false);
  // With the grandchild hidden, the same point falls to the child at (35-20, 35-20).
  InjectMouse(top, MouseAction::kDown, {35, 35}, 0);
  EXPECT_EQ(grandchild.mouse.size(), 1u);
  EXPECT_EQ(child.mouse.back().point, (Point{15, 15}));
  grandchild.Show(true);

  // The capture window gets everything, in its own client coordinates.
  child.SetCapture();
  EXPECT_TRUE(child.HasCapture());
  // (190, 140) is outside the child, yet under capture it gets (190-20, 140-20) = (170, 120).
  InjectMouse(top, MouseAction::kMove, {190, 140}, kMkLButton);
  EXPECT_EQ(child.mouse.back().kind, "move");
  EXPECT_EQ(child.mouse.back().point, (Point{170, 120}));
  EXPECT_EQ(child.mouse.back().flags, kMkLButton);
  Window::ReleaseCapture();
  EXPECT_FALSE(child.HasCapture());
  InjectMouse(top, MouseAction::kMove, {190, 140}, 0);
  EXPECT_EQ(top.mouse.back().kind, "move");

  // Right click: down, up, then the context menu at the screen point.
  InjectMouse(top, MouseAction::kRightDown, {35, 35}, 0);
  InjectMouse(top, MouseAction::kRightUp, {35, 35}, 0);
  EXPECT_EQ(grandchild.mouse.back().kind, "up");
  EXPECT_EQ(grandchild.mouse.back().button, MouseButton::kRight);
  ASSERT_EQ(grandchild.contextMenus.size(), 1u);
  EXPECT_EQ(grandchild.contextMenus[0], (Point{335, 235}));

  // Keys go to the focus window of this tree.
  InjectKey(top, 'A');
  EXPECT_EQ(top.keys, std::vector<uint32_t>{'A'});
  child.SetFocus();
  EXPECT_TRUE(child.HasFocus());
  InjectKey(top, 0x1B);
  EXPECT_EQ(child.keys, std::vector<uint32_t>{0x1B});

  // The activation is the top-level window's, whichever window of it is named.
  InjectActivationLost(grandchild);
  EXPECT_EQ(top.deactivations, 1);
  EXPECT_EQ(child.deactivations + grandchild.deactivations, 0);
}

// A top-level window's own keys (a viewer's F11, `q`) are taken before the
// focus window sees them; the others still reach the focus window.
TEST_F(WindowTreeTest, TheTopLevelWindowTakesItsKeysBeforeTheFocusWindow) {
  child.SetFocus();
  top.previewTakes = {0x7A, 'Q'};
  // Injected at the grandchild, the keys still pass top's preview first, and untaken keys go to
  // the focus window, the child.
  for (const uint32_t key : {uint32_t{'Q'}, uint32_t{'A'}, uint32_t{0x7A}}) InjectKey(grandchild, key);
  EXPECT_EQ(top.previewed, (std::vector<uint32_t>{'Q', 0x7A}));
  EXPECT_EQ(child.keys, std::vector<uint32_t>{'A'});
  EXPECT_TRUE(top.keys.empty());
}

// Full screen covers the desktop and returns to the window's old place;
// either way the window hears its new size.
TEST_F(WindowTreeTest, FullScreenCoversTheDesktopAndReturns) {
  const Rect before = top.WindowRect();
  // Cleared so only the full-screen round trip's sizes are compared.
  top.sizes.clear();
  top.SetFullScreen(true);
  EXPECT_TRUE(top.IsFullScreen());
  EXPECT_EQ(top.WindowRect(), DesktopRect());
  top.SetFullScreen(false);
  EXPECT_FALSE(top.IsFullScreen());
  EXPECT_EQ(top.WindowRect(), before);
  // Expects two OnSize calls: the desktop size on entry, then the original 200x150 on return.
  EXPECT_EQ(top.sizes, (std::vector<Size>{{DesktopRect().Width(), DesktopRect().Height()}, {200, 150}}));
  // A child is never full screen.
  child.SetFullScreen(true);
  EXPECT_FALSE(child.IsFullScreen());
}

TEST_F(WindowTreeTest, CursorFollowsSetCursorHandler) {
  // An arrow after the move shows that an unhandled OnSetCursor replaces the cross rather than
  // keeping it.
  SetCursor(CursorKind::kCross);
  InjectMouse(top, MouseAction::kMove, {5, 5}, 0);
  EXPECT_EQ(CurrentCursor(), CursorKind::kArrow);  // unhandled: the arrow
  child.setsCursor = true;
  // (25, 75) is in the child but not the grandchild, so the child's handler picks the hand.
  InjectMouse(top, MouseAction::kMove, {25, 75}, 0);
  EXPECT_EQ(CurrentCursor(), CursorKind::kHand);

  EXPECT_TRUE(CursorVisible());
  // ShowCursor returns a counter starting at 0: each false subtracts one, each true adds one, and
  // the cursor is visible only when the count is 0 or more.
  EXPECT_EQ(ShowCursor(false), -1);
  EXPECT_FALSE(CursorVisible());
  EXPECT_EQ(ShowCursor(false), -2);
  EXPECT_EQ(ShowCursor(true), -1);
  EXPECT_EQ(ShowCursor(true), 0);
  EXPECT_TRUE(CursorVisible());
}

TEST_F(WindowTreeTest, WheelGoesThroughHooksFirst) {
  std::vector<std::pair<int, Point>> hooked;
  bool swallow = false;
  // A hook gets the delta and the screen point; returning true keeps the event from the window.
  const int handle = RegisterWheelHook([&](int delta, Point screen) {
    hooked.push_back({delta, screen});
    return swallow;
  });
  ASSERT_GT(handle, 0);
  // The hook expects 240 at screen (300+25, 200+75); the child receives it because (25, 75) is
  // inside the child.
  InjectWheel(top, 2 * kWheelDelta, {25, 75});
  ASSERT_EQ(hooked.size(), 1u);
  EXPECT_EQ(hooked[0].first, 240);
  EXPECT_EQ(hooked[0].second, (Point{325, 275}));
  ASSERT_EQ(child.wheels.size(), 1u);
  EXPECT_EQ(child.wheels[0].first, 240);

  swallow = true;
  // Swallowed: the hook still records it, but the child's count stays at 1.
  InjectWheel(top, -kWheelDelta, {25, 75});
  EXPECT_EQ(hooked.size(), 2u);
  EXPECT_EQ(child.wheels.size(), 1u);

  // A receiver may take itself out while it is being called.
  int selfRemoving = 0;
  int second = 0;
  // second is captured by reference, so the lambda reads the handle assigned after
  // RegisterWheelHook returns.
  second = RegisterWheelHook([&](int, Point) {
    ++selfRemoving;
    UnregisterWheelHook(second);
    return false;
  });
  // Leaves only the self-removing hook registered.
  UnregisterWheelHook(handle);
  // The first wheel runs the hook, which removes itself; the second wheel finds no hooks, and both
  // reach top since (5, 5) is top-only.
  InjectWheel(top, kWheelDelta, {5, 5});
  InjectWheel(top, kWheelDelta, {5, 5});
  EXPECT_EQ(selfRemoving, 1);
  EXPECT_EQ(WheelHookCount(), 0);
  EXPECT_EQ(top.wheels.size(), 2u);
}

TEST_F(WindowTreeTest, TimersRepeatOnThePumpUntilKilled) {
  child.SetTimer(7, 10);
  top.SetTimer(1, 15);
  // Waits for several repeats of each timer; the 10 ms and 15 ms intervals make this take a few
  // dozen milliseconds.
  ASSERT_TRUE(PumpUntil([&] { return child.timers.size() >= 4 && top.timers.size() >= 3; }));
  for (uint32_t id : child.timers) EXPECT_EQ(id, 7u);
  child.KillTimer(7);
  const size_t fired = child.timers.size();
  // 60 ms is several child periods; no more ids may arrive after KillTimer.
  PumpFor(60);
  EXPECT_EQ(child.timers.size(), fired);
  EXPECT_GT(top.timers.size(), 3u);
  // A destroyed window's timers die with it.
  top.Destroy();
  PumpFor(40);
  EXPECT_FALSE(child.IsCreated());
}

// Two timers due in the same round: the first one's handler kills the
// second, which then does not fire.
TEST_F(WindowTreeTest, ATimerKilledByAnotherDueInTheSameRoundDoesNotFire) {
  // The child's handler kills top's timer from inside the round in which both are due.
  child.onTimer = [&](uint32_t) { top.KillTimer(1); };
  child.SetTimer(7, 10);
  top.SetTimer(1, 10);
  // Sleeping past both 10 ms intervals makes both timers due in the single PumpOnce that follows.
  SleepMs(30);
  PumpOnce();
  EXPECT_EQ(child.timers, std::vector<uint32_t>{7});
  PumpFor(40);
  EXPECT_TRUE(top.timers.empty());
  EXPECT_GT(child.timers.size(), 1u);
}

TEST_F(WindowTreeTest, PostedCommandsAndTasksArriveFromOtherThreads) {
  constexpr int kCount = 200;
  std::atomic<int> tasksRun{0};
  std::thread poster([&] {
    for (int i = 0; i < kCount; ++i) {
      child.PostCommand(static_cast<uint32_t>(i));
      // Tasks capture tasksRun by reference; it is atomic because they and the poster run on
      // different threads.
      top.PostTask([&] { tasksRun.fetch_add(1); });
    }
  });
  // Commands and tasks run on this thread as it pumps; join only after everything has arrived.
  ASSERT_TRUE(PumpUntil([&] { return child.commands.size() == kCount && tasksRun.load() == kCount; }));
  poster.join();
  // Commands must arrive in the order the other thread posted them.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(child.commands[static_cast<size_t>(i)], static_cast<uint32_t>(i));

  // Work posted to a window destroyed before the pump is dropped.
  grandchild.PostCommand(99);
  // Destroyed before any pump, so the queued command must be dropped, not delivered.
  grandchild.Destroy();
  PumpFor(20);
  EXPECT_TRUE(grandchild.commands.empty());
}

TEST_F(WindowTreeTest, PaintDirectFromRenderThreadWhileUiThreadPumps) {
  std::atomic<bool> running{true};
  std::atomic<int> frames{0};
  constexpr int kFrames = 400;
  std::thread render([&] {
    for (int i = 0; i < kFrames; ++i) {
      // Levels cycle 0..199 so consecutive frames differ.
      const auto level = static_cast<uint8_t>(i % 200);
      child.PaintDirect([&](Surface& s) {
        s.FillRect({0, 0, s.Width(), s.Height()}, Rgb(level, 0, 0));
        s.SetPen(Pen::Solid(kGreen, 3));
        // Starts left of the surface and ends past it, so drawing must be clipped to the child.
        s.Line({-10, 40}, {500, 40});  // clipped to the client area
      });
      frames.fetch_add(1);
    }
    running = false;
  });
  int captures = 0;
  const uint32_t start = TickCount();
  // At least one round, however fast the render thread is done.
  do {
    PumpOnce();
    // Invalidating each round makes UI-thread repaints compete with the render thread's direct
    // paints.
    child.Invalidate();  // UI-thread paints race with the render thread's
    const Surface shot = top.Capture();
    // (5, 5) is outside the child, so any direct paint leaking into the parent shows up here.
    ASSERT_EQ(shot.Pixel(5, 5), kBlue);  // the parent is never drawn over
    ++captures;
  } while (running && TickDiff(TickCount(), start) < 10000);
  render.join();
  ASSERT_EQ(frames.load(), kFrames);
  EXPECT_GT(captures, 0);
  // Flushes the pending invalidation so no UI paint overwrites the next direct paint.
  PumpOnce();  // the last UI-thread paint
  // The last direct paint wins once no UI paint follows.
  child.PaintDirect([](Surface& s) { s.Clear(kGreen); });
  PumpOnce();
  const Surface shot = top.Capture();
  EXPECT_EQ(shot.Pixel(60, 60), kGreen);
  // (121, 60) is just past the child's right edge, so the direct paint must not reach it.
  EXPECT_EQ(shot.Pixel(121, 60), kBlue);
}

TEST_F(WindowTreeTest, DestroyTakesChildrenFirstAndForgetsState) {
  std::vector<std::string> log;
  for (auto* w : {&top, &child, &grandchild}) w->destroyLog = &log;
  top.name = "top";
  child.name = "child";
  grandchild.name = "grandchild";
  grandchild.SetFocus();
  grandchild.SetCapture();
  top.Destroy();
  // OnDestroy is expected deepest-first: grandchild, then child, then top.
  EXPECT_EQ(log, (std::vector<std::string>{"grandchild", "child", "top"}));
  EXPECT_EQ(Window::Focus(), nullptr);
  EXPECT_EQ(Window::CaptureWindow(), nullptr);
  EXPECT_FALSE(grandchild.IsCreated());
  EXPECT_TRUE(top.Capture().IsEmpty());
  // Painting a destroyed window must not call the callback at all.
  top.PaintDirect([](Surface&) { FAIL() << "drawn on a destroyed window"; });
  // Creating a child of a window that does not exist fails.
  RecordingWindow orphan{kRed};
  EXPECT_FALSE(orphan.Create(&top, {0, 0, 10, 10}));
  // A window can be created again after destruction.
  EXPECT_TRUE(top.Create(nullptr, {0, 0, 50, 50}));
  // creates counts OnCreate calls: once from SetUp and once from this re-creation.
  EXPECT_EQ(top.creates, 2);
  // Detaches the local log before it goes out of scope, because the fixture destructors call
  // Destroy on the re-created top.
  for (auto* w : {&top, &child, &grandchild}) w->destroyLog = nullptr;
}

TEST_F(WindowTreeTest, CoordinatesConvertThroughTheTree) {
  // Offsets add up the tree: 300 + 20 + 10 + 1 = 331 and 200 + 20 + 10 + 2 = 232.
  EXPECT_EQ(grandchild.ClientToScreen({1, 2}), (Point{331, 232}));
  EXPECT_EQ(grandchild.ScreenToClient({331, 232}), (Point{1, 2}));
  EXPECT_EQ(child.WindowRect(), (Rect{20, 20, 120, 100}));
  // A client rect always starts at (0, 0), sized like the window rect.
  EXPECT_EQ(child.ClientRect(), (Rect{0, 0, 100, 80}));
  // A span of 4,000,000,000 does not fit in int; Width is expected to give the int maximum.
  EXPECT_EQ((Rect{-2000000000, 0, 2000000000, 1}).Width(), std::numeric_limits<int>::max());
  EXPECT_EQ(grandchild.TopLevel(), &top);
  EXPECT_EQ(child.Parent(), &top);
  // ChildAt takes a client point of top and returns the deepest child there, not the direct child.
  EXPECT_EQ(top.ChildAt({35, 35}), &grandchild);
}

TEST(MenuTest, ItemsChecksRemovalAndQueuedChoices) {
  Menu menu;
  menu.AppendItem(32772, "Normal view");
  menu.AppendItem(32776, "Fullscreen");
  menu.AppendSeparator();
  menu.AppendItem(32795, "Client setting...");
  menu.AppendItem(32769, "Extra");
  EXPECT_TRUE(menu.CheckItem(32776, true));
  EXPECT_TRUE(menu.IsChecked(32776));
  EXPECT_FALSE(menu.IsChecked(32772));
  // Checking an id that is not in the menu returns false.
  EXPECT_FALSE(menu.CheckItem(1, true));
  EXPECT_TRUE(menu.RemoveItem(32772));
  EXPECT_TRUE(menu.RemoveItem(32795));
  EXPECT_TRUE(menu.RemoveItem(32769));
  // A second removal of the same id finds nothing and returns false.
  EXPECT_FALSE(menu.RemoveItem(32769));
  ASSERT_EQ(menu.Items().size(), 2u);
  EXPECT_EQ(menu.Items()[0].text, "Fullscreen");
  // Separators have no id, so they outlast the item removals.
  EXPECT_TRUE(menu.Items()[1].separator);

  // Popup tracking needs the headless desktop even in this plain test.
  ASSERT_TRUE(InitDesktop(Backend::kHeadless));
  ClearMenuChoices();
  // With no queued choice the menu returns 0, yet it still counts as shown and records its point
  // and contents.
  EXPECT_EQ(TrackPopupMenu(menu, {10, 20}, nullptr), 0u);  // nothing queued
  EXPECT_TRUE(MenuWasShown());
  EXPECT_EQ(LastMenuPoint(), (Point{10, 20}));
  EXPECT_EQ(LastShownMenu().Items().size(), 2u);
  // A queued id that is not in the menu is skipped, and the next queued choice is used.
  QueueMenuChoice(32795);  // not in this menu: skipped
  QueueMenuChoice(32776);
  EXPECT_EQ(TrackPopupMenu(menu, {0, 0}, nullptr), 32776u);
  // A queued 0 comes back as 0.
  QueueMenuChoice(0);
  EXPECT_EQ(TrackPopupMenu(menu, {0, 0}, nullptr), 0u);
}

}  // namespace
}  // namespace velo::platform::ui
