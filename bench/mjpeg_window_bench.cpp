// An MJPEG camera of 1280x720 at 30 frames a second, shown by velo-host for a
// fixed time, beside ffmpeg decoding the same stream, each as its own process
// in the same run:
//   ours (small window): velo-host's picture area 640x360 (the window 4
//         pixels larger each way for its 2-pixel border), so that the JPEG
//         decoder may decode each picture at half its size;
//   ours (full window): the picture area the stream's own size, for the cost
//         of decoding every picture whole;
//   peer: ffmpeg -i URL -pix_fmt bgr24 -f null - (every picture decoded and
//         converted to BGR at its own size);
//   peer (scaled): the same with -vf scale=640:360, converted at the size
//         our small window draws.
// The camera is ffmpeg's HTTP server sending a clip it made beforehand,
// copied, not encoded, so that the camera costs little beside the clients
// (it serves one client, so each client gets one of its own). The
// benchmark's time is the client process's CPU seconds (user + system, from
// wait4); counters: peak resident memory and the frames decoded and drawn.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/process_measure.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using velo::bench::LastNumber;
using velo::bench::Measured;
using velo::bench::ReportMeasured;
using velo::bench::RunMeasured;

constexpr int kSeconds = 20;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;

// The clip the cameras send, made once: ten seconds of the moving test
// pattern as JPEG pictures, looped by the camera.
class Clip {
 public:
  static Clip& Get() {
    static Clip clip;
    return clip;
  }
  bool Ready() const { return ready_; }
  const fs::path& Dir() const { return dir_.path(); }
  const fs::path& File() const { return file_; }

 private:
  Clip() : file_(dir_.path() / "camera.mkv") {
    velo::test::ChildProcess ffmpeg({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                         ":rate=" + std::to_string(kFps),
                                     "-t", "10", "-c:v", "mjpeg", "-q:v", "4", "-pix_fmt", "yuvj420p", file_.string()},
                                    dir_.path() / "clip.log");
    const std::optional<int> status = ffmpeg.WaitForExit(120000);
    ready_ = status == 0 && fs::exists(file_);
  }
  velo::test::TempDir dir_{"velo-mjpeg-window-bench"};
  fs::path file_;
  bool ready_ = false;
};

// One camera for one client: the clip in real time, looped, as
// multipart/x-mixed-replace.
class Camera {
 public:
  explicit Camera(const Clip& clip) : port_(velo::test::FreeTcpPort()) {
    process_ = std::make_unique<velo::test::ChildProcess>(
        std::vector<std::string>{"ffmpeg", "-nostdin", "-v", "error", "-re", "-stream_loop", "-1", "-i",
                                 clip.File().string(), "-c:v", "copy", "-content_type",
                                 "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-listen", "1",
                                 Url()},
        clip.Dir() / ("camera" + std::to_string(port_) + ".log"));
    ready_ = process_->Started() && velo::test::WaitForListeningPort(port_, 10000);
  }
  bool Ready() const { return ready_; }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  uint16_t port_;
  std::unique_ptr<velo::test::ChildProcess> process_;
  bool ready_ = false;
};

// Null (the case skipped) when the clip or its camera could not be made.
std::unique_ptr<Camera> StartCamera(benchmark::State& state) {
  if (!Clip::Get().Ready()) {
    state.SkipWithError("ffmpeg could not make the clip");
    return nullptr;
  }
  auto camera = std::make_unique<Camera>(Clip::Get());
  if (!camera->Ready()) {
    state.SkipWithError("ffmpeg's MJPEG server did not start");
    return nullptr;
  }
  return camera;
}

// Each client is measured once per argument and set against every case that
// names it.
// The case's two arguments name both clients (so that ours and the peer's
// names pair up); `argument` is the one this client reads.
template <typename Measure>
void Cached(benchmark::State& state, const std::string& key, int argument, Measure measure) {
  static std::map<std::string, Measured> measured;
  const std::string name = key + "/" + std::to_string(argument);
  auto found = measured.find(name);
  if (found == measured.end()) {
    const auto camera = StartCamera(state);
    if (!camera) return;
    found = measured.emplace(name, measure(*camera, argument)).first;
  }
  const Measured& m = found->second;
  if (!m.ok || m.framesDecoded == 0) {
    state.SkipWithError((key + " showed nothing: " + m.output).c_str());
    return;
  }
  ReportMeasured(state, m);
}

// The argument: the width of the picture area (16:9).
Measured Ours(const Camera& camera, int width) {
  const int height = width * 9 / 16;
  const fs::path page = Clip::Get().Dir() / "play.js";
  std::ofstream(page) << "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
                         "if (cam.Play('" + camera.Url() + "', 2) !== 0) exit(2);\n"
                         "sleep(" + std::to_string(kSeconds * 1000) + ");\n";
  const std::string window = std::to_string(width + 4) + "x" + std::to_string(height + 4);
  // Diagnostics on for the window's count of pictures decoded and drawn.
  Measured m = RunMeasured({VELO_HOST_EXE, "--headless", "--size", window, "--timeout", std::to_string(kSeconds + 30),
                            page.string()},
                           Clip::Get().Dir() / "ours.log", kSeconds + 40,
                           {"VELO_REGISTRY=" + std::string(VELO_BUILD_REGISTRY), "SDL_AUDIODRIVER=dummy",
                            "VELO_DEBUG=1"});
  m.framesDecoded = LastNumber(m.output, R"(video window: (\d+) pictures decoded)");
  m.framesDrawn = LastNumber(m.output, R"(pictures decoded, (\d+) drawn)");
  return m;
}

// The argument: 0 for BGR at the stream's own size, else the width it is
// scaled to (16:9).
Measured Ffmpeg(const Camera& camera, int width) {
  // The stream carries no times (ffmpeg would take it as 25 fps): a count of
  // pictures makes the same run time as ours.
  std::vector<std::string> argv{"ffmpeg",    "-nostdin", "-i", camera.Url(),
                                "-frames:v", std::to_string(kSeconds * kFps)};
  if (width > 0) {
    argv.insert(argv.end(), {"-vf", "scale=" + std::to_string(width) + ":" + std::to_string(width * 9 / 16)});
  }
  argv.insert(argv.end(), {"-pix_fmt", "bgr24", "-f", "null", "-"});
  Measured m = RunMeasured(argv, Clip::Get().Dir() / "ffmpeg.log", kSeconds + 20);
  m.framesDecoded = LastNumber(m.output, R"(frame=\s*(\d+))");
  m.framesDrawn = m.framesDecoded;  // converted to BGR, nothing drawn
  return m;
}

// Arguments: our picture area's width, and the width ffmpeg scales to (0:
// none).
void BM_Ours(benchmark::State& state) { Cached(state, "velo-host", static_cast<int>(state.range(0)), Ours); }
void BM_Ffmpeg(benchmark::State& state) { Cached(state, "ffmpeg", static_cast<int>(state.range(1)), Ffmpeg); }

void Once(benchmark::internal::Benchmark* b) {
  b->ArgNames({"window", "ffmpeg_scale"})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}

BENCHMARK(BM_Ours)->Name("mjpeg_720p30_in_360p_window_vs_ffmpeg/ours")->Args({640, 0})->Apply(Once);
BENCHMARK(BM_Ffmpeg)->Name("mjpeg_720p30_in_360p_window_vs_ffmpeg/peer")->Args({640, 0})->Apply(Once);
BENCHMARK(BM_Ours)->Name("mjpeg_720p30_in_360p_window_vs_ffmpeg_scaled/ours")->Args({640, 640})->Apply(Once);
BENCHMARK(BM_Ffmpeg)->Name("mjpeg_720p30_in_360p_window_vs_ffmpeg_scaled/peer")->Args({640, 640})->Apply(Once);
BENCHMARK(BM_Ours)->Name("mjpeg_720p30_full_size_vs_ffmpeg/ours")->Args({kWidth, 0})->Apply(Once);
BENCHMARK(BM_Ffmpeg)->Name("mjpeg_720p30_full_size_vs_ffmpeg/peer")->Args({kWidth, 0})->Apply(Once);

}  // namespace
