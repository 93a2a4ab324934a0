// Impaired links: our loopback relay (tests/support/link_relay.h) between
// GStreamer's RTSP server and velo-host loses, reorders, delays or cuts the
// traffic for a while. Each page plays a moving ball through the relay,
// waits until it moves, waits out the impairment and then waits (bounded)
// until the ball moves again; two screenshots taken then must each show one
// clean white ball on black, in different places.
//
// All cases run at once, each with its own relay and velo-host, against one
// camera, so that the suite lasts about as long as its longest case.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/link_relay.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"
#include "tests/view/picture_check.h"

namespace velo::test {
namespace {

constexpr int kUdp = 10;  // RTP over UDP unicast
constexpr int kTcp = 12;  // RTP interleaved in the RTSP connection

// The impairment starts this long after the camera's first reply (the ball
// shows well before) and lasts the second figure.
constexpr uint32_t kStartMs = 3000;
constexpr uint32_t kLengthMs = 5000;

struct LinkCase {
  const char* name;
  int type;
  Impairment impairment;
  int recoverSeconds;  // bound on the wait for the ball to move again
  // What the relay must have done to the link for the case to count.
  bool expectDrops = false;
  bool expectReordering = false;
  bool expectReconnect = false;
};

Impairment Windowed(Impairment impairment) {
  impairment.startMs = kStartMs;
  impairment.lengthMs = kLengthMs;
  return impairment;
}

const LinkCase kCases[] = {
    {"a fifth of the datagrams lost", kUdp, Windowed({.lossPercent = 20, .seed = 7}), 10, true},
    {"datagrams reordered", kUdp, Windowed({.reorderDepth = 3}), 10, false, true},
    {"500 ms late over UDP", kUdp, {.delayMs = 500}, 10},
    {"500 ms late over TCP", kTcp, {.delayMs = 500}, 10},
    {"cut for 5 s over UDP", kUdp, Windowed({.cut = true}), 10, true},
    {"cut for 5 s over TCP", kTcp, Windowed({.cut = true}), 10},
    // The camera seems gone: the client pauses 5 to 9 s after the closed
    // connection and connects again (perhaps twice, if the first try still
    // meets the cut).
    {"cut for 5 s with connections reset", kTcp, Windowed({.cut = true, .resetOnCut = true}), 30, false, false,
     true},
};

// The page: the ball moving (three samples in a row each unlike the one
// before, with the ball in them), then the wait through the impairment, the
// same test again, then two screenshots. A grid of bright/dark bits stands
// for a sample.
std::string LinkPage(const std::string& url, const LinkCase& c, const std::string& dir) {
  const bool windowed = c.impairment.lengthMs != UINT32_MAX;
  return "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
         "if (cam.Play('" + url + "', " + std::to_string(c.type) + ") !== 0) exit(2);\n" + R"JS(
function sample() {
  var s = '';
  for (var y = 8; y < 480; y += 16) for (var x = 8; x < 640; x += 16) s += ((host.pixel(x, y) >> 8) & 255) > 128 ? '1' : '0';
  return s;
}
function moving(limitSteps) {
  var last = sample(), changes = 0;
  for (var n = 0; n < limitSteps; n++) {
    sleep(150);
    var now = sample();
    changes = (now !== last && now.indexOf('1') >= 0) ? changes + 1 : 0;
    last = now;
    if (changes >= 3) return n;
  }
  return -1;
}
if (moving(130) < 0) { print('the ball never moved'); exit(3); }
)JS" + (windowed ? "sleep(" + std::to_string(c.impairment.startMs + c.impairment.lengthMs) + ");\n" : "") +
         "var steps = moving(" + std::to_string(c.recoverSeconds * 1000 / 150) + ");\n" + R"JS(
if (steps < 0) { print('the ball did not move again'); exit(4); }
print('MOVING AGAIN after ' + steps + ' samples');
host.screenshot(')JS" + dir + R"JS(/a.png');
sleep(400);
host.screenshot(')JS" + dir + R"JS(/b.png');
cam.Stop();
sleep(200);
)JS";
}

struct Ball {
  int bright = 0;  // pixels of the ball
  int between = 0;  // neither ball nor background: damage (or the ball's rim)
  double x = 0, y = 0;
  int width = 0, height = 0;
};

// The window's picture area (inside its 2-pixel border) read as a ball on
// black.
Ball FindBall(const Picture& p) {
  Ball ball;
  int left = p.width, right = -1, top = p.height, bottom = -1;
  for (int y = 2; y < p.height - 2; ++y) {
    for (int x = 2; x < p.width - 2; ++x) {
      const Rgb c = p.At(x, y);
      const int low = std::min({c.r, c.g, c.b});
      const int high = std::max({c.r, c.g, c.b});
      if (low > 190) {
        ++ball.bright;
        ball.x += x;
        ball.y += y;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      } else if (high > 60) {
        ++ball.between;
      }
    }
  }
  if (ball.bright > 0) {
    ball.x /= ball.bright;
    ball.y /= ball.bright;
    ball.width = right - left + 1;
    ball.height = bottom - top + 1;
  }
  return ball;
}

void ExpectCleanBall(const Ball& ball, const std::string& what) {
  // videotestsrc's ball at 320x240, drawn twice as large in the window: about
  // 80 pixels across.
  EXPECT_GT(ball.bright, 2000) << what;
  EXPECT_LT(ball.bright, 12000) << what;
  EXPECT_LT(ball.width, 130) << what << ": the bright pixels are not one ball";
  EXPECT_LT(ball.height, 130) << what << ": the bright pixels are not one ball";
  EXPECT_LT(ball.between, 4000) << what << ": damaged picture";
}

TEST(ImpairedLinkTest, PicturesRecoverAfterLossReorderingDelayAndCuts) {
  if (!HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  TempDir dir("velo-impaired");
  RtspCamera::Options options;
  options.mounts = {"/ball=h264:ball"};
  options.extra = {"--size", "320x240"};
  RtspCamera camera(dir.path(), options);
  if (!camera.Ready()) GTEST_SKIP() << camera.Problem();

  struct Result {
    HostRun run;
    LinkRelay::Counts counts;
    std::filesystem::path dir;
  };
  std::vector<Result> results(std::size(kCases));
  std::vector<std::thread> runs;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    runs.emplace_back([&, i] {
      const LinkCase& c = kCases[i];
      Result& r = results[i];
      r.dir = dir.path() / ("case" + std::to_string(i));
      std::filesystem::create_directories(r.dir);
      LinkRelay relay(camera.Port(), c.impairment);
      if (!relay.Ready()) return;
      const std::string url = "rtsp://127.0.0.1:" + std::to_string(relay.Port()) + "/ball";
      r.run = RunPage(LinkPage(url, c, r.dir.string()), VELO_BUILD_REGISTRY, r.dir, {"--timeout", "55"});
      r.counts = relay.Totals();
    });
  }
  for (std::thread& t : runs) t.join();

  for (size_t i = 0; i < std::size(kCases); ++i) {
    const LinkCase& c = kCases[i];
    const Result& r = results[i];
    SCOPED_TRACE(c.name);
    const LinkRelay::Counts& n = r.counts;
    std::printf("[ link ] %-38s exit %d, %.1f s; datagrams in %llu (%llu impaired) out %llu dropped %llu reordered %llu; "
                "connections %llu refused %llu\n",
                c.name, r.run.status, r.run.seconds, static_cast<unsigned long long>(n.datagramsIn),
                static_cast<unsigned long long>(n.datagramsInWindow),
                static_cast<unsigned long long>(n.datagramsOut), static_cast<unsigned long long>(n.datagramsDropped),
                static_cast<unsigned long long>(n.datagramsReordered), static_cast<unsigned long long>(n.connections),
                static_cast<unsigned long long>(n.refused));
    ASSERT_EQ(r.run.status, 0) << r.run.output;
    if (c.type == kUdp) {
      EXPECT_GT(n.datagramsOut, 100u) << "the media did not go through the relay";
    }
    if (c.expectDrops) {
      EXPECT_GT(n.datagramsDropped, 20u);
    }
    if (c.impairment.lossPercent > 0) {
      // About a fifth of what came while the loss acted.
      EXPECT_GT(n.datagramsDropped * 100, n.datagramsInWindow * 12);
      EXPECT_LT(n.datagramsDropped * 100, n.datagramsInWindow * 28);
    }
    if (c.expectReordering) {
      EXPECT_GT(n.datagramsReordered, 20u);
    }
    if (c.expectReconnect) {
      EXPECT_GE(n.refused, 1u);
      EXPECT_GE(n.connections, 2u);
    } else {
      EXPECT_EQ(n.connections, 1u) << "the session should have lived through it";
    }
    const Ball a = FindBall(Decode(r.dir / "a.png", r.dir));
    const Ball b = FindBall(Decode(r.dir / "b.png", r.dir));
    std::printf("[ link ] %-38s ball %d px (%dx%d, %d between) at %.0f,%.0f then %.0f,%.0f\n", c.name, a.bright,
                a.width, a.height, a.between, a.x, a.y, b.x, b.y);
    ExpectCleanBall(a, "first picture after");
    ExpectCleanBall(b, "second picture after");
    EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 2.0) << "the ball did not move between the pictures";
  }
}

}  // namespace
}  // namespace velo::test
