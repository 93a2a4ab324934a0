// Pointer input over a live picture, through a page in velo-host: the right
// button opens the fisheye views' menu (their quality choices and the
// window's "Fullscreen", whatever the page's switch for the window's own
// menu says), and the wheel zooms the dewarped fisheye view. ffmpeg's MJPEG
// server plays a fisheye camera; pictures are checked against ffmpeg's own
// v360 views.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/fisheye/ffmpeg_pictures.h"
#include "tests/fisheye/fisheye_pictures.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace velo::test {
namespace {

constexpr char kLens[] = "ih_fov=120:iv_fov=104.8";
// The picture rectangle of a 640x480 host window inside its 2-pixel border.
constexpr int kWidth = 636;
constexpr int kHeight = 476;

TEST(LiveInputTest, RightClickShowsTheFisheyeMenuAndTheWheelZoomsTheFisheyeView) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir("velo-live-input");
  const uint16_t port = FreeTcpPort();
  ChildProcess camera({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "smptebars=size=640x480:rate=10", "-vf",
                       std::string("v360=input=flat:") + kLens + ":output=fisheye:h_fov=180:v_fov=180:w=960:h=960",
                       "-q:v", "3", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg",
                       "-t", "40", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/"},
                      dir.path() / "camera.log");
  ASSERT_TRUE(WaitForListeningPort(port, 10000)) << "ffmpeg's MJPEG server did not start";

  const std::string d = dir.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "function rightClick() { host.mouse('rdown', 320, 240, 0); host.mouse('rup', 320, 240, 0); sleep(100); }\n"
      "if (cam.SetAttrStr('FISHEYE_MODE', 'PTZ') !== 0) exit(2);\n"
      "cam.Play('http://127.0.0.1:" + std::to_string(port) + "/', 2);\n"
      "sleep(2500);\n"
      "rightClick();\n"
      "print('MENU0=' + host.menu().replace(/\\n/g, '|') + '.');\n"
      "cam.SetAttrInt('EN_MENU_FULLSCREEN', 1);\n"
      "rightClick();\n"
      "print('MENU1=' + host.menu().replace(/\\n/g, '|') + '.');\n"
      "host.screenshot('" + d + "/before.png');\n"
      "host.wheel(120, 320, 240);\n"
      "sleep(1200);\n"
      "host.screenshot('" + d + "/after.png');\n"
      "cam.Stop();\n"
      "sleep(200);\n";
  const HostRun run = RunPage(page, VELO_BUILD_REGISTRY, dir.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;
  // The fisheye views' menu: their quality choices and the window's item,
  // whether or not the page enabled the window's own menu.
  const std::string menu =
      "32791 Moving|32790    Normal Quality|32789    High Quality|-|"
      "32792 Image Quality|32793    Normal Quality|32794    High Quality|-|32776 Fullscreen.";
  EXPECT_NE(run.output.find("MENU0=" + menu), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("MENU1=" + menu), std::string::npos) << run.output;

  // The view starts 90 degrees across (zoom step 2); one notch forward makes
  // it 80.
  const BgrPicture wide = FlatViewOfBars(kLens, 90, kWidth, kHeight, dir.path(), "wide");
  const BgrPicture narrow = FlatViewOfBars(kLens, 80, kWidth, kHeight, dir.path(), "narrow");
  ASSERT_FALSE(wide.empty());
  ASSERT_FALSE(narrow.empty());
  const BgrPicture before = RunFfmpeg({"-i", d + "/before.png", "-vf", "crop=636:476:2:2"}, kWidth, kHeight,
                                      dir.path(), "before");
  const BgrPicture after = RunFfmpeg({"-i", d + "/after.png", "-vf", "crop=636:476:2:2"}, kWidth, kHeight,
                                     dir.path(), "after");
  ASSERT_FALSE(before.empty()) << run.output;
  ASSERT_FALSE(after.empty()) << run.output;
  const double beforeWide = Psnr(before, wide);
  const double afterNarrow = Psnr(after, narrow);
  const double afterWide = Psnr(after, wide);
  std::printf("[ wheel zoom ] PSNR before/90: %.2f, after/80: %.2f, after/90: %.2f dB\n", beforeWide, afterNarrow,
              afterWide);
  EXPECT_GT(beforeWide, 25.0);
  EXPECT_GT(afterNarrow, 25.0);
  EXPECT_LT(afterWide, afterNarrow - 3.0) << "the view after the notch is the narrower one";
}

}  // namespace
}  // namespace velo::test
