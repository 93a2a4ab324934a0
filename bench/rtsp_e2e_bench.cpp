// The whole live path over RTSP: 1280x720 and 1920x1080 30 fps H.264 over
// TCP from the local GStreamer RTSP server for a fixed time, played by
//   ours: velo-host showing the stream at its own size (RTSP client,
//         depacketizer, decode thread, conversion to BGR straight into the
//         window; the window is 4 pixels larger each way so that the picture
//         area inside its 2-pixel border is the stream's size and the
//         conversion does not scale), and the 1080p stream once more in a
//         1284x724 window (drawn at 1280x720: the scaled case, what a person
//         watching a large camera in a window sees),
//   peer: ffmpeg -rtsp_transport tcp -i URL -pix_fmt bgr24 -f null -
//   peer: ffmpeg decoding only (-f null without a pixel format: no
//         conversion at all), the floor for any player of the stream,
//   peer: GStreamer rtspsrc ! rtph264depay ! avdec_h264 ! videoconvert (BGR),
// each as its own process against the same camera in the same run. The
// benchmark's time is the process's CPU seconds (user + system, from wait4);
// counters: peak resident memory (MiB) and the frames decoded and drawn.
// Our figure is measured once per window and set against every peer.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/process_measure.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"

namespace {

namespace fs = std::filesystem;
using velo::bench::LastNumber;
using velo::bench::Measured;
using velo::bench::ReportMeasured;
using velo::bench::RunMeasured;

constexpr int kSeconds = 20;

// One camera per picture height (16:9), started on first use.
class Camera {
 public:
  static Camera& Get(int height) {
    static std::map<int, std::unique_ptr<Camera>> cameras;
    std::unique_ptr<Camera>& camera = cameras[height];
    if (!camera) camera.reset(new Camera(height * 16 / 9, height));
    return *camera;
  }
  bool Ready() const { return camera_ != nullptr && camera_->Ready(); }
  std::string Url() const { return camera_->Url("/h264"); }
  const fs::path& Dir() const { return dir_.path(); }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  Camera(int width, int height) : width_(width), height_(height) {
    velo::test::RtspCamera::Options options;
    options.mounts = {"/h264=h264"};
    options.extra = {"--size", std::to_string(width) + "x" + std::to_string(height)};
    camera_ = std::make_unique<velo::test::RtspCamera>(dir_.path(), options);
  }
  int width_;
  int height_;
  velo::test::TempDir dir_{"velo-rtsp-bench"};
  std::unique_ptr<velo::test::RtspCamera> camera_;
};

// The window that shows the stream at its own size (inside the 2-pixel
// border), as a width (the height is the camera's, plus 4).
constexpr int kOwnSize = 0;

// Ours is measured once per size and window and set against every peer.
const Measured& Ours(int height, int windowWidth) {
  static std::map<std::pair<int, int>, Measured> measured;
  if (const auto found = measured.find({height, windowWidth}); found != measured.end()) return found->second;
  Camera& camera = Camera::Get(height);
  const fs::path page = camera.Dir() / "play.js";
  std::ofstream(page) << "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
                         "cam.Play('" + camera.Url() + "', 12);\n"
                         "sleep(" + std::to_string(kSeconds * 1000) + ");\n";
  const int width = windowWidth == kOwnSize ? camera.Width() + 4 : windowWidth;
  const int windowHeight = windowWidth == kOwnSize ? camera.Height() + 4 : (windowWidth - 4) * 9 / 16 + 4;
  const std::string window = std::to_string(width) + "x" + std::to_string(windowHeight);
  // Another build's velo-host and registry may stand in for ours, to set a
  // change against the tree it was made on in one run.
  const char* host = std::getenv("VELO_BENCH_HOST");
  const char* registry = std::getenv("VELO_BENCH_REGISTRY");
  Measured m = RunMeasured({host != nullptr ? host : VELO_HOST_EXE, "--headless", "--size", window, "--timeout", std::to_string(kSeconds + 30),
                            page.string()},
                           camera.Dir() / "ours.log", kSeconds + 40,
                           // The picture counts come from the diagnostics, off by default.
                           {"VELO_REGISTRY=" + std::string(registry != nullptr ? registry : VELO_BUILD_REGISTRY),
                            "SDL_AUDIODRIVER=dummy",
                            "VELO_DEBUG=1"});
  m.framesDecoded = LastNumber(m.output, R"(video window: (\d+) pictures decoded)");
  m.framesDrawn = LastNumber(m.output, R"(pictures decoded, (\d+) drawn)");
  return measured[{height, windowWidth}] = m;
}

int Height(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
int WindowWidth(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

bool Skip(benchmark::State& state) {
  if (!Camera::Get(Height(state)).Ready()) {
    state.SkipWithError("GStreamer's RTSP server did not start");
    return true;
  }
  return false;
}

void BM_Ours(benchmark::State& state) {
  if (Skip(state)) return;
  const Measured& m = Ours(Height(state), WindowWidth(state));
  if (!m.ok || m.framesDecoded == 0) state.SkipWithError(("velo-host played nothing: " + m.output).c_str());
  ReportMeasured(state, m);
}

void BM_Ffmpeg(benchmark::State& state) {
  if (Skip(state)) return;
  Camera& camera = Camera::Get(Height(state));
  Measured m = RunMeasured({"ffmpeg", "-nostdin", "-rtsp_transport", "tcp", "-i", camera.Url(), "-t",
                            std::to_string(kSeconds), "-pix_fmt", "bgr24", "-f", "null", "-"},
                           camera.Dir() / "ffmpeg.log", kSeconds + 20);
  m.framesDecoded = LastNumber(m.output, R"(frame=\s*(\d+))");
  m.framesDrawn = m.framesDecoded;  // converted to BGR, nothing drawn
  ReportMeasured(state, m);
}

void BM_DecodeOnly(benchmark::State& state) {
  if (Skip(state)) return;
  Camera& camera = Camera::Get(Height(state));
  Measured m = RunMeasured({"ffmpeg", "-nostdin", "-rtsp_transport", "tcp", "-i", camera.Url(), "-t",
                            std::to_string(kSeconds), "-f", "null", "-"},
                           camera.Dir() / "decode.log", kSeconds + 20);
  m.framesDecoded = LastNumber(m.output, R"(frame=\s*(\d+))");
  m.framesDrawn = 0;
  ReportMeasured(state, m);
}

void BM_Gstreamer(benchmark::State& state) {
  if (Skip(state)) return;
  Camera& camera = Camera::Get(Height(state));
  Measured m = RunMeasured({"gst-launch-1.0", "-e", "-v", "rtspsrc", "location=" + camera.Url(), "protocols=tcp",
                            "latency=0", "!", "rtph264depay", "!", "avdec_h264", "!", "videoconvert", "!",
                            "video/x-raw,format=BGR", "!", "fpsdisplaysink", "video-sink=fakesink",
                            "text-overlay=false", "sync=false"},
                           camera.Dir() / "gst.log", kSeconds);
  m.framesDecoded = LastNumber(m.output, R"(rendered:\s*(\d+))");
  m.framesDrawn = m.framesDecoded;
  ReportMeasured(state, m);
}

// Our one measurement per size and window, set against each peer.
void Case(benchmark::internal::Benchmark* b, int height, int windowWidth) {
  b->Args({height, windowWidth})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}
void At720(benchmark::internal::Benchmark* b) { Case(b, 720, kOwnSize); }
void At1080(benchmark::internal::Benchmark* b) { Case(b, 1080, kOwnSize); }
void At1080In1284(benchmark::internal::Benchmark* b) { Case(b, 1080, 1284); }

BENCHMARK(BM_Ours)->Name("rtsp_720p30_tcp_vs_ffmpeg/ours")->Apply(At720);
BENCHMARK(BM_Ffmpeg)->Name("rtsp_720p30_tcp_vs_ffmpeg/peer")->Apply(At720);
BENCHMARK(BM_Ours)->Name("rtsp_720p30_tcp_vs_gstreamer/ours")->Apply(At720);
BENCHMARK(BM_Gstreamer)->Name("rtsp_720p30_tcp_vs_gstreamer/peer")->Apply(At720);
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_vs_ffmpeg/ours")->Apply(At1080);
BENCHMARK(BM_Ffmpeg)->Name("rtsp_1080p30_tcp_vs_ffmpeg/peer")->Apply(At1080);
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_vs_gstreamer/ours")->Apply(At1080);
BENCHMARK(BM_Gstreamer)->Name("rtsp_1080p30_tcp_vs_gstreamer/peer")->Apply(At1080);
BENCHMARK(BM_Ours)->Name("rtsp_720p30_tcp_vs_decode_only/ours")->Apply(At720);
BENCHMARK(BM_DecodeOnly)->Name("rtsp_720p30_tcp_vs_decode_only/peer")->Apply(At720);
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_vs_decode_only/ours")->Apply(At1080);
BENCHMARK(BM_DecodeOnly)->Name("rtsp_1080p30_tcp_vs_decode_only/peer")->Apply(At1080);
// The scaled case: against ffmpeg's full-size conversion and against decoding alone.
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_in_1284x724_vs_ffmpeg/ours")->Apply(At1080In1284);
BENCHMARK(BM_Ffmpeg)->Name("rtsp_1080p30_tcp_in_1284x724_vs_ffmpeg/peer")->Apply(At1080In1284);
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_in_1284x724_vs_decode_only/ours")->Apply(At1080In1284);
BENCHMARK(BM_DecodeOnly)->Name("rtsp_1080p30_tcp_in_1284x724_vs_decode_only/peer")->Apply(At1080In1284);

}  // namespace
