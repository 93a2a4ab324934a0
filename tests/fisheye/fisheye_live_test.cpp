// The fisheye layouts as a page uses them: velo-host runs the page, the
// control finds the dewarping library beside itself, and ffmpeg's own HTTP
// MJPEG server plays a fisheye camera (its v360 filter turns a test pattern
// into a fisheye picture). Pictures are checked by content.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/fisheye/ffmpeg_pictures.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace velo::test {
namespace {

// One "R=a,b,c" line of a page's output, as its fields.
std::vector<std::string> Results(const std::string& output) {
  std::vector<std::string> fields;
  const size_t at = output.find("R=");
  if (at == std::string::npos) return fields;
  const size_t end = output.find('\n', at);
  std::string line = output.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
  size_t start = 0;
  for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    fields.push_back(line.substr(start, comma - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

TEST(FisheyePageTest, KeysCreateTheControllerSetTheCircleAndReadItBack) {
  TempDir dir("velo-fisheye-keys");
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "var r = [];\n"
      "r.push(cam.SetAttrStr('FISHEYE_MODE', 'NONE'));\n"  // no controller: none made
      "r.push(cam.GetAttrStr('FISHEYE_CALIBRATE_CX'), cam.GetAttrStr('FISHEYE_CALIBRATE_CY'),\n"
      "       cam.GetAttrStr('FISHEYE_CALIBRATE_DIAMETER'));\n"
      "r.push(cam.SetAttrStr('FISHEYE_MODE', 'PTZ'));\n"
      "r.push(cam.SetAttrStr('FISHEYE_MODE', 'sideways'));\n"
      "r.push(cam.SetAttrStr('FISHEYE_MODE', 'NONE'));\n"  // a controller exists now
      "r.push(cam.SetAttrInt('FISHEYE_CX', 700), cam.SetAttrInt('FISHEYE_CY', 400),\n"
      "       cam.SetAttrInt('FISHEYE_DIAMETER', 800));\n"
      "r.push(cam.GetAttrStr('FISHEYE_CALIBRATE_CX'), cam.GetAttrStr('FISHEYE_CALIBRATE_CY'),\n"
      "       cam.GetAttrStr('FISHEYE_CALIBRATE_DIAMETER'));\n"
      "r.push(cam.SetAttrStr('FISHEYE_PROJECTION_METHOD', 'EQUISOLID'),\n"
      "       cam.SetAttrStr('FISHEYE_FOCAL_LENGTH', '0.7'),\n"
      "       cam.SetAttrStr('FISHEYE_CENTER_CONSTRAIN', '10_20'),\n"
      "       cam.SetAttrInt('FISHEYE_ROTATE_BIAS', 90), cam.SetAttrInt('FISHEYE_VIEW_WIDTH', 640),\n"
      "       cam.SetAttrInt('SHOW_FISHEYE_CALIBRATE', 1), cam.FishEyeCalibrate());\n"
      "r.push(cam.SetAttrStr('MODEL', 'CAM-B2'), cam.SetAttrStr('SENSORMODE', '2048x1536'),\n"
      "       cam.SetAttrStr('ROTATION', 'flip'), cam.SetAttrStr('ROTATION', 'Flip'));\n"
      "print('R=' + r.join(','));\n"
      "print(host.messages());\n";
  const HostRun run = RunPage(page, VELO_BUILD_REGISTRY, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> expected = {"1",   "-1",  "-1", "0", "0", "0", "0", "1", "1", "1", "700",
                                             "400", "800", "0",  "0", "0", "1", "1", "1", "0",
                                             "0",   "0",   "0",  "0"};
  EXPECT_EQ(Results(run.output), expected) << run.output;
  EXPECT_EQ(run.output.find("Can not load"), std::string::npos) << "the library sits beside the control";
}

// ffmpeg serving a still picture (a file) as an MJPEG camera.
class FisheyeCameraTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  }
  void Serve(const std::vector<std::string>& input) {
    port_ = FreeTcpPort();
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-re"};
    argv.insert(argv.end(), input.begin(), input.end());
    argv.insert(argv.end(), {"-q:v", "3", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f",
                             "mpjpeg", "-t", "40", "-listen", "1",
                             "http://127.0.0.1:" + std::to_string(port_) + "/"});
    camera_ = std::make_unique<ChildProcess>(argv, dir_.path() / "camera.log");
    ASSERT_TRUE(WaitForListeningPort(port_, 10000)) << "ffmpeg's MJPEG server did not start";
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  TempDir dir_{"velo-fisheye-live"};
  uint16_t port_ = 0;
  std::unique_ptr<ChildProcess> camera_;
};

TEST_F(FisheyeCameraTest, CalibrationFindsTheCircleOfTheLiveStreamAndMarksIt) {
  // A white disc of diameter 1000 centred at (960, 540) on black.
  const std::string disc = (dir_.path() / "disc.png").string();
  ChildProcess make({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=black:size=1920x1080", "-frames:v",
                     "1", "-vf", "format=gray,geq=lum='if(lte(hypot(X+0.5-960\\,Y+0.5-540)\\,500)\\,255\\,0)'", disc},
                    dir_.path() / "disc.log");
  ASSERT_EQ(make.WaitForExit(30000), 0);
  Serve({"-loop", "1", "-framerate", "5", "-i", disc});
  const std::string shot = (dir_.path() / "marks.png").string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.Play('" + Url() + "', 2);\n"
      "sleep(2500);\n"
      "if (cam.FishEyeCalibrate() !== 0) exit(2);\n"
      "sleep(1500);\n"
      "print('R=' + [cam.GetAttrStr('FISHEYE_CALIBRATE_DIAMETER'), cam.GetAttrStr('FISHEYE_CALIBRATE_CX'),\n"
      "              cam.GetAttrStr('FISHEYE_CALIBRATE_CY')].join(','));\n"
      "cam.SetAttrInt('SHOW_FISHEYE_CALIBRATE', 1);\n"
      "sleep(1500);\n"
      "host.screenshot('" + shot + "');\n"
      "cam.Stop();\n"
      "sleep(200);\n";
  const HostRun run = RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "960x540"});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> values = Results(run.output);
  ASSERT_EQ(values.size(), 3u) << run.output;
  EXPECT_NEAR(std::atoi(values[0].c_str()), 1000, 6) << run.output;
  EXPECT_NEAR(std::atoi(values[1].c_str()), 960, 4) << run.output;
  EXPECT_NEAR(std::atoi(values[2].c_str()), 540, 4) << run.output;

  // The marks are drawn into the picture: the red ring where the disc's left
  // edge is (native x 460, shrunk to the window) and the cross at its centre.
  const BgrPicture screen = RunFfmpeg({"-i", shot}, 960, 540, dir_.path(), "marks");
  ASSERT_FALSE(screen.empty());
  auto redNear = [&](int x0, int y0) {
    for (int y = y0 - 3; y <= y0 + 3; ++y) {
      for (int x = x0 - 6; x <= x0 + 6; ++x) {
        const uint8_t* p = screen.At(x, y);
        if (p[2] > 150 && p[1] < 90 && p[0] < 90) return true;
      }
    }
    return false;
  };
  const double sx = 956.0 / 1920;
  const double sy = 536.0 / 1080;
  EXPECT_TRUE(redNear(2 + static_cast<int>(460 * sx), 2 + static_cast<int>(540 * sy))) << "ring, left";
  EXPECT_TRUE(redNear(2 + static_cast<int>(1460 * sx), 2 + static_cast<int>(540 * sy))) << "ring, right";
  EXPECT_TRUE(redNear(2 + static_cast<int>(960 * sx), 2 + static_cast<int>(40 * sy))) << "ring, top";
  EXPECT_TRUE(redNear(2 + static_cast<int>(960 * sx), 2 + static_cast<int>(540 * sy))) << "cross";
  const uint8_t* inside = screen.At(2 + static_cast<int>(760 * sx), 2 + static_cast<int>(540 * sy));
  EXPECT_GT(inside[0], 200) << "the disc is still white inside the ring";
}

TEST_F(FisheyeCameraTest, PtzLayoutShowsTheFlatViewOfTheFisheyeCamera) {
  // The camera: SMPTE bars seen through a 120-degree rectilinear lens, turned
  // into a 180-degree equidistant fisheye picture by v360.
  const char* flat = "ih_fov=120:iv_fov=104.8";
  Serve({"-f", "lavfi", "-i", "smptebars=size=640x480:rate=10", "-vf",
         std::string("v360=input=flat:") + flat + ":output=fisheye:h_fov=180:v_fov=180:w=960:h=960"});
  const std::string shot = (dir_.path() / "ptz.png").string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "if (cam.SetAttrStr('FISHEYE_MODE', 'PTZ') !== 0) exit(2);\n"
      "cam.Play('" + Url() + "', 2);\n"
      "sleep(3000);\n"
      "host.screenshot('" + shot + "');\n"
      "cam.Stop();\n"
      "sleep(200);\n"
      "print(host.messages());\n";
  const HostRun run = RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;

  // The layout starts at pan 0, tilt 0 and zoom step 2 (90 degrees across)
  // with the picture's top up: the middle of the bars as a 90-degree lens
  // would see them, made here by v360 straight from the flat picture.
  const int width = 636;  // the picture rectangle inside the 2-pixel border
  const int height = 476;
  const BgrPicture expected = FlatViewOfBars(flat, 90, width, height, dir_.path(), "expected");
  ASSERT_FALSE(expected.empty());
  const BgrPicture shown = RunFfmpeg({"-i", shot, "-vf", "crop=636:476:2:2"}, width, height, dir_.path(), "shown");
  ASSERT_FALSE(shown.empty()) << run.output;
  const double psnr = Psnr(shown, expected);
  std::printf("[ live PTZ view ] PSNR %.2f dB against v360's flat view\n", psnr);
  EXPECT_GT(psnr, 25.0);
  // The same view mirrored is far off: the comparison sees the orientation.
  BgrPicture mirrored(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) std::copy_n(expected.At(width - 1 - x, y), 3, mirrored.At(x, y));
  }
  EXPECT_LT(Psnr(shown, mirrored), 20.0);
}

TEST_F(FisheyeCameraTest, LayoutsChangeWhilePlayingAndNoneShowsTheCircleAgain) {
  Serve({"-f", "lavfi", "-i", "smptebars=size=640x480:rate=10", "-vf",
         "v360=input=flat:ih_fov=120:iv_fov=104.8:output=fisheye:h_fov=180:v_fov=180:w=720:h=720"});
  const std::string dir = dir_.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.Play('" + Url() + "', 2);\n"
      "sleep(1500);\n"
      "var layouts = ['PTZ', '360', '4PTZ', 'PANOPTZ', 'PANORAMA'];\n"
      "for (var i = 0; i < layouts.length; ++i) {\n"
      "  if (cam.SetAttrStr('FISHEYE_MODE', layouts[i]) !== 0) exit(2);\n"
      "  sleep(400);\n"
      "}\n"
      "host.screenshot('" + dir + "/panorama.png');\n"
      "if (cam.SetAttrStr('FISHEYE_MODE', 'NONE') !== 0) exit(3);\n"
      "sleep(800);\n"
      "host.screenshot('" + dir + "/none.png');\n"
      "cam.Stop();\n"
      "sleep(200);\n";
  const HostRun run = RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;
  auto dark = [](const uint8_t* p) { return p[0] < 30 && p[1] < 30 && p[2] < 30; };
  // The panorama fills the middle half of the picture; above and below it
  // the picture is black.
  const BgrPicture panorama = RunFfmpeg({"-i", dir + "/panorama.png"}, 640, 480, dir_.path(), "panorama");
  ASSERT_FALSE(panorama.empty());
  for (int x = 20; x < 620; x += 40) {
    EXPECT_TRUE(dark(panorama.At(x, 60))) << "above the band at " << x;
    EXPECT_TRUE(dark(panorama.At(x, 420))) << "below the band at " << x;
  }
  int lit = 0;
  for (int x = 20; x < 620; x += 40) lit += dark(panorama.At(x, 200)) ? 0 : 1;
  EXPECT_GT(lit, 8) << "the band shows the picture";
  // Without a layout the fisheye picture itself is shown again, stretched
  // into the picture rectangle.
  const BgrPicture none = RunFfmpeg({"-i", dir + "/none.png", "-vf", "crop=636:476:2:2"}, 636, 476, dir_.path(), "none");
  ASSERT_FALSE(none.empty());
  const BgrPicture circle = RunFfmpeg(
      {"-f", "lavfi", "-i", "smptebars=size=640x480", "-frames:v", "1", "-vf",
       "v360=input=flat:ih_fov=120:iv_fov=104.8:output=fisheye:h_fov=180:v_fov=180:w=720:h=720,scale=636:476"},
      636, 476, dir_.path(), "circle");
  ASSERT_FALSE(circle.empty());
  const double psnr = Psnr(none, circle);
  std::printf("[ layout NONE ] PSNR %.2f dB against the stretched fisheye picture\n", psnr);
  EXPECT_GT(psnr, 22.0);
}

}  // namespace
}  // namespace velo::test
