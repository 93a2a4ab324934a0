// The control in a real X server through the SDL backend: the window of a
// container, the control activated in it, the pixels read back from the X
// server and a right click sent through it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "control/control_factory.h"
#include "platform/clock.h"
#include "platform/ui/desktop.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "tests/support/xvfb.h"

namespace velo {
namespace {

using platform::ui::Colour;
using platform::ui::Point;
using platform::ui::Rgb;

class ContainerWindow final : public platform::ui::Window {
 public:
  ~ContainerWindow() override { Destroy(); }

 protected:
  void OnPaint(platform::ui::Surface& client) override { client.Clear(Rgb(0, 120, 0)); }
};

TEST(ControlXvfbTest, BorderBackgroundAndRightClickThroughTheXServer) {
  if (!test::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  ASSERT_TRUE(test::HaveProgram("xdotool") && test::HaveProgram("ffmpeg")) << "xdotool and ffmpeg are needed";
  test::TempDir dir("velo-control-x");
  test::XvfbServer x(dir.path());
  ASSERT_FALSE(x.Display().empty()) << "could not start Xvfb";
  setenv("DISPLAY", x.Display().c_str(), 1);
  ASSERT_TRUE(platform::ui::InitDesktop(platform::ui::Backend::kSdl));
  {
    ContainerWindow container;
    ASSERT_TRUE(container.Create(nullptr, {120, 100, 520, 400}, "velo container"));
    platform::IUnknown* unknown = CreateVeloControl();
    void* inPlace = nullptr;
    void* dispatch = nullptr;
    ASSERT_EQ(unknown->QueryInterface(platform::kIidInPlaceObject, &inPlace), platform::kSOk);
    ASSERT_EQ(unknown->QueryInterface(platform::kIidDispatch, &dispatch), platform::kSOk);
    unknown->Release();
    auto* object = static_cast<platform::IInPlaceObject*>(inPlace);
    auto* script = static_cast<platform::IDispatch*>(dispatch);
    // The control covers the container but for a 20-pixel green margin.
    ASSERT_EQ(object->InPlaceActivate(&container, {20, 20, 380, 280}), platform::kSOk);
    int32_t setAttrInt = 0;
    ASSERT_EQ(script->GetIDsOfNames("SetAttrInt", &setAttrInt), platform::kSOk);
    platform::Variant args[] = {platform::Variant::String("EN_MENU_FULLSCREEN"), platform::Variant::Int(1)};
    ASSERT_EQ(script->Invoke(setAttrInt, platform::InvokeKind::kMethod, args, nullptr), platform::kSOk);
    platform::ui::PumpFor(500);

    const Point control = container.ClientToScreen({20, 20});
    const std::vector<uint8_t> screen = x.GrabScreen(dir.path());
    ASSERT_EQ(screen.size(), static_cast<size_t>(test::XvfbServer::kWidth) * test::XvfbServer::kHeight * 3);
    auto at = [&](int dx, int dy) {
      const uint8_t* p = screen.data() + (static_cast<size_t>(control.y + dy) * test::XvfbServer::kWidth +
                                          control.x + dx) * 3;
      return Rgb(p[2], p[1], p[0]);
    };
    const struct {
      const char* what;
      int dx, dy;
      Colour colour;
    } probes[] = {
        {"container margin", -5, 10, Rgb(0, 120, 0)},   {"border top-left", 0, 0, Rgb(0, 0, 0)},
        {"border inner edge", 1, 100, Rgb(0, 0, 0)},    {"border right", 359, 100, Rgb(0, 0, 0)},
        {"border bottom", 180, 259, Rgb(0, 0, 0)},      {"picture area", 2, 2, Rgb(40, 40, 40)},
        {"picture centre", 180, 130, Rgb(40, 40, 40)},  {"picture corner", 357, 257, Rgb(40, 40, 40)},
        {"outside", 365, 130, Rgb(0, 120, 0)},
    };
    for (const auto& p : probes) EXPECT_EQ(at(p.dx, p.dy), p.colour) << p.what;

    // A right click on the picture reaches the video window, whose menu
    // offers only "Fullscreen" at the cursor. The queued answer closes it.
    platform::ui::ClearMenuChoices();
    platform::ui::QueueMenuChoice(0);
    const Point click{control.x + 100, control.y + 80};
    ASSERT_TRUE(x.XdoTool("mousemove " + std::to_string(click.x) + " " + std::to_string(click.y) + " click 3"));
    const uint32_t start = platform::TickCount();
    while (!platform::ui::MenuWasShown() && platform::TickDiff(platform::TickCount(), start) < 5000) {
      platform::ui::PumpFor(20);
    }
    ASSERT_TRUE(platform::ui::MenuWasShown());
    const auto& items = platform::ui::LastShownMenu().Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 32776u);
    EXPECT_EQ(items[0].text, "Fullscreen");
    EXPECT_EQ(platform::ui::LastMenuPoint(), click);

    object->InPlaceDeactivate();
    object->Release();
    script->Release();
  }
  platform::ui::ShutdownDesktop();
}

// velo-host itself on the X server: its window appears, and the control in
// it shows the border and the empty picture area.
TEST(ControlXvfbTest, HostWindowAppearsWithTheControl) {
  if (!test::HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  test::TempDir dir("velo-host-x");
  test::XvfbServer x(dir.path());
  ASSERT_FALSE(x.Display().empty()) << "could not start Xvfb";
  const auto page = dir.path() / "show.js";
  {
    std::ofstream out(page);
    out << "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
           "print('shown');\n"
           "sleep(30000);\n";
  }
  test::ChildProcess host({"env", "DISPLAY=" + x.Display(), "VELO_REGISTRY=" VELO_BUILD_REGISTRY, VELO_HOST_EXE,
                           "--size", "320x240", "--timeout", "60", page.string()},
                          dir.path() / "host.log");
  // The host puts its window at the screen's origin (there is no window
  // manager to move it): wait, bounded, until the X server shows the control
  // there.
  std::vector<uint8_t> screen;
  auto at = [&](int x0, int y0) {
    const uint8_t* p = screen.data() + (static_cast<size_t>(y0) * test::XvfbServer::kWidth + x0) * 3;
    return Rgb(p[2], p[1], p[0]);
  };
  bool shown = false;
  for (int i = 0; i < 40 && !shown && host.Running(); ++i) {
    platform::SleepMs(250);
    screen = x.GrabScreen(dir.path());
    shown = !screen.empty() && at(160, 120) == Rgb(40, 40, 40);
  }
  if (!shown) {
    std::ifstream log(dir.path() / "host.log");
    FAIL() << "the host window did not appear; host said:\n" << std::string(std::istreambuf_iterator<char>(log), {});
  }
  EXPECT_EQ(at(0, 0), Rgb(0, 0, 0)) << "border";
  EXPECT_EQ(at(1, 120), Rgb(0, 0, 0)) << "border";
  EXPECT_EQ(at(319, 239), Rgb(0, 0, 0)) << "border";
  EXPECT_EQ(at(2, 2), Rgb(40, 40, 40)) << "picture area";
  EXPECT_EQ(at(160, 120), Rgb(40, 40, 40)) << "picture area";
}

}  // namespace
}  // namespace velo
