// PTZ steering with the mouse over a live picture, through a page in
// velo-host: the camera's CGI (lighttpd behind Digest on port 80, in a
// network namespace of the test's own) logs the requests the mouse became,
// in each PTZ mode. ffmpeg's MJPEG server in the same namespace gives the
// picture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/peers/cgi_camera.h"

namespace velo::test {
namespace {

// The picture fills the 640 x 480 host window inside its 2-pixel border:
// (2, 2) to (638, 478), 636 x 476, its centre at (320, 240).
constexpr int kMjpegPort = 8090;

// The page's control and its steering actions. Each action waits for the
// `requests` it is to become: `served` counts the requests the CGI is to
// have served so far, servedNow() those it has. An action that is to become
// none goes on at once; every request that does come is checked, in order,
// at the end.
std::string SteeringPage(const CgiCamera& camera) {
  return "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
         "var served = 0;\n"
         "function servedNow() { return " + PageLinesIn(camera.Dir() / "requests.log") + "; }\n"
         "function serves(n) { served += n;\n"
         "  " + PageWaitsFor("servedNow() >= served", 5000, "the requests") + "}\n"
         "function click(x, y, requests) { host.mouse('down', x, y, 1); host.mouse('up', x, y, 0); serves(requests); }\n"
         // The zoom starts on the first turn the window takes and stops half a
         // second after the last. A window takes the wheel once it has counted
         // a second of pictures: the page turns until the zoom starts (a turn
         // more only keeps it running).
         "function wheel(delta, x, y, requests) { host.mouse('move', x, y, 0);\n"
         "  if (requests === 0) { host.wheel(delta, x, y); return; }\n"
         "  var before = served;\n"
         "  " + PageWaitsFor("(host.wheel(delta, x, y), servedNow() > before)", 5000, "the zoom") +
         "  serves(requests); }\n"
         "function menu(id) { host.chooseMenu(id); host.mouse('rdown', 320, 240, 0); host.mouse('rup', 320, 240, 0);\n"
         "  return host.menu(); }\n"
         "cam.SetAttrStr('USER', 'viewer');\n"
         "cam.SetAttrStr('PASS', 's3cret pass');\n"
         "cam.SetAttrInt('EN_PT', 1); cam.SetAttrInt('EN_ZOOM', 1);\n"
         "cam.SetAttrInt('EN_CENTER', 1); cam.SetAttrInt('EN_CENTER_ZOOM', 1);\n";
}

// ffmpeg's MJPEG server showing the colour bars on kMjpegPort for a minute.
auto StartBars(CgiCamera& camera) {
  return camera.Start({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "smptebars=size=640x480:rate=10", "-q:v",
                       "5", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-t", "60",
                       "-listen", "1", "http://127.0.0.1:" + std::to_string(kMjpegPort) + "/"},
                      "ffmpeg.log");
}

TEST(LivePtzTest, MouseAndWheelBecomeTheCommandsOfEachPtzMode) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  CgiCamera camera("ptz");
  if (!camera.Problem().empty()) GTEST_SKIP() << camera.Problem();
  auto video = StartBars(camera);
  ASSERT_TRUE(camera.WaitForPort(kMjpegPort, 10000)) << "ffmpeg's MJPEG server did not start";

  const std::string page =
      SteeringPage(camera) +
      // The joystick's move on the press, its stop on the release.
      "function press(x, y, requests) { host.mouse('move', x, y, 0); host.mouse('down', x, y, 1); serves(requests); }\n"
      "function release(x, y, requests) { host.mouse('up', x, y, 0); serves(requests); }\n"
      "function hold(x, y, requests) { press(x, y, requests / 2); release(x, y, requests / 2); }\n"
      "function box(x0, y0, x1, y1) { host.mouse('down', x0, y0, 1); host.mouse('move', x1, y1, 1);\n"
      "  host.mouse('up', x1, y1, 0); serves(1); }\n"
      "cam.SetAttrStr('PTZ_MODE', 'NONE');\n"
      "click(320, 240, 0);\n"
      "cam.SetAttrStr('PTZ_MODE', 'PTZ');\n"
      "cam.Play('http://127.0.0.1:" + std::to_string(kMjpegPort) + "/', 2);\n" +
      PageWaitsForPicture() +
      // The joystick's arrow, read while the press is held.
      "press(478, 240, 1);\n"
      "waitFor(function () { return host.pixel(470, 240) === 0xff0000; }, 2000);\n"
      "print('SHAFT=' + host.pixel(470, 240).toString(16));\n"
      "release(478, 240, 1);\n"
      "wheel(120, 320, 240, 2);\n"
      "print('MENU=' + menu(32785).replace(/\\n/g, '|'));\n"
      "click(100, 100, 1);\n"
      "box(100, 100, 300, 200);\n"
      "box(300, 100, 100, 200);\n"
      "print('MENU2=' + menu(32787).replace(/\\n/g, '|'));\n"
      "cam.SetAttrStr('PTZ_MODE', 'EPTZ');\n"
      "hold(162, 240, 2);\n"
      "cam.SetAttrStr('PTZ_CMD_STREAM_NAME', 'h264_2');\n"
      "wheel(-120, 320, 240, 2);\n"
      "cam.SetAttrStr('PTZ_MODE', 'FISH_4PTZ');\n"
      "wheel(120, 500, 400, 2);\n"
      "hold(241, 121, 2);\n"
      "cam.SetAttrStr('PTZ_MODE', 'FISH_PANOPTZ');\n"
      "wheel(120, 320, 100, 0);\n"
      "wheel(120, 100, 400, 2);\n"
      "cam.SetAttrStr('PTZ_MODE', 'FISH_PTZ');\n"
      "hold(320, 100, 2);\n"
      "cam.SetAttrStr('PTZ_MODE', 'RS485');\n"
      "cam.SetAttrInt('HTTPPORT', 81);\n"
      "hold(320, 400, 2);\n"
      "cam.SetAttrStr('PTZ_MODE', 'NONE');\n"
      "hold(478, 240, 0);\n"
      // Nothing the page can wait for: a second in which no request is to
      // come after the last press without steering.
      "sleep(1000);\n"
      "cam.Stop();\n";
  const HostRun run = camera.RunPage(page, {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("SHAFT=ff0000"), std::string::npos) << "the joystick arrow is drawn\n" << run.output;
  // PTZ steering's menu carries the window's item though the page did not
  // enable the window's own menu.
  EXPECT_NE(run.output.find("MENU=32776 Fullscreen|32785 Set center mode\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("MENU2=32776 Fullscreen|32787 Set emulated joystick mode\n"), std::string::npos)
      << run.output;

  const std::string ptz = "/cgi-bin/com/ptz.cgi?";
  const std::string eptz = "/cgi-bin/com/eptz.cgi?";
  const std::string size = "&imageheight=476&imagewidth=636&stream=jpeg";
  const std::vector<std::string> expected = {
      // PTZ: the joystick right of the centre and its stop, the wheel and its
      // stop, centre mode: a click, a box zooming in, one zooming out.
      ptz + "continuouspantiltmove=49,0",
      ptz + "continuouspantiltmove=0,0",
      ptz + "continuouszoommove=70",
      ptz + "continuouszoommove=0",
      ptz + "center=98,98" + size,
      ptz + "areazoom=198,148,318" + size,
      ptz + "areazoom=198,148,69" + size,
      // e-PTZ with the stream's short name, then with the page's override.
      eptz + "continuouspantiltmove=-49,0&stream=jpeg",
      eptz + "continuouspantiltmove=0,0&stream=jpeg",
      eptz + "continuouszoommove=-70&stream=h264_2",
      eptz + "continuouszoommove=0&stream=h264_2",
      // Four views: the wheel over the lower right, the joystick in the
      // upper left quarter.
      ptz + "continuouszoommove=70&stream=h264_2&region=4",
      ptz + "continuouszoommove=0&stream=h264_2&region=4",
      ptz + "continuouspantiltmove=50,0&stream=h264_2&region=1",
      ptz + "continuouspantiltmove=0,0&stream=h264_2&region=1",
      // Panorama above two views: the wheel over the panorama does nothing.
      ptz + "continuouszoommove=70&stream=h264_2&region=2",
      ptz + "continuouszoommove=0&stream=h264_2&region=2",
      // One fisheye PTZ view, then RS-485 on the page's HTTP port: straight
      // up, straight down.
      ptz + "continuouspantiltmove=0,58&stream=h264_2&region=1",
      ptz + "continuouspantiltmove=0,0&stream=h264_2&region=1",
      ptz + "continuouspantiltmove=0,-67",
      ptz + "continuouspantiltmove=0,0",
  };
  EXPECT_EQ(camera.ServedUris(), expected) << run.output;
  const std::vector<std::string> lines = camera.ServedLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[lines.size() - 1].find(" 127.0.0.1:81 "), std::string::npos) << lines.back();
  EXPECT_NE(lines[lines.size() - 3].find(" 127.0.0.1:80 "), std::string::npos) << lines[lines.size() - 3];
}

// The full-screen window takes over the steering: the wheel zooms the camera
// (not the window's digital zoom) and a click in centre mode is reported in
// the full-screen picture's size; back in the video window, in its size.
TEST(LivePtzTest, SteeringFollowsTheFullScreenWindow) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  CgiCamera camera("ptzfull");
  if (!camera.Problem().empty()) GTEST_SKIP() << camera.Problem();
  auto video = StartBars(camera);
  ASSERT_TRUE(camera.WaitForPort(kMjpegPort, 10000)) << "ffmpeg's MJPEG server did not start";

  // The bars fitted into the 1280 x 800 headless desktop: 1066 x 800 at x 107.
  // The full-screen window is shown at once, and has drawn the picture (whose
  // size the click is reported in) by the zoom's stop, half a second later.
  const std::string page =
      SteeringPage(camera) +
      "cam.SetAttrStr('PTZ_MODE', 'PTZ');\n"
      "cam.Play('http://127.0.0.1:" + std::to_string(kMjpegPort) + "/', 2);\n" +
      PageWaitsForPicture() +
      "cam.FullScreen();\n"
      "wheel(120, 640, 400, 2);\n"
      "print('MENU=' + menu(32785).replace(/\\n/g, '|'));\n"
      "click(207, 100, 1);\n"
      "host.key(27);\n"
      // Back in the video window, a click is placed in the picture that
      // window drew last, and until it draws again that is the full-screen
      // one. Nothing the page can read tells when it has: a few pictures'
      // time (10 a second).
      "sleep(800);\n"
      "click(100, 100, 1);\n"
      "cam.Stop();\n";
  const HostRun run = camera.RunPage(page, {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("MENU=32772 Normal view|32785 Set center mode\n"), std::string::npos) << run.output;
  const std::string ptz = "/cgi-bin/com/ptz.cgi?";
  const std::vector<std::string> expected = {
      ptz + "continuouszoommove=70",
      ptz + "continuouszoommove=0",
      ptz + "center=100,100&imageheight=800&imagewidth=1066&stream=jpeg",
      ptz + "center=98,98&imageheight=476&imagewidth=636&stream=jpeg",
  };
  EXPECT_EQ(camera.ServedUris(), expected) << run.output;
}

}  // namespace
}  // namespace velo::test
