// The Win32 backend on real windows: a top-level window of the layer is a
// native window whose client area, read back through its device context,
// shows the composed pixels; native mouse, wheel and key messages reach the
// layer's windows as the same dispatch injected input gets. Under Wine the
// windows are X windows: the suite's X server (Xvfb, started by ctest) must
// be there, else the cases skip.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ui/desktop.h"
#include "platform/ui/window.h"

namespace velo::platform::ui {
namespace {

constexpr Colour kBackground = Rgb(0, 160, 0);
constexpr Colour kRed = Rgb(255, 0, 0);
constexpr Colour kBlue = Rgb(0, 0, 255);
constexpr Colour kYellow = Rgb(255, 255, 0);
constexpr Colour kChildFill = Rgb(40, 40, 200);

// A window filled with one colour, and a few rectangles on it; it records
// the input it gets.
class PaintedWindow : public Window {
 public:
  struct Patch {
    Rect rect;
    Colour colour;
  };
  PaintedWindow(Colour fill, std::vector<Patch> patches) : fill_(fill), patches_(std::move(patches)) {}
  ~PaintedWindow() override { Destroy(); }

  std::vector<std::string> events;

 protected:
  void OnPaint(Surface& s) override {
    s.Clear(fill_);
    for (const Patch& p : patches_) s.FillRect(p.rect, p.colour);
  }
  void OnMouseDown(MouseButton b, uint32_t flags, Point p) override { Record("down", static_cast<int>(b), flags, p); }
  void OnMouseUp(MouseButton b, uint32_t flags, Point p) override { Record("up", static_cast<int>(b), flags, p); }
  void OnDoubleClick(MouseButton b, uint32_t flags, Point p) override {
    Record("double", static_cast<int>(b), flags, p);
  }
  void OnMouseMove(uint32_t flags, Point p) override { Record("move", 0, flags, p); }
  void OnMouseWheel(int delta, uint32_t flags, Point screen) override { Record("wheel", delta, flags, screen); }
  void OnKeyDown(uint32_t key) override { events.push_back("key " + std::to_string(key)); }

 private:
  void Record(const char* what, int detail, uint32_t flags, Point p) {
    events.push_back(std::string(what) + " " + std::to_string(detail) + " " + std::to_string(flags) + " " +
                     std::to_string(p.x) + "," + std::to_string(p.y));
  }

  Colour fill_;
  std::vector<Patch> patches_;
};

bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class Win32XvfbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (UnderWine() && (display == nullptr || *display == '\0')) {
      GTEST_SKIP() << "Wine shows real windows only on an X server, and DISPLAY is not set";
    }
    std::string problem;
    ASSERT_EQ(ChooseBackend(false, &problem), Backend::kWin32) << problem;
    ASSERT_TRUE(InitDesktop(Backend::kWin32));
  }
  void TearDown() override { ShutdownDesktop(); }

  // Pumps until the condition holds or the time runs out.
  template <typename Pred>
  static bool PumpUntil(Pred done, uint32_t ms) {
    const uint32_t start = TickCount();
    while (!done()) {
      if (TickDiff(TickCount(), start) > ms) return false;
      PumpFor(10);
    }
    return true;
  }
};

Colour PixelOf(HWND hwnd, Point client) {
  const HDC dc = GetDC(hwnd);
  const COLORREF c = GetPixel(dc, client.x, client.y);
  ReleaseDC(hwnd, dc);
  return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

TEST_F(Win32XvfbTest, TopLevelWindowShowsTheSurfaceAndTakesNativeInput) {
  PaintedWindow top(kBackground, {{{20, 20, 120, 80}, kRed}, {{200, 30, 260, 200}, kBlue}, {{0, 250, 400, 300}, kYellow}});
  PaintedWindow child(kChildFill, {});
  ASSERT_TRUE(top.Create(nullptr, {100, 80, 500, 380}, "velo win32 test"));
  ASSERT_TRUE(child.Create(&top, {300, 100, 380, 180}));
  const HWND hwnd = FindWindowW(nullptr, L"velo win32 test");
  ASSERT_NE(hwnd, nullptr);
  if (UnderWine()) {
    // Wine's X driver names the X window behind each window it shows.
    EXPECT_NE(GetPropW(hwnd, L"__wine_x11_whole_window"), nullptr) << "the window is not shown on the X server";
  }
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_EQ(client.right, 400);
  EXPECT_EQ(client.bottom, 300);

  struct Probe {
    const char* what;
    Point client;
    Colour colour;
  };
  const Probe probes[] = {
      {"background", {5, 5}, kBackground},
      {"red top-left", {20, 20}, kRed},
      {"red bottom-right", {119, 79}, kRed},
      {"right of red", {120, 50}, kBackground},
      {"blue", {230, 150}, kBlue},
      {"blue's last row", {230, 199}, kBlue},
      {"yellow band", {10, 260}, kYellow},
      {"yellow's last row", {399, 299}, kYellow},
      {"child", {340, 140}, kChildFill},
      {"left of child, on blue", {250, 140}, kBlue},
  };
  ASSERT_TRUE(PumpUntil([&] { return PixelOf(hwnd, {340, 140}) == kChildFill; }, 5000))
      << "the composed frame never reached the window";
  for (const Probe& p : probes) {
    EXPECT_EQ(PixelOf(hwnd, p.client), p.colour) << p.what << " at " << p.client.x << "," << p.client.y;
  }

  // Native messages in, the layer's dispatch out: to the window under the
  // point, in its own client coordinates; the wheel's point is on the screen.
  POINT wheelAt{340, 140};
  ClientToScreen(hwnd, &wheelAt);
  struct Input {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    PaintedWindow* target;
    std::string expected;
  };
  const std::vector<Input> inputs = {
      {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(310, 120), &child, "down 0 1 10,20"},
      {WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MAKELPARAM(315, 125), &child, "move 0 5 15,25"},
      {WM_LBUTTONUP, 0, MAKELPARAM(315, 125), &child, "up 0 0 15,25"},
      {WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(50, 60), &top, "double 0 1 50,60"},
      {WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL, MAKELPARAM(30, 40), &top, "down 1 10 30,40"},
      {WM_MBUTTONUP, 0, MAKELPARAM(330, 130), &child, "up 2 0 30,30"},
      {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(wheelAt.x, wheelAt.y), &child,
       "wheel -120 0 " + std::to_string(wheelAt.x) + "," + std::to_string(wheelAt.y)},
      {WM_KEYDOWN, VK_ESCAPE, 0, &top, "key 27"},
  };
  for (const Input& in : inputs) {
    top.events.clear();
    child.events.clear();
    ASSERT_TRUE(PostMessageW(hwnd, in.message, in.wParam, in.lParam));
    // Only what the case sent counts: the X server's own pointer may add
    // moves.
    const auto got = [&] {
      return std::find(in.target->events.begin(), in.target->events.end(), in.expected) != in.target->events.end();
    };
    EXPECT_TRUE(PumpUntil(got, 3000)) << in.expected << " never came; got " << testing::PrintToString(in.target->events);
    ReleaseCapture();  // a press captures the mouse; the next case starts free
  }
}

// An embedded control's case: the layer's window made inside another
// program's window is a real child of it, placed in its client area, painted
// and reached by input there.
TEST_F(Win32XvfbTest, WindowInsideAForeignWindowIsItsNativeChild) {
  const HWND container = CreateWindowExW(0, L"STATIC", L"velo container", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                         60, 50, 500, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(container, nullptr);
  ShowWindow(container, SW_SHOWNOACTIVATE);
  POINT corner{40, 30};
  ClientToScreen(container, &corner);

  PaintedWindow embedded(kBackground, {{{10, 10, 60, 40}, kRed}});
  embedded.SetNativeParent(reinterpret_cast<uintptr_t>(container));
  ASSERT_TRUE(embedded.Create(nullptr, {corner.x, corner.y, corner.x + 200, corner.y + 150}));
  const auto hwnd = reinterpret_cast<HWND>(NativeHandle(embedded));
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(GetParent(hwnd), container);
  RECT placed{};
  GetWindowRect(hwnd, &placed);
  MapWindowPoints(HWND_DESKTOP, container, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 40);
  EXPECT_EQ(placed.top, 30);
  EXPECT_EQ(placed.right - placed.left, 200);
  EXPECT_EQ(placed.bottom - placed.top, 150);

  ASSERT_TRUE(PumpUntil([&] { return PixelOf(hwnd, {20, 20}) == kRed; }, 5000))
      << "the composed frame never reached the child window";
  EXPECT_EQ(PixelOf(hwnd, {100, 100}), kBackground);
  EXPECT_EQ(PixelOf(hwnd, {60, 40}), kBackground);

  ASSERT_TRUE(PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 35)));
  EXPECT_TRUE(PumpUntil([&] { return !embedded.events.empty() && embedded.events.back() == "down 0 1 25,35"; }, 3000))
      << testing::PrintToString(embedded.events);
  ReleaseCapture();
  embedded.Destroy();
  EXPECT_FALSE(IsWindow(hwnd));
  DestroyWindow(container);
}

}  // namespace
}  // namespace velo::platform::ui
