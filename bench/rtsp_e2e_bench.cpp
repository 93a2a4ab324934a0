// The whole live path over RTSP: 1280x720 and 1920x1080 30 fps H.264, and
// 1280x720 30 fps H.265, over TCP from the local GStreamer RTSP server for a
// fixed time, played by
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
//   peer: GStreamer rtspsrc ! rtph264depay ! avdec_h264 ! videoconvert (BGR)
//         (rtph265depay ! avdec_h265 for H.265),
// each as its own process against the same camera in the same run. The
// benchmark's time is the process's CPU seconds (user + system, from wait4);
// counters: peak resident memory (MiB), the frames decoded and drawn, and the
// machine's load average (a loaded machine makes the camera late, and every
// player then decodes fewer frames: compare the CPU per frame too).
// Our figure is measured once per stream and window and set against every
// peer.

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
#include <tuple>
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

// A benchmark case's stream: its picture height (16:9) and its codec, the
// camera's codec name ("h264", "h265") as the second argument's digits.
struct Stream {
  int height;
  std::string codec;
  bool operator<(const Stream& other) const { return std::tie(height, codec) < std::tie(other.height, other.codec); }
};

Stream StreamOf(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), "h" + std::to_string(state.range(1))};
}

// The window that shows the stream at its own size (inside the 2-pixel
// border), as a width (the height is the camera's, plus 4).
constexpr int kOwnSize = 0;

// The case's window width (the third argument; kOwnSize or a 16:9 window).
int WindowWidth(const benchmark::State& state) { return static_cast<int>(state.range(2)); }

// One camera per stream, started on first use and stopped when the next
// stream's camera starts: two live encoders would share the cores.
class Camera {
 public:
  static Camera& Get(const Stream& stream) {
    static std::unique_ptr<Camera> camera;
    if (!camera || camera->stream_.height != stream.height || camera->stream_.codec != stream.codec) {
      camera.reset();
      camera.reset(new Camera(stream));
    }
    return *camera;
  }
  bool Ready() const { return camera_ != nullptr && camera_->Ready(); }
  std::string Url() const { return camera_->Url("/" + stream_.codec); }
  const fs::path& Dir() const { return dir_.path(); }
  int Width() const { return stream_.height * 16 / 9; }
  int Height() const { return stream_.height; }
  const std::string& Codec() const { return stream_.codec; }

 private:
  explicit Camera(Stream stream) : stream_(std::move(stream)) {
    velo::test::RtspCamera::Options options;
    options.mounts = {"/" + stream_.codec + "=" + stream_.codec};
    options.extra = {"--size", std::to_string(Width()) + "x" + std::to_string(Height())};
    camera_ = std::make_unique<velo::test::RtspCamera>(dir_.path(), options);
  }
  Stream stream_;
  velo::test::TempDir dir_{"velo-rtsp-bench"};
  std::unique_ptr<velo::test::RtspCamera> camera_;
};

// Ours is measured once per stream and window and set against every peer.
const Measured& Ours(const Stream& stream, int windowWidth) {
  static std::map<std::pair<Stream, int>, Measured> measured;
  if (const auto found = measured.find({stream, windowWidth}); found != measured.end()) return found->second;
  Camera& camera = Camera::Get(stream);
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
  Measured m = RunMeasured({host != nullptr ? host : VELO_HOST_EXE, "--headless", "--size", window, "--timeout",
                            std::to_string(kSeconds + 30), page.string()},
                           camera.Dir() / "ours.log", kSeconds + 40,
                           // The picture counts come from the diagnostics, off by default.
                           {"VELO_REGISTRY=" + std::string(registry != nullptr ? registry : VELO_BUILD_REGISTRY),
                            "SDL_AUDIODRIVER=dummy", "VELO_DEBUG=1"});
  m.framesDecoded = LastNumber(m.output, R"(video window: (\d+) pictures decoded)");
  m.framesDrawn = LastNumber(m.output, R"(pictures decoded, (\d+) drawn)");
  return measured[{stream, windowWidth}] = m;
}

bool Skip(benchmark::State& state) {
  if (!Camera::Get(StreamOf(state)).Ready()) {
    state.SkipWithError("GStreamer's RTSP server did not start");
    return true;
  }
  return false;
}

void BM_Ours(benchmark::State& state) {
  if (Skip(state)) return;
  const Measured& m = Ours(StreamOf(state), WindowWidth(state));
  if (!m.ok || m.framesDecoded == 0) state.SkipWithError(("velo-host played nothing: " + m.output).c_str());
  ReportMeasured(state, m);
}

void BM_Ffmpeg(benchmark::State& state) {
  if (Skip(state)) return;
  Camera& camera = Camera::Get(StreamOf(state));
  Measured m = RunMeasured({"ffmpeg", "-nostdin", "-rtsp_transport", "tcp", "-i", camera.Url(), "-t",
                            std::to_string(kSeconds), "-pix_fmt", "bgr24", "-f", "null", "-"},
                           // Interrupted after the same wall time as the others: a camera that
                           // falls behind real time would keep it reading for longer.
                           camera.Dir() / "ffmpeg.log", kSeconds);
  m.framesDecoded = LastNumber(m.output, R"(frame=\s*(\d+))");
  m.framesDrawn = m.framesDecoded;  // converted to BGR, nothing drawn
  ReportMeasured(state, m);
}

void BM_DecodeOnly(benchmark::State& state) {
  if (Skip(state)) return;
  Camera& camera = Camera::Get(StreamOf(state));
  Measured m = RunMeasured({"ffmpeg", "-nostdin", "-rtsp_transport", "tcp", "-i", camera.Url(), "-t",
                            std::to_string(kSeconds), "-f", "null", "-"},
                           camera.Dir() / "decode.log", kSeconds);
  m.framesDecoded = LastNumber(m.output, R"(frame=\s*(\d+))");
  m.framesDrawn = 0;
  ReportMeasured(state, m);
}

void BM_Gstreamer(benchmark::State& state) {
  if (Skip(state)) return;
  Camera& camera = Camera::Get(StreamOf(state));
  Measured m = RunMeasured({"gst-launch-1.0", "-e", "-v", "rtspsrc", "location=" + camera.Url(), "protocols=tcp",
                            "latency=0", "!", "rtp" + camera.Codec() + "depay", "!", "avdec_" + camera.Codec(), "!",
                            "videoconvert", "!",
                            "video/x-raw,format=BGR", "!", "fpsdisplaysink", "video-sink=fakesink",
                            "text-overlay=false", "sync=false"},
                           camera.Dir() / "gst.log", kSeconds);
  m.framesDecoded = LastNumber(m.output, R"(rendered:\s*(\d+))");
  m.framesDrawn = m.framesDecoded;
  ReportMeasured(state, m);
}

// Our one measurement per stream and window, set against each peer.
void Case(benchmark::internal::Benchmark* b, int height, int codec, int windowWidth) {
  b->Args({height, codec, windowWidth})->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
}
void At720(benchmark::internal::Benchmark* b) { Case(b, 720, 264, kOwnSize); }
void At1080(benchmark::internal::Benchmark* b) { Case(b, 1080, 264, kOwnSize); }
void At1080In1284(benchmark::internal::Benchmark* b) { Case(b, 1080, 264, 1284); }
void H265At720(benchmark::internal::Benchmark* b) { Case(b, 720, 265, kOwnSize); }

// Grouped by stream, so that each camera starts once.
BENCHMARK(BM_Ours)->Name("rtsp_720p30_tcp_vs_ffmpeg/ours")->Apply(At720);
BENCHMARK(BM_Ffmpeg)->Name("rtsp_720p30_tcp_vs_ffmpeg/peer")->Apply(At720);
BENCHMARK(BM_Ours)->Name("rtsp_720p30_tcp_vs_gstreamer/ours")->Apply(At720);
BENCHMARK(BM_Gstreamer)->Name("rtsp_720p30_tcp_vs_gstreamer/peer")->Apply(At720);
BENCHMARK(BM_Ours)->Name("rtsp_720p30_tcp_vs_decode_only/ours")->Apply(At720);
BENCHMARK(BM_DecodeOnly)->Name("rtsp_720p30_tcp_vs_decode_only/peer")->Apply(At720);
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_vs_ffmpeg/ours")->Apply(At1080);
BENCHMARK(BM_Ffmpeg)->Name("rtsp_1080p30_tcp_vs_ffmpeg/peer")->Apply(At1080);
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_vs_gstreamer/ours")->Apply(At1080);
BENCHMARK(BM_Gstreamer)->Name("rtsp_1080p30_tcp_vs_gstreamer/peer")->Apply(At1080);
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_vs_decode_only/ours")->Apply(At1080);
BENCHMARK(BM_DecodeOnly)->Name("rtsp_1080p30_tcp_vs_decode_only/peer")->Apply(At1080);
// The scaled case: against ffmpeg's full-size conversion and against decoding alone.
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_in_1284x724_vs_ffmpeg/ours")->Apply(At1080In1284);
BENCHMARK(BM_Ffmpeg)->Name("rtsp_1080p30_tcp_in_1284x724_vs_ffmpeg/peer")->Apply(At1080In1284);
BENCHMARK(BM_Ours)->Name("rtsp_1080p30_tcp_in_1284x724_vs_decode_only/ours")->Apply(At1080In1284);
BENCHMARK(BM_DecodeOnly)->Name("rtsp_1080p30_tcp_in_1284x724_vs_decode_only/peer")->Apply(At1080In1284);
BENCHMARK(BM_Ours)->Name("rtsp_h265_720p30_tcp_vs_ffmpeg/ours")->Apply(H265At720);
BENCHMARK(BM_Ffmpeg)->Name("rtsp_h265_720p30_tcp_vs_ffmpeg/peer")->Apply(H265At720);
BENCHMARK(BM_Ours)->Name("rtsp_h265_720p30_tcp_vs_gstreamer/ours")->Apply(H265At720);
BENCHMARK(BM_Gstreamer)->Name("rtsp_h265_720p30_tcp_vs_gstreamer/peer")->Apply(H265At720);
BENCHMARK(BM_Ours)->Name("rtsp_h265_720p30_tcp_vs_decode_only/ours")->Apply(H265At720);
BENCHMARK(BM_DecodeOnly)->Name("rtsp_h265_720p30_tcp_vs_decode_only/peer")->Apply(H265At720);

}  // namespace
