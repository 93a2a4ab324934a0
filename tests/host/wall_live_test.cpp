// A camera wall: several controls in one page, each in its own box of the
// host window, against GStreamer's RTSP server with a differently coloured
// stream on each mount. Each stream shows in its own quarter, stopping one
// clears only its box, a click and a wheel over one box reach only that
// control; the grid command line shows the same on a real X server; and a
// wall of sixteen started and stopped over and over keeps its threads,
// descriptors and memory.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"
#include "tests/support/xvfb.h"
#include "tests/view/picture_check.h"

namespace velo::test {
namespace {

// A 640x480 window in four 320x240 boxes; each picture lies inside its
// box's 2-pixel border.
constexpr int kBoxWidth = 320;
constexpr int kBoxHeight = 240;
constexpr int kBorder = 2;
constexpr int kPictureWidth = kBoxWidth - 2 * kBorder;
constexpr int kPictureHeight = kBoxHeight - 2 * kBorder;

struct Quarter {
  const char* mount;
  Rgb colour;  // {-1,..}: the SMPTE bars
};
// Row by row: top left, top right, bottom left, bottom right.
const Quarter kQuarters[] = {{"/red", {255, 0, 0}}, {"/green", {0, 255, 0}}, {"/blue", {0, 0, 255}}, {"/bars", {-1, 0, 0}}};

int BoxLeft(int i) { return (i % 2) * kBoxWidth; }
int BoxTop(int i) { return (i / 2) * kBoxHeight; }

// Expects each quarter's stream in its box; `cleared` (when >= 0) names the
// one that must show a plain box instead.
void ExpectWall(const Picture& shot, const std::string& what, int cleared = -1) {
  ASSERT_EQ(shot.width, 2 * kBoxWidth) << what;
  ASSERT_EQ(shot.height, 2 * kBoxHeight) << what;
  for (int i = 0; i < 4; ++i) {
    const int left = BoxLeft(i) + kBorder;
    const int top = BoxTop(i) + kBorder;
    const std::string name = what + " quarter " + std::to_string(i);
    if (i == cleared) {
      // One flat colour, not the stream's.
      const Rgb flat = shot.At(left + kPictureWidth / 2, top + kPictureHeight / 2);
      ExpectUniform(shot, left + 4, top + 4, kPictureWidth - 8, kPictureHeight - 8, flat, name, 8, 4);
      EXPECT_FALSE(Near(flat, kQuarters[i].colour, 80)) << name;
    } else if (kQuarters[i].colour.r < 0) {
      ExpectColourBars(shot, left, top, kPictureWidth, kPictureHeight, name, 48, kGstreamerBarLevel);
    } else {
      ExpectUniform(shot, left + 8, top + 8, kPictureWidth - 16, kPictureHeight / 2, kQuarters[i].colour, name, 12,
                    48);
    }
  }
}

// Mean absolute difference of two pictures over a rectangle, per channel.
double MeanDifference(const Picture& a, const Picture& b, int left, int top, int width, int height) {
  double sum = 0;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      const Rgb p = a.At(x, y);
      const Rgb q = b.At(x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  }
  return sum / (3.0 * width * height);
}

RtspCamera::Options WallMounts(const std::string& size) {
  RtspCamera::Options options;
  options.mounts = {"/red=h264:red", "/green=h264:green", "/blue=h264:blue", "/bars=h264"};
  options.extra = {"--size", size};
  return options;
}

class WallLiveTest : public testing::Test {
 protected:
  void StartCamera(const std::string& size = "640x360") {
    camera_ = std::make_unique<RtspCamera>(dir_.path(), WallMounts(size));
    if (!camera_->Ready()) GTEST_SKIP() << camera_->Problem();
  }
  std::string Shot(const std::string& name) const { return (dir_.path() / name).string(); }

  TempDir dir_{"velo-wall"};
  std::unique_ptr<RtspCamera> camera_;
};

// The page's part every wall page shares: four controls in the quarters,
// each playing its mount (UDP and TCP alternately), and a wait until every
// quarter shows its picture.
std::string WallPrelude(const RtspCamera& camera, const std::string& fisheyeOnBars = "") {
  std::string page = "var P = 'VELOACTIVEX.VeloActiveXCtrl.1';\nvar urls = [";
  for (const Quarter& q : kQuarters) page += "'" + camera.Url(q.mount) + "', ";
  page += R"JS(];
var cams = [];
for (var i = 0; i < 4; i++) {
  cams.push(new ActiveXObject(P, {x: (i % 2) * 320, y: Math.floor(i / 2) * 240, width: 320, height: 240}));
}
)JS" + fisheyeOnBars + R"JS(
for (var i = 0; i < 4; i++) assertEqual(cams[i].Play(urls[i], i % 2 ? 12 : 10), 0, 'Play ' + urls[i]);
function near(p, r, g, b) {
  return Math.abs(((p >> 16) & 255) - r) < 60 && Math.abs(((p >> 8) & 255) - g) < 60 && Math.abs((p & 255) - b) < 60;
}
function waitWall() {
  for (var n = 0; n < 150; n++) {
    if (near(host.pixel(160, 60), 255, 0, 0) && near(host.pixel(480, 60), 0, 255, 0) &&
        near(host.pixel(160, 300), 0, 0, 255) && !near(host.pixel(480, 300), 40, 40, 40)) {
      sleep(500);
      return;
    }
    sleep(100);
  }
  throw new Error('the wall did not show every stream');
}
waitWall();
)JS";
  return page;
}

TEST_F(WallLiveTest, FourControlsEachShowTheirStreamInTheirBoxAndStopAlone) {
  StartCamera();
  const std::string page = WallPrelude(*camera_) + "host.screenshot('" + Shot("wall.png") + R"JS(');
cams[0].Stop();
sleep(800);
host.screenshot(')JS" + Shot("stopped.png") + R"JS(');
// A box moved later: the control's layout follows it.
host.place(cams[1], {x: 0, y: 0, width: 320, height: 240});
sleep(600);
assert(near(host.pixel(160, 60), 0, 255, 0), 'the green control moved to the top left');
host.place(cams[1], {x: 320, y: 0, width: 320, height: 240});
var refused = false;
try { host.place(cams[1], {x: 0, y: 0, width: 0, height: 10}); } catch (e) { refused = true; }
assert(refused, 'a box without area is refused');
for (var i = 1; i < 4; i++) cams[i].Stop();
sleep(300);
)JS";
  const HostRun run = RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480", "--timeout", "60"});
  ASSERT_EQ(run.status, 0) << run.output;
  ExpectWall(Decode(Shot("wall.png"), dir_.path()), "wall");
  ExpectWall(Decode(Shot("stopped.png"), dir_.path()), "one stopped", 0);
}

// Each control gets two motion windows, the second one selected; a click on
// the first one in the top right box selects it there and nowhere else. The
// bars control dewarps its picture as a fisheye and is given the focus by a
// click: a wheel notch over the blue box leaves its view alone, one over its
// own box zooms it.
TEST_F(WallLiveTest, ClickAndWheelReachOnlyTheControlUnderThePointer) {
  StartCamera();
  const std::string page =
      WallPrelude(*camera_, "assertEqual(cams[3].SetAttrStr('FISHEYE_MODE', 'PTZ'), 0, 'fisheye');\n") + R"JS(
for (var i = 0; i < 4; i++) {
  cams[i].AddMotion(20, 20, 100, 100);
  cams[i].AddMotion(150, 120, 300, 220);
}
sleep(200);
function selected() {
  var r = [];
  for (var i = 0; i < 4; i++) r.push(cams[i].GetMotionPoint(0, 0));
  return r.join(',');
}
assertEqual(selected(), '150,150,150,150', 'the newest block is selected');
host.mouse('down', 320 + 60, 60, 1);
host.mouse('up', 320 + 60, 60, 0);
sleep(200);
assertEqual(selected(), '150,20,150,150', 'the click selected a block of the top right control only');
for (var i = 0; i < 4; i++) { cams[i].RemoveMotion(); cams[i].RemoveMotion(); }
// A click gives the fisheye box the focus that wheel steering asks for.
host.mouse('rdown', 480, 360, 0);
host.mouse('rup', 480, 360, 0);
sleep(400);
host.screenshot(')JS" + Shot("before.png") +
      R"JS(');
host.wheel(120, 160, 360);
sleep(1200);
host.screenshot(')JS" + Shot("elsewhere.png") +
      R"JS(');
host.wheel(120, 480, 360);
sleep(1200);
host.screenshot(')JS" + Shot("over.png") +
      R"JS(');
for (var i = 0; i < 4; i++) cams[i].Stop();
sleep(300);
)JS";
  const HostRun run = RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480", "--timeout", "60"});
  ASSERT_EQ(run.status, 0) << run.output;
  const Picture before = Decode(Shot("before.png"), dir_.path());
  const Picture elsewhere = Decode(Shot("elsewhere.png"), dir_.path());
  const Picture over = Decode(Shot("over.png"), dir_.path());
  ASSERT_EQ(before.width, 640);
  ASSERT_EQ(elsewhere.width, 640);
  ASSERT_EQ(over.width, 640);
  const int left = BoxLeft(3) + kBorder;
  const int top = BoxTop(3) + kBorder;
  const double unmoved = MeanDifference(before, elsewhere, left, top, kPictureWidth, kPictureHeight);
  const double zoomed = MeanDifference(elsewhere, over, left, top, kPictureWidth, kPictureHeight);
  std::printf("[ wall wheel ] fisheye box change: wheel elsewhere %.2f, wheel over it %.2f\n", unmoved, zoomed);
  EXPECT_LT(unmoved, 4.0) << "a wheel over another box moved the fisheye view";
  EXPECT_GT(zoomed, unmoved + 4.0) << "the wheel over the fisheye box did not zoom it";
  // The other boxes keep their streams throughout.
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(MeanDifference(before, over, BoxLeft(i) + kBorder, BoxTop(i) + kBorder, kPictureWidth, kPictureHeight),
              4.0)
        << "quarter " << i;
  }
}

// The same wall from the command line, on a real X server: four --url in a
// 2x2 grid, each with its own type. The command line keeps each picture's
// aspect in its cell: 4:3 pictures fill the 4:3 cells as the page's boxes
// are filled.
TEST_F(WallLiveTest, GridCommandLineShowsEachCameraInItsCell) {
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  StartCamera("640x480");
  XvfbServer x(dir_.path());
  ASSERT_FALSE(x.Display().empty()) << "could not start Xvfb";
  std::vector<std::string> args = {"--size", "640x480", "--timeout", "20", "--grid", "2x2"};
  for (int i = 0; i < 4; ++i) {
    args.insert(args.end(), {"--url", camera_->Url(kQuarters[i].mount), "--type", i % 2 ? "12" : "10"});
  }
  HostRun hostRun;
  std::thread host([&] { hostRun = RunHost(args, VELO_BUILD_REGISTRY, dir_.path(), 60, x.Display()); });

  // Where the window is, once the X server knows it, and then its pixels
  // until every cell shows its stream (bounded).
  int left = -1;
  int top = -1;
  Picture shown;
  for (int attempt = 0; attempt < 40; ++attempt) {
    platform::SleepMs(500);
    const HostRun geometry = RunProgram({"/usr/bin/xdotool", "search", "--name", "velo-host", "getwindowgeometry",
                                         "--shell"},
                                        {}, dir_.path(), 10, x.Display());
    std::istringstream lines(geometry.output);
    for (std::string line; std::getline(lines, line);) {
      std::sscanf(line.c_str(), "X=%d", &left);
      std::sscanf(line.c_str(), "Y=%d", &top);
    }
    if (left < 0 || top < 0 || left + 640 > XvfbServer::kWidth || top + 480 > XvfbServer::kHeight) continue;
    const std::vector<uint8_t> screen = x.GrabScreen(dir_.path());
    if (screen.size() != static_cast<size_t>(XvfbServer::kWidth) * XvfbServer::kHeight * 3) continue;
    shown = Picture{640, 480, std::vector<uint8_t>(640 * 480 * 3)};
    for (int y = 0; y < 480; ++y) {
      for (int px = 0; px < 640; ++px) {
        const size_t from = (static_cast<size_t>(top + y) * XvfbServer::kWidth + left + px) * 3;
        const size_t to = (static_cast<size_t>(y) * 640 + px) * 3;
        shown.rgb[to] = screen[from + 2];
        shown.rgb[to + 1] = screen[from + 1];
        shown.rgb[to + 2] = screen[from];
      }
    }
    if (Near(shown.At(160, 60), kQuarters[0].colour, 60) && Near(shown.At(480, 60), kQuarters[1].colour, 60) &&
        Near(shown.At(160, 300), kQuarters[2].colour, 60) && !Near(shown.At(480, 300), {40, 40, 40}, 12)) {
      platform::SleepMs(500);
      break;
    }
  }
  // The window made larger: the grid follows, so the top-right and
  // bottom-left cameras reach into what was page before (bounded polling).
  bool followed = false;
  if (shown.width == 640) {
    RunProgram({"/usr/bin/xdotool", "search", "--name", "velo-host", "windowsize", "800", "600"}, {}, dir_.path(), 10,
               x.Display());
    for (int attempt = 0; attempt < 20 && !followed; ++attempt) {
      platform::SleepMs(500);
      const std::vector<uint8_t> screen = x.GrabScreen(dir_.path());
      if (screen.size() != static_cast<size_t>(XvfbServer::kWidth) * XvfbServer::kHeight * 3) continue;
      const auto at = [&](int px, int py) {
        const size_t i = (static_cast<size_t>(top + py) * XvfbServer::kWidth + left + px) * 3;
        return Rgb{screen[i + 2], screen[i + 1], screen[i]};
      };
      followed = Near(at(720, 100), kQuarters[1].colour, 60) && Near(at(100, 560), kQuarters[2].colour, 60);
    }
  }
  // A watching host runs until its time is up.
  host.join();
  EXPECT_EQ(hostRun.status, 124) << hostRun.output;
  ASSERT_EQ(shown.width, 640) << "the window was not found on the X server\n" << hostRun.output;
  ExpectWall(shown, "grid");
  EXPECT_TRUE(followed) << "the grid follows the window's new size\n" << hostRun.output;
}

// The largest wall the command line takes: 64 sessions in an 8x8 grid of
// 80x45 cells on a real X server, camera i on mount i % 4, so that every
// cell must show its own camera's picture (the bars' left bar is a light
// grey, the others their colour). Bounded: the window must say all 64 play
// within 60 s, and every cell must show its camera within 30 s after that.
TEST_F(WallLiveTest, GridCommandLineOfSixtyFourCamerasShowsEveryCell) {
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  StartCamera("320x180");
  XvfbServer x(dir_.path());
  ASSERT_FALSE(x.Display().empty()) << "could not start Xvfb";
  constexpr int kCameras = 64;
  constexpr int kCellWidth = 80;
  constexpr int kCellHeight = 45;
  std::vector<std::string> args = {"--size", "640x360", "--timeout", "100", "--grid", "8x8"};
  for (int i = 0; i < kCameras; ++i) args.insert(args.end(), {"--url", camera_->Url(kQuarters[i % 4].mount)});
  HostRun hostRun;
  std::thread host([&] { hostRun = RunHost(args, VELO_BUILD_REGISTRY, dir_.path(), 120, x.Display()); });

  std::optional<XvfbServer::Place> place;
  WaitUntil([&] { return (place = x.FindWindow("64 cameras, 64 playing", dir_.path())).has_value(); }, 60000);
  // Where cell i should show its camera, and what it shows there.
  const auto probeX = [&](int i) { return place->x + (i % 8) * kCellWidth + kBorder + 6; };
  const auto probeY = [&](int i) { return place->y + (i / 8) * kCellHeight + kBorder + 8; };
  const auto expected = [](int i) {
    const Rgb c = kQuarters[i % 4].colour;
    return c.r < 0 ? Rgb{kGstreamerBarLevel, kGstreamerBarLevel, kGstreamerBarLevel} : c;
  };
  const auto shown = [&](const std::vector<uint8_t>& screen, int i) {
    const std::array<int, 3> rgb = XvfbServer::PixelAt(screen, probeX(i), probeY(i));
    return Rgb{rgb[0], rgb[1], rgb[2]};
  };
  std::vector<uint8_t> screen;
  if (place) {
    screen = x.GrabScreenUntil(
        dir_.path(),
        [&](const std::vector<uint8_t>& s) {
          for (int i = 0; i < kCameras; ++i) {
            if (!Near(shown(s, i), expected(i), 60)) return false;
          }
          return true;
        },
        30000);
  }
  x.XdoTool("search --name velo-host windowfocus --sync key q");
  host.join();
  ASSERT_TRUE(place.has_value()) << "the window never said all 64 cameras play\n" << hostRun.output;
  EXPECT_EQ(place->width, 640);
  EXPECT_EQ(place->height, 360);
  for (int i = 0; i < kCameras; ++i) {
    const Rgb got = shown(screen, i);
    EXPECT_TRUE(Near(got, expected(i), 60)) << "cell " << i << " shows " << got.r << "," << got.g << "," << got.b;
  }
  EXPECT_EQ(hostRun.status, 0) << hostRun.output;
}

// Sixteen controls in a 4x4 wall, started and stopped together twenty times:
// after the first rounds the process holds no more threads, descriptors or
// memory than it did.
// A soak: 320 sessions against one GStreamer server take half a minute and
// load both cores, so it runs only when asked (VELO_SOAK=1), not in every
// test run.
TEST_F(WallLiveTest, SixteenControlsStartedAndStoppedTwentyTimesLeakNothing) {
  if (std::getenv("VELO_SOAK") == nullptr) GTEST_SKIP() << "a soak: set VELO_SOAK=1 to run it";
  StartCamera("160x120");
  std::string page = "var P = 'VELOACTIVEX.VeloActiveXCtrl.1';\nvar urls = [";
  for (const Quarter& q : kQuarters) page += "'" + camera_->Url(q.mount) + "', ";
  page += R"JS(];
var cams = [];
for (var i = 0; i < 16; i++) {
  cams.push(new ActiveXObject(P, {x: (i % 4) * 160, y: Math.floor(i / 4) * 120, width: 160, height: 120}));
  if (i > 0) cams[i].Mute(1);
}
function showing(i) {
  var p = host.pixel((i % 4) * 160 + 80, Math.floor(i / 4) * 120 + 40);
  var grey = Math.abs(((p >> 16) & 255) - 40) < 12 && Math.abs(((p >> 8) & 255) - 40) < 12 && Math.abs((p & 255) - 40) < 12;
  return p >= 0 && !grey && p !== 0xffffff;
}
function stats(what) {
  var s = host.process();
  print(what + ' threads=' + s.threads + ' descriptors=' + s.descriptors + ' rssKiB=' + s.rssKiB +
        ' heapInUseKiB=' + s.heapInUseKiB + ' heapHeldKiB=' + s.heapHeldKiB);
  return s;
}
var idle = stats('IDLE');
for (var round = 0; round < 20; round++) {
  for (var i = 0; i < 16; i++) assertEqual(cams[i].Play(urls[i % 4], i % 2 ? 12 : 10), 0, 'Play ' + i);
  var shown = 0;
  // Sixteen sessions start together: on a loaded machine the last may take
  // a while (bounded at 30 s).
  for (var n = 0; n < 300 && shown < 16; n++) {
    sleep(100);
    shown = 0;
    for (var i = 0; i < 16; i++) if (showing(i)) shown++;
  }
  assertEqual(shown, 16, 'every control shows its stream in round ' + round);
  for (var i = 0; i < 16; i++) assertEqual(cams[i].Stop(), 0, 'Stop ' + i);
  // The sessions' threads end on their own; wait (bounded) until the count
  // has settled.
  var before = -1;
  for (var n = 0; n < 30; n++) {
    var now = host.process().threads;
    if (now === before) break;
    before = now;
    sleep(200);
  }
  stats('ROUND ' + round);
}
)JS";
  std::ofstream(dir_.path() / "sixteen.js") << page;
  const HostRun run = RunHost({"--headless", "--size", "640x480", "--timeout", "280", (dir_.path() / "sixteen.js").string()},
                              VELO_BUILD_REGISTRY, dir_.path(), 300);
  ASSERT_EQ(run.status, 0) << run.output;
  struct Stats {
    int threads = -1, descriptors = -1;
    long rssKiB = -1, heapInUseKiB = -1, heapHeldKiB = -1;
  };
  const auto read = [&](const std::string& what) {
    Stats s;
    const size_t at = run.output.find(what + " threads=");
    if (at != std::string::npos) {
      std::sscanf(run.output.c_str() + at + what.size(),
                  " threads=%d descriptors=%d rssKiB=%ld heapInUseKiB=%ld heapHeldKiB=%ld", &s.threads,
                  &s.descriptors, &s.rssKiB, &s.heapInUseKiB, &s.heapHeldKiB);
    }
    return s;
  };
  const Stats idle = read("IDLE");
  const Stats warm = read("ROUND 1");
  const Stats last = read("ROUND 19");
  std::printf("[ wall 16x20 ] threads %d/%d/%d, descriptors %d/%d/%d, RSS %ld/%ld/%ld KiB (idle/round 1/round 19)\n",
              idle.threads, warm.threads, last.threads, idle.descriptors, warm.descriptors, last.descriptors,
              idle.rssKiB, warm.rssKiB, last.rssKiB);
  std::printf("[ wall 16x20 ] RSS by round (KiB):");
  for (int round = 0; round < 20; ++round) std::printf(" %ld", read("ROUND " + std::to_string(round)).rssKiB);
  std::printf("\n[ wall 16x20 ] heap in use / held by round (KiB):");
  for (int round = 0; round < 20; ++round) {
    const Stats s = read("ROUND " + std::to_string(round));
    std::printf(" %ld/%ld", s.heapInUseKiB, s.heapHeldKiB);
  }
  std::printf("\n");
  ASSERT_GT(idle.threads, 0) << run.output;
  ASSERT_GT(last.threads, 0) << run.output;
  // Each control keeps its own few threads while it exists; the sessions'
  // come and go.
  EXPECT_LE(last.threads, warm.threads) << "threads left behind by stopped sessions\n" << run.output;
  EXPECT_LE(last.descriptors, warm.descriptors) << "descriptors grew over the rounds\n" << run.output;
  // The threads' heap arenas fill over the first rounds and then hold; a
  // stream's picture lost each round would add about a mebibyte a round.
  const Stats settled = read("ROUND 5");
  EXPECT_LT(last.rssKiB - settled.rssKiB, 10 * 1024) << "memory grew over the rounds\n" << run.output;
}

}  // namespace
}  // namespace velo::test
