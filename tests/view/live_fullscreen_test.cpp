// The full-screen window from a page in velo-host: entered by FullScreen and
// by the menu, left by Escape, a double click and the menu, and its digital
// zoom; what the desktop shows is compared with ffmpeg's own scaling of the
// camera's SMPTE bars.

#include <gtest/gtest.h>

#include <string>

#include "tests/fisheye/ffmpeg_pictures.h"
#include "tests/fisheye/fisheye_pictures.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace velo::test {
namespace {

// The headless desktop, and the bars (4:3) fitted into it keeping their shape.
constexpr int kDesktopWidth = 1280;
constexpr int kDesktopHeight = 800;
constexpr int kPictureLeft = 107;
constexpr int kPictureWidth = 1066;
constexpr int kPictureHeight = 800;

// The picture rectangle of the full-screen window in a desktop screenshot.
BgrPicture PictureArea(const std::string& png, const std::filesystem::path& dir, const std::string& name) {
  return RunFfmpeg({"-i", png, "-vf",
                    "crop=" + std::to_string(kPictureWidth) + ":" + std::to_string(kPictureHeight) + ":" +
                        std::to_string(kPictureLeft) + ":0"},
                   kPictureWidth, kPictureHeight, dir, name);
}

// The bars' region (x, y, w, h of the 640x480 picture) stretched over a
// picture rectangle (the full-screen window's unless told).
BgrPicture BarsRegion(const std::string& crop, const std::filesystem::path& dir, const std::string& name,
                      int width = kPictureWidth, int height = kPictureHeight) {
  return RunFfmpeg({"-f", "lavfi", "-i", "smptebars=size=640x480:rate=1", "-frames:v", "1", "-vf",
                    "crop=" + crop + ",scale=" + std::to_string(width) + ":" + std::to_string(height) +
                        ":flags=bilinear"},
                   width, height, dir, name);
}

TEST(LiveFullScreenTest, EnteredAndLeftEveryWayWithItsDigitalZoom) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir("velo-live-fullscreen");
  const uint16_t port = FreeTcpPort();
  ChildProcess camera({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "smptebars=size=640x480:rate=10", "-q:v",
                       "3", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-t", "40",
                       "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/"},
                      dir.path() / "camera.log");
  ASSERT_TRUE(WaitForListeningPort(port, 10000)) << "ffmpeg's MJPEG server did not start";

  const std::string d = dir.path().string();
  const auto shot = [&](const std::string& name) {
    return "host.screenshot('" + d + "/" + name + ".png', 'desktop');\n";
  };
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "function rightClick() { host.mouse('rdown', 320, 240, 0); host.mouse('rup', 320, 240, 0); sleep(100); }\n"
      "cam.SetAttrInt('EN_MENU_FULLSCREEN', 1);\n"
      "cam.Play('http://127.0.0.1:" + std::to_string(port) + "/', 2);\n"
      "sleep(2500);\n" + shot("normal") +
      // By the method, left by Escape.
      "cam.FullScreen();\n"
      "sleep(800);\n" + shot("method") +
      // Three notches make level 2: the middle half of the picture.
      "host.wheel(120, 320, 240); host.wheel(120, 320, 240); host.wheel(120, 320, 240);\n"
      "sleep(800);\n" + shot("zoom2") +
      // A drag to the bottom-right as far as it goes: the top-left quarter.
      "host.mouse('down', 100, 100, 0); host.mouse('move', 1200, 790, 1); host.mouse('up', 1200, 790, 0);\n"
      "sleep(800);\n" + shot("zoom2panned") +
      "host.key(27);\n"
      "sleep(800);\n" + shot("escaped") +
      // By the menu, left by the menu; the zoom starts again at level 1.
      "host.chooseMenu(32776); rightClick();\n"
      "print('NORMALMENU=' + host.menu() + '.');\n"
      "sleep(800);\n" + shot("menu") +
      "host.chooseMenu(32772); rightClick();\n"
      "print('FULLMENU=' + host.menu() + '.');\n"
      "sleep(800);\n" + shot("menuleft") +
      // Left by a double click.
      "cam.FullScreen();\n"
      "sleep(800);\n"
      "host.mouse('dblclick', 320, 240, 0);\n"
      "sleep(800);\n" + shot("doubleclicked") +
      "cam.Stop();\n"
      "sleep(200);\n";
  const HostRun run = RunPage(page, VELO_BUILD_REGISTRY, dir.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("NORMALMENU=32776 Fullscreen."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("FULLMENU=32772 Normal view."), std::string::npos) << run.output;

  const BgrPicture whole = BarsRegion("640:480:0:0", dir.path(), "whole");
  const BgrPicture middle = BarsRegion("320:240:160:120", dir.path(), "middle");
  const BgrPicture topLeft = BarsRegion("320:240:0:0", dir.path(), "topleft");
  // The video window's picture: 636 x 476 inside its 2-pixel border.
  const BgrPicture windowed = BarsRegion("640:480:0:0", dir.path(), "windowed", 636, 476);
  ASSERT_FALSE(windowed.empty());
  ASSERT_FALSE(whole.empty());
  ASSERT_FALSE(middle.empty());
  ASSERT_FALSE(topLeft.empty());
  struct Shot {
    const char* name;
    bool fullScreen;
    const BgrPicture* expected;
  };
  const Shot shots[] = {
      {"normal", false, &whole},   {"method", true, &whole},         {"zoom2", true, &middle},
      {"zoom2panned", true, &topLeft}, {"escaped", false, &whole},   {"menu", true, &whole},
      {"menuleft", false, &whole}, {"doubleclicked", false, &whole},
  };
  for (const Shot& s : shots) {
    const std::string png = d + "/" + s.name + ".png";
    const BgrPicture area = PictureArea(png, dir.path(), std::string(s.name) + "-area");
    ASSERT_FALSE(area.empty()) << s.name << "\n" << run.output;
    // The desktop is 1280 x 800 with nothing on it but the page's window and
    // the full-screen window.
    const BgrPicture desktop = RunFfmpeg({"-i", png}, kDesktopWidth, kDesktopHeight, dir.path(), s.name);
    ASSERT_FALSE(desktop.empty()) << s.name;
    const double psnr = Psnr(area, *s.expected);
    std::printf("[ full screen ] %s: PSNR %.2f dB\n", s.name, psnr);
    if (s.fullScreen) {
      EXPECT_GT(psnr, 25.0) << s.name << " shows the picture over the desktop";
      if (s.expected != &whole) {
        EXPECT_LT(Psnr(area, whole), psnr - 3.0) << s.name << " is zoomed";
      }
    } else {
      EXPECT_LT(psnr, 15.0) << s.name << " shows no full-screen window";
      // Only the page's window at the top-left: the rest of the desktop is black.
      const uint8_t* p = desktop.At(1000, 600);
      EXPECT_EQ(p[0] + p[1] + p[2], 0) << s.name;
      // The video window shows the live picture again.
      const BgrPicture video =
          RunFfmpeg({"-i", png, "-vf", "crop=636:476:2:2"}, 636, 476, dir.path(), std::string(s.name) + "-video");
      EXPECT_GT(Psnr(video, windowed), 25.0) << s.name;
    }
  }
}

}  // namespace
}  // namespace velo::test
