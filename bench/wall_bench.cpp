// A camera wall's cost: 1, 2, 4, 8 and 16 controls in one velo-host, each
// playing a 640x360 30 fps H.264 stream over TCP from the local GStreamer
// RTSP server for a fixed time, against as many ffmpeg processes decoding the
// same streams to BGR side by side, in the same run. Each control's cell is
// the stream's size plus its border, so nothing is scaled.
//
// The benchmark's time is CPU seconds per stream (user + system, from wait4,
// over all of velo-host or all the ffmpeg processes). Counters: the CPU
// seconds in all, peak resident memory in all and per added stream (MiB,
// against the one-stream run), frames decoded per stream, and for ours the
// cost of N streams over N times the cost of one (flat scaling reads 1.0).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_measure.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"

namespace {

namespace fs = std::filesystem;
using velo::bench::Measured;

constexpr int kSeconds = 15;
constexpr int kWidth = 640;
constexpr int kHeight = 360;
constexpr int kBorder = 2;

// The camera of every run: one shared stream that all clients receive.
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
    options.extra = {"--size", std::to_string(kWidth) + "x" + std::to_string(kHeight)};
    camera_ = std::make_unique<velo::test::RtspCamera>(dir_.path(), options);
  }
  velo::test::TempDir dir_{"velo-wall-bench"};
  std::unique_ptr<velo::test::RtspCamera> camera_;
};

int Columns(int streams) {
  int columns = 1;
  while (columns * columns < streams) ++columns;
  return columns;
}

// velo-host with `streams` controls in a grid, measured once per count.
const Measured& Ours(int streams) {
  static std::map<int, Measured> measured;
  if (const auto found = measured.find(streams); found != measured.end()) return found->second;
  Camera& camera = Camera::Get();
  const int columns = Columns(streams);
  const int rows = (streams + columns - 1) / columns;
  const int cellWidth = kWidth + 2 * kBorder;
  const int cellHeight = kHeight + 2 * kBorder;
  std::string page = "var P = 'VELOACTIVEX.VeloActiveXCtrl.1';\n";
  page += "for (var i = 0; i < " + std::to_string(streams) + "; i++) {\n";
  page += "  var cam = new ActiveXObject(P, {x: (i % " + std::to_string(columns) + ") * " + std::to_string(cellWidth) +
          ", y: Math.floor(i / " + std::to_string(columns) + ") * " + std::to_string(cellHeight) +
          ", width: " + std::to_string(cellWidth) + ", height: " + std::to_string(cellHeight) + "});\n";
  page += "  if (i > 0) cam.Mute(1);\n";
  page += "  cam.Play('" + camera.Url() + "', 12);\n}\n";
  page += "sleep(" + std::to_string(kSeconds * 1000) + ");\n";
  const fs::path file = camera.Dir() / ("wall" + std::to_string(streams) + ".js");
  std::ofstream(file) << page;
  const std::string window = std::to_string(columns * cellWidth) + "x" + std::to_string(rows * cellHeight);
  Measured m = velo::bench::RunMeasured(
      {VELO_HOST_EXE, "--headless", "--size", window, "--timeout", std::to_string(kSeconds + 30), file.string()},
      camera.Dir() / ("ours" + std::to_string(streams) + ".log"), kSeconds + 40,
      {"VELO_REGISTRY=" + std::string(VELO_BUILD_REGISTRY), "SDL_AUDIODRIVER=dummy"});
  m.framesDecoded = velo::bench::SumOfNumbers(m.output, R"(video window: (\d+) pictures decoded)");
  return measured[streams] = m;
}

// `streams` ffmpeg processes side by side, their costs added up.
Measured Peers(int streams) {
  Camera& camera = Camera::Get();
  std::vector<Measured> each(static_cast<size_t>(streams));
  std::vector<std::thread> threads;
  for (int i = 0; i < streams; ++i) {
    threads.emplace_back([&, i] {
      each[static_cast<size_t>(i)] = velo::bench::RunMeasured(
          {"ffmpeg", "-nostdin", "-rtsp_transport", "tcp", "-i", camera.Url(), "-t", std::to_string(kSeconds),
           "-pix_fmt", "bgr24", "-f", "null", "-"},
          camera.Dir() / ("ffmpeg" + std::to_string(streams) + "_" + std::to_string(i) + ".log"), kSeconds + 20);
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

void Report(benchmark::State& state, const Measured& m, int streams, double oneStreamRssMiB) {
  for (auto _ : state) state.SetIterationTime(m.cpuSeconds / streams);
  state.counters["streams"] = streams;
  state.counters["cpu_s"] = m.cpuSeconds;
  state.counters["rss_MiB"] = m.rssMiB;
  state.counters["rss_MiB_per_added_stream"] = streams > 1 ? (m.rssMiB - oneStreamRssMiB) / (streams - 1) : 0;
  state.counters["frames_per_stream"] = m.framesDecoded / streams;
}

int Streams(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

bool Skip(benchmark::State& state) {
  if (!Camera::Get().Ready()) {
    state.SkipWithError("GStreamer's RTSP server did not start");
    return true;
  }
  return false;
}

void BM_Ours(benchmark::State& state) {
  if (Skip(state)) return;
  const int streams = Streams(state);
  const Measured& m = Ours(streams);
  if (!m.ok || m.framesDecoded == 0) {
    state.SkipWithError(("velo-host played nothing: " + m.output.substr(0, 2000)).c_str());
    return;
  }
  const Measured& one = Ours(1);
  Report(state, m, streams, one.rssMiB);
  state.counters["cost_vs_n_times_one"] = one.cpuSeconds > 0 ? m.cpuSeconds / (streams * one.cpuSeconds) : 0;
}

void BM_Ffmpeg(benchmark::State& state) {
  if (Skip(state)) return;
  static std::map<int, double> rssOfOne;
  const int streams = Streams(state);
  const Measured m = Peers(streams);
  if (streams == 1) rssOfOne[1] = m.rssMiB;
  Report(state, m, streams, rssOfOne.count(1) != 0 ? rssOfOne[1] : m.rssMiB / streams);
}

void Case(benchmark::internal::Benchmark* b, int streams) {
  b->Arg(streams)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

#define VELO_WALL_CASE(n)                                                                              \
  BENCHMARK(BM_Ours)->Name("wall_" #n "x640x360_vs_ffmpeg/ours")->Apply([](auto* b) { Case(b, n); }); \
  BENCHMARK(BM_Ffmpeg)->Name("wall_" #n "x640x360_vs_ffmpeg/peer")->Apply([](auto* b) { Case(b, n); })

VELO_WALL_CASE(1);
VELO_WALL_CASE(2);
VELO_WALL_CASE(4);
VELO_WALL_CASE(8);
VELO_WALL_CASE(16);

}  // namespace
