// Start/stop soak: one control plays GStreamer's RTSP server and stops again,
// cycle after cycle, stopping at every stage of a session (before it
// connects, in the middle of the RTSP exchange, while pictures flow), over
// UDP and over TCP in turn; every tenth cycle waits for a picture, so the
// stream is known to be live. The page reads velo-host's threads, descriptors
// and memory after the first cycles and at the end: the sessions' threads and
// descriptors must all be gone. Built with the sanitizers, the same run is
// the leak check (LeakSanitizer at velo-host's exit) and the race check.
//
// VELO_SOAK_CYCLES sets the count (30 by default, the short version every
// test run makes; scripts/soak.sh runs a thousand).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELO_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELO_SOAK_SANITIZED 1
#endif
#endif

namespace velo::test {
namespace {

constexpr int kDefaultCycles = 30;
// The figures are taken after this many cycles (the allocator's arenas and
// the codec's pools have grown to their working size) and at the end.
constexpr int kWarmCycles = 10;

int Cycles() {
  const char* text = std::getenv("VELO_SOAK_CYCLES");
  const int cycles = text != nullptr ? std::atoi(text) : kDefaultCycles;
  return cycles > kWarmCycles ? cycles : kDefaultCycles;
}

std::string SoakPage(const std::string& url, int cycles) {
  return "var url = '" + url + "', cycles = " + std::to_string(cycles) + ", warm = " + std::to_string(kWarmCycles) +
         ";\n" + R"JS(
var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');
// How long each cycle plays before its Stop: the session is stopped in
// every stage, from not yet connected to streaming.
var holds = [0, 20, 60, 150, 300, 700];
function showing() {
  var p = host.pixel(320, 120);
  var grey = Math.abs(((p >> 16) & 255) - 40) < 12 && Math.abs(((p >> 8) & 255) - 40) < 12 && Math.abs((p & 255) - 40) < 12;
  return p >= 0 && !grey;
}
// The stopped sessions' threads end on their own: wait (bounded) until the
// count holds still.
function settled(what) {
  var before = -1, s;
  for (var n = 0; n < 50; n++) {
    s = host.process();
    if (s.threads === before) break;
    before = s.threads;
    sleep(200);
  }
  print(what + ' threads=' + s.threads + ' descriptors=' + s.descriptors + ' rssKiB=' + s.rssKiB +
        ' heapInUseKiB=' + s.heapInUseKiB);
}
for (var i = 0; i < cycles; i++) {
  if (i === warm) settled('WARM');
  var live = i % 10 === 9;
  if (live) {
    // The last session's picture goes with it: wait until it has.
    for (var n = 0; n < 100 && showing(); n++) sleep(20);
    assert(!showing(), 'the picture stayed after Stop before cycle ' + i);
  }
  assertEqual(cam.Play(url, i % 2 ? 12 : 10), 0, 'Play in cycle ' + i);
  if (live) {
    // A failed attempt is tried again after a pause of up to 39 s.
    // A picture counts once it holds for three looks in a row; one that
    // shows and goes again is noted.
    var n = 0, held = 0, gone = 0;
    while (held < 3 && n++ < 500) {
      sleep(100);
      if (showing()) {
        held++;
      } else {
        if (held > 0) gone++;
        held = 0;
      }
    }
    assert(held >= 3, 'no steady picture in cycle ' + i);
    if (n > 30 || gone > 0) print('SLOW START in cycle ' + i + ': ' + n * 100 + ' ms, ' + gone + ' pictures gone again');
  } else {
    sleep(holds[i % holds.length]);
  }
  assertEqual(cam.Stop(), 0, 'Stop in cycle ' + i);
  sleep(20);
}
sleep(300);
settled('END');
)JS";
}

struct Figures {
  int threads = -1, descriptors = -1;
  long rssKiB = -1, heapInUseKiB = -1;
};

Figures Read(const std::string& output, const std::string& what) {
  Figures f;
  const size_t at = output.find(what + " threads=");
  if (at != std::string::npos) {
    std::sscanf(output.c_str() + at + what.size(), " threads=%d descriptors=%d rssKiB=%ld heapInUseKiB=%ld",
                &f.threads, &f.descriptors, &f.rssKiB, &f.heapInUseKiB);
  }
  return f;
}

TEST(StartStopSoakTest, LiveStreamStartedAndStoppedOverAndOverLeavesNothingBehind) {
  if (!HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  TempDir dir("velo-soak");
  RtspCamera::Options options;
  options.mounts = {"/h264=h264"};
  options.extra = {"--size", "320x240"};
  RtspCamera camera(dir.path(), options);
  if (!camera.Ready()) GTEST_SKIP() << camera.Problem();

  const int cycles = Cycles();
  // About half a second a cycle; under ThreadSanitizer several times that.
  const int limitSeconds = 60 + 3 * cycles;
  const std::filesystem::path page = dir.path() / "soak.js";
  std::ofstream(page) << SoakPage(camera.Url("/h264"), cycles);
  const HostRun run = RunHost({"--headless", "--timeout", std::to_string(limitSeconds), page.string()},
                              VELO_BUILD_REGISTRY, dir.path(), limitSeconds + 30);
  // A leak found by LeakSanitizer at velo-host's exit, or a race, ends it
  // with a non-zero status.
  ASSERT_EQ(run.status, 0) << run.output;
  const Figures warm = Read(run.output, "WARM");
  const Figures end = Read(run.output, "END");
  std::printf("[ soak ] %d cycles in %.0f s: threads %d -> %d, descriptors %d -> %d, RSS %ld -> %ld KiB, "
              "heap in use %ld -> %ld KiB (after %d cycles -> at the end), peak %ld KiB\n",
              cycles, run.seconds, warm.threads, end.threads, warm.descriptors, end.descriptors, warm.rssKiB,
              end.rssKiB, warm.heapInUseKiB, end.heapInUseKiB, kWarmCycles, run.peakMemoryKb);
  // Sessions that took long to show their picture (a failed attempt and the
  // client's pause before the next), for the record.
  for (size_t at = run.output.find("SLOW START"); at != std::string::npos;
       at = run.output.find("SLOW START", at + 1)) {
    std::printf("[ soak ] %s\n", run.output.substr(at, run.output.find('\n', at) - at).c_str());
  }
  ASSERT_GT(warm.threads, 0) << run.output;
  ASSERT_GT(end.threads, 0) << run.output;
  EXPECT_LE(end.threads, warm.threads) << "threads left behind by stopped sessions";
  EXPECT_LE(end.descriptors, warm.descriptors) << "descriptors left behind by stopped sessions";
#ifndef VELO_SOAK_SANITIZED
  // A picture, a decoder or a session record kept by every stopped session
  // would add tens to hundreds of KiB a cycle to what the program holds; the
  // allocator's resident pages go back to the system after each session.
  // (Under the sanitizers freed memory is held in quarantine on purpose and
  // their allocators tell nothing: the leak check stands in for this.)
  if (warm.heapInUseKiB >= 0) {
    EXPECT_LT(end.heapInUseKiB - warm.heapInUseKiB, 1024) << "the memory in use grew over the cycles";
  }
  EXPECT_LT(end.rssKiB - warm.rssKiB, 8 * 1024) << "the resident memory grew over the cycles";
#endif
}

}  // namespace
}  // namespace velo::test
