// A camera wall's cost: velo-host's grid command line with 1, 4, 16 and 64
// cameras (--grid 1x1 to 8x8), each a 640x360 30 fps H.264 session over TCP
// of one mount of the local GStreamer RTSP server (the server encodes once
// and sends to every session), against as many ffmpeg processes decoding the
// same streams to BGR side by side, in the same run. Every cell is 160x90, so
// the window grows with the wall (1280x720 at 64) and each camera costs the
// same conversion whatever the count; the picture is scaled down 4x into it,
// as on any wall.
//
// The benchmark's time is CPU seconds per camera (user + system, from wait4,
// over all of velo-host or all the ffmpeg processes). Counters: the CPU
// seconds in all, peak resident memory in all and per added camera (MiB,
// against the one-camera run), pictures decoded per camera and CPU
// milliseconds per picture, for ours the cost per camera against that of one
// camera (flat scaling reads 1.0), the cells that reported their counts and
// the fewest pictures one of them drew, and the machine's load average when
// the case began (other work shares the cores: read the CPU figures with it).
//
// Each control reports what it decoded and drew as it closes. The host gives
// the page's end a short grace before it exits; on a starved machine a wall
// of 64 may not close every control within it, and the cells that did not
// report are left out of the per-camera picture counts.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_measure.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"

namespace {

namespace fs = std::filesystem;
using velo::bench::Measured;

constexpr int kSeconds = 20;
constexpr int kCellWidth = 160;
constexpr int kCellHeight = 90;

// The camera of every run: one shared stream that all sessions receive.
class Camera {
 public:
  static Camera& Get() {
    static Camera camera;
    return camera;
  }
  bool Ready() const { return camera_ != nullptr && camera_->Ready(); }
  std::string Url() const { return camera_->Url("/h264"); }
  const fs::path& Dir() const { return dir_.path(); }

 private:
  Camera() {
    velo::test::RtspCamera::Options options;
    options.mounts = {"/h264=h264"};
    options.extra = {"--size", "640x360"};
    camera_ = std::make_unique<velo::test::RtspCamera>(dir_.path(), options);
  }
  velo::test::TempDir dir_{"velo-wall-bench"};
  std::unique_ptr<velo::test::RtspCamera> camera_;
};

int Columns(int cameras) {
  int columns = 1;
  while (columns * columns < cameras) ++columns;
  return columns;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

struct Wall {
  Measured measured;
  int cellsReported = 0;  // controls that said what they decoded and drew
  double fewestDrawn = 0;  // the fewest pictures one of them drew
  double load = 0;
};

// velo-host --grid CxR with `cameras` sessions of the one mount, measured
// once per count. Each control says at its end how many pictures it decoded
// and drew (the diagnostics).
const Wall& Ours(int cameras) {
  static std::map<int, Wall> walls;
  if (const auto found = walls.find(cameras); found != walls.end()) return found->second;
  Camera& camera = Camera::Get();
  const int columns = Columns(cameras);
  const int rows = (cameras + columns - 1) / columns;
  std::vector<std::string> argv = {VELO_HOST_EXE,
                                   "--headless",
                                   "--size",
                                   std::to_string(columns * kCellWidth) + "x" + std::to_string(rows * kCellHeight),
                                   "--grid",
                                   std::to_string(columns) + "x" + std::to_string(rows),
                                   "--timeout",
                                   std::to_string(kSeconds)};
  for (int i = 0; i < cameras; ++i) argv.insert(argv.end(), {"--url", camera.Url(), "--type", "12"});
  Wall wall;
  wall.load = LoadAverage();
  wall.measured = velo::bench::RunMeasured(
      argv, camera.Dir() / ("ours" + std::to_string(cameras) + ".log"), kSeconds + 30,
      {"VELO_REGISTRY=" + std::string(VELO_BUILD_REGISTRY), "SDL_AUDIODRIVER=dummy", "VELO_DEBUG=1"});
  const std::string& output = wall.measured.output;
  const std::regex line(R"(video window: (\d+) pictures decoded, (\d+) drawn)");
  wall.fewestDrawn = std::numeric_limits<double>::max();
  for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it) {
    const double drawn = std::atof((*it)[2].str().c_str());
    wall.measured.framesDecoded += std::atof((*it)[1].str().c_str());
    wall.measured.framesDrawn += drawn;
    ++wall.cellsReported;
    wall.fewestDrawn = std::min(wall.fewestDrawn, drawn);
  }
  if (wall.cellsReported == 0) wall.fewestDrawn = 0;
  return walls[cameras] = wall;
}

// `cameras` ffmpeg processes side by side, their costs added up.
Measured Peers(int cameras) {
  Camera& camera = Camera::Get();
  std::vector<Measured> each(static_cast<size_t>(cameras));
  std::vector<std::thread> threads;
  for (int i = 0; i < cameras; ++i) {
    threads.emplace_back([&, i] {
      each[static_cast<size_t>(i)] = velo::bench::RunMeasured(
          {"ffmpeg", "-nostdin", "-rtsp_transport", "tcp", "-i", camera.Url(), "-t", std::to_string(kSeconds),
           "-pix_fmt", "bgr24", "-f", "null", "-"},
          camera.Dir() / ("ffmpeg" + std::to_string(cameras) + "_" + std::to_string(i) + ".log"), kSeconds + 30);
    });
  }
  for (std::thread& t : threads) t.join();
  Measured total;
  total.ok = true;
  for (const Measured& m : each) {
    total.ok = total.ok && m.ok;
    total.cpuSeconds += m.cpuSeconds;
    total.rssMiB += m.rssMiB;
    total.framesDecoded += velo::bench::LastNumber(m.output, R"(frame=\s*(\d+))");
  }
  return total;
}

// `counted` cameras said how many pictures they decoded (all of them for ffmpeg).
void Report(benchmark::State& state, const Measured& m, int cameras, int counted, double oneCameraRssMiB,
            double load) {
  for (auto _ : state) state.SetIterationTime(m.cpuSeconds / cameras);
  const double picturesPerCamera = counted > 0 ? m.framesDecoded / counted : 0;
  state.counters["cameras"] = cameras;
  state.counters["cpu_s"] = m.cpuSeconds;
  state.counters["rss_MiB"] = m.rssMiB;
  state.counters["rss_MiB_per_added_camera"] = cameras > 1 ? (m.rssMiB - oneCameraRssMiB) / (cameras - 1) : 0;
  state.counters["frames_per_camera"] = picturesPerCamera;
  state.counters["cpu_ms_per_picture"] = picturesPerCamera > 0 ? 1000 * m.cpuSeconds / (picturesPerCamera * cameras) : 0;
  state.counters["load_avg"] = load;
}

int Cameras(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

bool Skip(benchmark::State& state) {
  if (!Camera::Get().Ready()) {
    state.SkipWithError("GStreamer's RTSP server did not start");
    return true;
  }
  return false;
}

void BM_Ours(benchmark::State& state) {
  if (Skip(state)) return;
  const int cameras = Cameras(state);
  const Wall& wall = Ours(cameras);
  if (!wall.measured.ok || wall.measured.framesDecoded == 0) {
    state.SkipWithError(("velo-host played nothing: " + wall.measured.output.substr(0, 2000)).c_str());
    return;
  }
  const Wall& one = Ours(1);
  Report(state, wall.measured, cameras, wall.cellsReported, one.measured.rssMiB, wall.load);
  state.counters["cells_reported"] = wall.cellsReported;
  state.counters["fewest_drawn_in_a_cell"] = wall.fewestDrawn;
  state.counters["cpu_per_camera_vs_one"] =
      one.measured.cpuSeconds > 0 ? wall.measured.cpuSeconds / (cameras * one.measured.cpuSeconds) : 0;
}

void BM_Ffmpeg(benchmark::State& state) {
  if (Skip(state)) return;
  static std::map<int, double> rssOfOne;
  const int cameras = Cameras(state);
  const double load = LoadAverage();
  const Measured m = Peers(cameras);
  if (cameras == 1) rssOfOne[1] = m.rssMiB;
  Report(state, m, cameras, cameras, rssOfOne.count(1) != 0 ? rssOfOne[1] : m.rssMiB / cameras, load);
}

void Case(benchmark::internal::Benchmark* b, int cameras) {
  b->Arg(cameras)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

#define VELO_WALL_CASE(n)                                                                              \
  BENCHMARK(BM_Ours)->Name("wall_" #n "x640x360_vs_ffmpeg/ours")->Apply([](auto* b) { Case(b, n); }); \
  BENCHMARK(BM_Ffmpeg)->Name("wall_" #n "x640x360_vs_ffmpeg/peer")->Apply([](auto* b) { Case(b, n); })

VELO_WALL_CASE(1);
VELO_WALL_CASE(4);
VELO_WALL_CASE(16);
VELO_WALL_CASE(64);

}  // namespace
