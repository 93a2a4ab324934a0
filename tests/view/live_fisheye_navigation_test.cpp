// Steering the dewarped fisheye views with the mouse from a page in
// velo-host, in the video window and in the full-screen window: what the
// screen shows after a click to centre and after a drag of the turned circle
// is what the dewarping library makes of the same camera picture at the same
// angles (worked out here with the library's own point-to-angle function);
// the wheel zooms where a layout zooms; a held press shows the steering
// indicator.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "media/fisheye_library.h"
#include "tests/fisheye/ffmpeg_pictures.h"
#include "tests/fisheye/fisheye_pictures.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "view/fisheye_view_manager.h"

namespace velo::test {
namespace {

constexpr char kFisheyeFilter[] =
    "v360=input=flat:ih_fov=120:iv_fov=104.8:output=fisheye:h_fov=180:v_fov=180:w=960:h=960";
constexpr int kCircle = 960;

std::unique_ptr<media::FisheyeLibrary> BuiltLibrary() {
  media::FisheyeLibrarySearch search;
  search.installFolder = std::filesystem::path(VELO_FISHEYE_LIBRARY).parent_path();
  search.v2File = std::filesystem::path(VELO_FISHEYE_LIBRARY).filename().string();
  return std::make_unique<media::FisheyeLibrary>(search);
}

// What the library shows of the camera's picture in the manager's current
// layout at width x height.
BgrPicture Dewarped(FisheyeViewManager& manager, const BgrPicture& camera, int width, int height) {
  BgrPicture out(width, height);
  manager.Touch();
  const bool done =
      manager.Dewarp(1, camera.data(), media::MakeBgrHeader(kCircle, kCircle, camera.size()), out.data(),
                     media::MakeBgrHeader(width, height, out.size()));
  return done ? out : BgrPicture();
}

BgrPicture Crop(const std::string& png, int x, int y, int width, int height, const std::filesystem::path& dir,
                const std::string& name) {
  return RunFfmpeg({"-i", png, "-vf",
                    "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":" + std::to_string(x) + ":" +
                        std::to_string(y)},
                   width, height, dir, name);
}

TEST(LiveFisheyeNavigationTest, ClickCentresAndDragTurnsInTheWindowAndInFullScreen) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir("velo-live-fisheye-nav");
  const BgrPicture camera =
      RunFfmpeg({"-f", "lavfi", "-i", "smptebars=size=640x480:rate=1", "-frames:v", "1", "-vf", kFisheyeFilter},
                kCircle, kCircle, dir.path(), "camera");
  ASSERT_FALSE(camera.empty());
  const uint16_t port = FreeTcpPort();
  ChildProcess server({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "smptebars=size=640x480:rate=10", "-vf",
                       kFisheyeFilter, "-q:v", "3", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f",
                       "mpjpeg", "-t", "40", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/"},
                      dir.path() / "camera.log");
  ASSERT_TRUE(WaitForListeningPort(port, 10000)) << "ffmpeg's MJPEG server did not start";

  const std::string d = dir.path().string();
  const auto shot = [&](const std::string& name, bool desktop = false) {
    return "host.screenshot('" + d + "/" + name + ".png'" + (desktop ? ", 'desktop'" : "") + ");\n";
  };
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      // The view turns with the next picture (10 a second): a second lets it
      // be drawn.
      "function click(x, y, settleMs) { host.mouse('down', x, y, 0); host.mouse('up', x, y, 0);"
      " sleep(settleMs || 1000); }\n"
      "if (cam.SetAttrStr('FISHEYE_MODE', 'PTZ') !== 0) exit(2);\n"
      "cam.Play('http://127.0.0.1:" + std::to_string(port) + "/', 2);\n"
      "sleep(2500);\n" + shot("ptz") +
      "click(500, 120);\n" + shot("ptzclick") +
      // The turned circle: half a view width to the left turns it 90 degrees.
      "cam.SetAttrStr('FISHEYE_MODE', '360');\n"
      "sleep(800);\n"
      "host.mouse('down', 400, 240, 0); host.mouse('move', 241, 240, 1); host.mouse('move', 82, 240, 1);\n"
      "host.mouse('up', 82, 240, 0);\n"
      "sleep(800);\n" + shot("circle") +
      // Full screen keeps the PTZ view's aim and steers there.
      "cam.SetAttrStr('FISHEYE_MODE', 'PTZ');\n"
      "cam.FullScreen();\n"
      "sleep(1000);\n" + shot("fullptz", true) +
      // The full-screen window is not the page's: its picture cannot be
      // polled, so the step waits for the slowest build's redraw.
      "click(700, 300, 3000);\n" + shot("fullclick", true) +
      "host.key(27);\n"
      "sleep(800);\n" + shot("back") +
      // The wheel zooms the four views' one pressed last (the click also
      // centres it); the panorama has no zoom.
      "cam.SetAttrStr('FISHEYE_MODE', '4PTZ');\n"
      "sleep(800);\n"
      "click(500, 400);\n"
      "host.wheel(120, 320, 240);\n"
      "sleep(800);\n" + shot("quad") +
      "cam.SetAttrStr('FISHEYE_MODE', 'PANORAMA');\n"
      "sleep(800);\n"
      "host.wheel(120, 320, 240);\n"
      "sleep(800);\n" + shot("panorama") +
      "cam.SetAttrStr('FISHEYE_MODE', 'PTZ');\n"
      "sleep(800);\n"
      // Held right of the centre: steering, with the joystick indicator
      // standing for the hidden system cursor.
      "host.mouse('move', 478, 240, 0); host.mouse('down', 478, 240, 1); sleep(700);\n"
      "print('SHAFT=' + host.pixel(470, 240).toString(16) + ' CURSOR=' + host.cursor());\n"
      "host.mouse('up', 478, 240, 0);\n"
      "sleep(300);\n"
      "print('AFTER=' + host.pixel(470, 240).toString(16) + ' CURSOR=' + host.cursor());\n"
      "cam.Stop();\n"
      "sleep(200);\n";
  const HostRun run = RunPage(page, VELO_BUILD_REGISTRY, dir.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("SHAFT=ff0000 CURSOR=none"), std::string::npos)
      << "the indicator is drawn, the cursor hidden\n" << run.output;
  EXPECT_EQ(run.output.find("AFTER=ff0000"), std::string::npos) << "and gone after the release\n" << run.output;
  EXPECT_NE(run.output.find("CURSOR=cross"), std::string::npos) << "the cursor shown again\n" << run.output;

  FisheyeViewManager manager(BuiltLibrary());
  ASSERT_TRUE(manager.Library().Usable());
  // The video window's picture rectangle: 636 x 476 inside a 2-pixel border.
  manager.SetLayout(FisheyeViewManager::kLayoutPtz);
  const BgrPicture ptz = Dewarped(manager, camera, 636, 476);
  // The click at (500, 120) is the view's pixel (498, 118).
  ASSERT_TRUE(manager.CentreView(0, {498, 118}, 636, 476));
  const FisheyeViewManager::PtzState aimed = manager.State(1).views[0];
  const BgrPicture ptzClick = Dewarped(manager, camera, 636, 476);
  manager.SetLayout(FisheyeViewManager::kLayout360);
  const BgrPicture circleBefore = Dewarped(manager, camera, 636, 476);
  manager.State(5).angle = 90;
  const BgrPicture circle = Dewarped(manager, camera, 636, 476);
  // Full screen: the square picture fitted into the 1280 x 800 desktop is
  // 800 x 800 at x 240; the full-screen twin takes the PTZ view's aim.
  manager.SetLayout(FisheyeViewManager::kLayoutPtz);
  manager.UseFullScreen(true);
  const BgrPicture fullPtz = Dewarped(manager, camera, 800, 800);
  ASSERT_TRUE(manager.CentreView(0, {700 - 240, 300}, 800, 800));
  const BgrPicture fullClick = Dewarped(manager, camera, 800, 800);
  manager.UseFullScreen(false);
  const BgrPicture back = Dewarped(manager, camera, 636, 476);
  manager.SetLayout(FisheyeViewManager::kLayout4Ptz);
  const BgrPicture quadBefore = Dewarped(manager, camera, 636, 476);
  // The click at (500, 400) is the lower right view's pixel (180, 160).
  ASSERT_TRUE(manager.CentreView(3, {180, 160}, 636, 476));
  ASSERT_TRUE(manager.ZoomView(3, 1));
  const BgrPicture quad = Dewarped(manager, camera, 636, 476);
  manager.SetLayout(FisheyeViewManager::kLayoutPanorama);
  const BgrPicture panorama = Dewarped(manager, camera, 636, 476);
  std::printf("[ fisheye navigation ] the click aims at pan %d, tilt %d\n", aimed.pan, aimed.tilt);
  ASSERT_FALSE(aimed.pan == 0 && aimed.tilt == 0) << "the click turns the view";

  struct Shot {
    const char* name;
    const BgrPicture* expected;
    const BgrPicture* before;  // what it was before the step (must differ)
    int x, y, width, height;
  };
  const Shot shots[] = {
      {"ptz", &ptz, nullptr, 2, 2, 636, 476},
      {"ptzclick", &ptzClick, &ptz, 2, 2, 636, 476},
      {"circle", &circle, &circleBefore, 2, 2, 636, 476},
      {"fullptz", &fullPtz, nullptr, 240, 0, 800, 800},
      {"fullclick", &fullClick, &fullPtz, 240, 0, 800, 800},
      {"back", &back, nullptr, 2, 2, 636, 476},
      {"quad", &quad, &quadBefore, 2, 2, 636, 476},
      {"panorama", &panorama, nullptr, 2, 2, 636, 476},
  };
  for (const Shot& s : shots) {
    ASSERT_FALSE(s.expected->empty()) << s.name;
    const BgrPicture shown = Crop(d + "/" + s.name + ".png", s.x, s.y, s.width, s.height, dir.path(), s.name);
    ASSERT_FALSE(shown.empty()) << s.name << "\n" << run.output;
    const double psnr = Psnr(shown, *s.expected);
    std::printf("[ fisheye navigation ] %s: PSNR %.2f dB\n", s.name, psnr);
    EXPECT_GT(psnr, 25.0) << s.name;
    if (s.before != nullptr) {
      EXPECT_LT(Psnr(shown, *s.before), psnr - 3.0) << s.name << " moved";
    }
  }
}

}  // namespace
}  // namespace velo::test
