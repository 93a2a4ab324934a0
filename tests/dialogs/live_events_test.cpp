// The camera's event streams through velo-host and the control library: a
// page docks the motion bar and plays scripted motion streams from lighttpd
// behind Digest (above and below the threshold, then off), the bar reads the
// token stream of older firmware on its fixed port inside a private network
// namespace, and face boxes from a face stream are drawn over ffmpeg's live
// picture and cleared by the camera's next event. Screenshots are checked
// by their pixels.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/events_cgi.h"
#include "tests/support/process.h"
#include "tests/view/picture_check.h"

namespace velo {
namespace {

using test::Decode;
using test::Picture;
using test::Rgb;

constexpr Rgb kRed{255, 50, 50};
constexpr Rgb kGreen{90, 255, 90};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kFaceGreen{77, 255, 77};
constexpr int kTolerance = 16;

// The host window is 640x480: the bar takes the rightmost 50 pixels, its
// frame 40x70 five pixels in from the bar's bottom-left corner: x 595..635,
// y 405..475, grid lines every 7 pixels up from 475.
constexpr int kBarX = 615;
constexpr int kLowInFill = 472;   // inside a fill of any level from 5 up
constexpr int kHighInFill = 450;  // inside a fill of level 50, above one of 10
constexpr int kVideoX = 300;

void ExpectPixel(const Picture& p, int x, int y, Rgb colour, const std::string& what) {
  ASSERT_GT(p.width, x);
  ASSERT_GT(p.height, y);
  const Rgb got = p.At(x, y);
  EXPECT_TRUE(test::Near(got, colour, kTolerance))
      << what << " at (" << x << ", " << y << "): " << got.r << "," << got.g << "," << got.b;
}

std::string Shot(const std::string& file) { return "host.screenshot('" + file + "');\n"; }

TEST(LiveEventsTest, MotionBarFollowsTheLevelsTheThresholdAndTheSwitch) {
  test::EventsCgiServer cgi;
  if (!cgi.Ready()) GTEST_SKIP() << "lighttpd with the CGI could not be started";
  cgi.Script("high", {"Enabled=1;Sensitivity=80;Level=50;", "hold 20"});
  cgi.Script("low", {"Enabled=1;Sensitivity=80;Level=10;", "hold 20"});
  cgi.Script("off", {"Enabled=1;Sensitivity=80;Level=50;", "hold 1", "Enabled=0;Sensitivity=80;Level=50;", "hold 20"});
  test::TempDir dir("velo-live-bar");
  const std::string d = dir.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.SetAttrInt('HTTPPORT', " + std::to_string(cgi.Port()) + ");\n"
      "cam.SetAttrStr('USER', 'viewer');\n"
      "cam.SetAttrStr('PASS', 's3cret pass');\n"
      "cam.SetAttrInt('BGCOLOR', 0x0000FF);\n"
      "cam.SetAttrStr('MOTIONDLG', 'BAR');\n"
      "cam.StartMotion('http://127.0.0.1/digest/events.cgi?high');\n"
      "sleep(1500);\n" + Shot(d + "/high.png") +
      "cam.StartMotion('127.0.0.1/digest/events.cgi?low');\n"
      "sleep(1500);\n" + Shot(d + "/low.png") +
      "cam.StartMotion('http://127.0.0.1/digest/events.cgi?off');\n"
      "sleep(3000);\n" + Shot(d + "/off.png");
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;

  const Picture high = Decode(dir.path() / "high.png", dir.path());
  const Picture low = Decode(dir.path() / "low.png", dir.path());
  const Picture off = Decode(dir.path() / "off.png", dir.path());
  // 50 above the threshold (100 - 80): red to half the frame's height.
  ExpectPixel(high, kBarX, kLowInFill, kRed, "level 50");
  ExpectPixel(high, kBarX, kHighInFill, kRed, "level 50");
  ExpectPixel(high, kBarX, 420, kBlue, "above the fill: the page's background");
  ExpectPixel(high, kBarX, 200, kBlue, "above the frame");
  ExpectPixel(high, 595, 430, kBlack, "the frame's left edge");
  // 10 below it: green, low.
  ExpectPixel(low, kBarX, kLowInFill, kGreen, "level 10");
  ExpectPixel(low, kBarX, kHighInFill, kBlue, "above level 10");
  // Off: the empty frame with its grid.
  ExpectPixel(off, kBarX, kLowInFill, kBlue, "detection off");
  ExpectPixel(off, kBarX, 475 - 7 * 5, kBlack, "a grid line");
  // The video keeps the rest of the window.
  ExpectPixel(off, kVideoX, 240, Rgb{40, 40, 40}, "the empty picture area");
}

// Older firmware: tokens on port 5656, which only a private network
// namespace lets a test serve.
TEST(LiveEventsTest, MotionBarReadsTheTokenStream) {
  if (!test::HaveProgram("unshare") || !test::HaveProgram("ip") || !test::HaveProgram("python3")) {
    GTEST_SKIP() << "unshare, ip and python3 are needed";
  }
  test::TempDir dir("velo-live-tokens");
  const std::string d = dir.path().string();
  // Level 0x3C = 60 with sensitivity 0x96 - 100 = 50: above the threshold.
  // The server answers every connection the same and keeps it open 20 s.
  std::ofstream(dir.path() / "tokens.py") <<
      "import socket, time\n"
      "s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
      "s.bind(('127.0.0.1', 5656)); s.listen(4)\n"
      "c, _ = s.accept()\n"
      "c.sendall(b'\\r\\n96$1')\n"
      "time.sleep(0.3)\n"
      "c.sendall(b'4$3C$')\n"
      "time.sleep(20)\n";
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.SetAttrStr('MOTIONDLG', 'BAR');\n"
      "sleep(500);\n"
      "cam.StartMotion('127.0.0.1');\n"
      "sleep(2000);\n" + Shot(d + "/tokens.png");
  std::ofstream(dir.path() / "page.js") << page;
  const std::string script = "ip link set lo up && (python3 " + d + "/tokens.py &) && sleep 0.5 && exec '" +
                             std::string(VELO_HOST_EXE) + "' --headless --timeout 30 --size 640x480 " + d + "/page.js";
  const test::HostRun run =
      test::RunProgram({"unshare", "-n", "bash", "-c", script}, VELO_BUILD_REGISTRY, dir.path(), 40);
  if (run.status != 0 && run.output.find("unshare") != std::string::npos) GTEST_SKIP() << run.output;
  ASSERT_EQ(run.status, 0) << run.output;
  const Picture shot = Decode(dir.path() / "tokens.png", dir.path());
  ExpectPixel(shot, kBarX, kLowInFill, kRed, "level 60 at sensitivity 50");
  ExpectPixel(shot, kBarX, 432, kRed, "level 60 reaches 42 pixels up");
  ExpectPixel(shot, kBarX, 420, Rgb{255, 255, 255}, "above the fill: the default background");
}

TEST(LiveEventsTest, FaceBoxesAreDrawnOverThePictureAndCleared) {
  if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  test::EventsCgiServer cgi;
  if (!cgi.Ready()) GTEST_SKIP() << "lighttpd with the CGI could not be started";
  cgi.Script("faces", {"Enabled=1;_Face=2,0.25_0.25_0.5_0.5,0.8_0.1_0.1_0.1;", "hold 20"});
  cgi.Script("cleared", {"Enabled=1;_Face=1,0.25_0.25_0.5_0.5;", "hold 1", "Enabled=1;_Face=0;", "hold 20"});
  test::TempDir dir("velo-live-faces");
  const uint16_t port = test::FreeTcpPort();
  test::ChildProcess camera({"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i",
                             "color=c=0x808080:size=640x480:rate=10", "-q:v", "2", "-content_type",
                             "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-t", "40", "-listen", "1",
                             "http://127.0.0.1:" + std::to_string(port) + "/"},
                            dir.path() / "camera.log");
  ASSERT_TRUE(test::WaitForListeningPort(port, 10000)) << "ffmpeg's MJPEG server did not start";
  const std::string d = dir.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.SetAttrStr('USER', 'viewer');\n"
      "cam.SetAttrStr('PASS', 's3cret pass');\n"
      "if (cam.Play('http://127.0.0.1:" + std::to_string(port) + "/', 2) !== 0) exit(2);\n"
      "cam.SetAttrStr('FACEINFOPATH', '" + cgi.Url("digest", "faces") + "');\n"
      "sleep(2500);\n" + Shot(d + "/hidden.png") +
      "cam.SetAttrInt('SHOW_FACE_INFO', 1);\n"
      "sleep(800);\n" + Shot(d + "/faces.png") +
      "cam.SetAttrStr('FACEINFOPATH', '" + cgi.Url("digest", "cleared") + "');\n"
      "sleep(3000);\n" + Shot(d + "/cleared.png") +
      "cam.Stop();\n"
      "sleep(200);\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;

  const Picture hidden = Decode(dir.path() / "hidden.png", dir.path());
  const Picture faces = Decode(dir.path() / "faces.png", dir.path());
  const Picture cleared = Decode(dir.path() / "cleared.png", dir.path());
  // The picture fills 2..638 x 2..478 (a 2-pixel border): the first box
  // runs from (161, 121) to (479, 359), the second from (511, 50) to (575, 98).
  struct Mark {
    int x, y;
    const char* what;
  };
  const Mark edges[] = {{320, 121, "first box, top"}, {479, 240, "first box, right"}, {161, 300, "first box, left"},
                        {320, 359, "first box, bottom"}, {540, 50, "second box, top"}, {575, 70, "second box, right"}};
  const Mark inside[] = {{320, 240, "inside the first box"}, {540, 75, "inside the second box"},
                         {60, 400, "outside both"}};
  for (const Mark& m : edges) {
    ExpectPixel(faces, m.x, m.y, kFaceGreen, m.what);
    ExpectPixel(hidden, m.x, m.y, kGrey, std::string(m.what) + " while not shown");
    ExpectPixel(cleared, m.x, m.y, kGrey, std::string(m.what) + " after the clearing event");
  }
  for (const Mark& m : inside) ExpectPixel(faces, m.x, m.y, kGrey, m.what);
}

}  // namespace
}  // namespace velo
