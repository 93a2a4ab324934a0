// The MJPEG live path per frame, and the memory of a control showing a stream.
//
// mjpeg_path/<size>/ours: a captured stream of ffmpeg-made JPEG parts (ffmpeg's
// mpjpeg muxer, behind the chunked HTTP/1.1 response head its server sends)
// goes through what the video window does with each picture: the stream reader
// on 16 KiB reads as the client's worker receives them (with the copy into the
// client's frame buffer and out again), the JPEG decoder over the run-time
// FFmpeg binding, and the conversion to BGR at the window's picture rectangle
// (a window of the stream's size, inside its 2-pixel border) straight into a
// surface of the window's size (the window's own pixels), followed by the
// margins the video window paints over after it. The time is per frame; the
// counters split it into parse_ms, decode_ms, convert_ms (into the window)
// and draw_ms (the margins); convert_native_ms is the conversion of the same
// picture at its own size into a buffer, for comparison.
//
// mjpeg_path/<size>/peer: `ffmpeg -f mpjpeg -i FILE -pix_fmt bgr24 -f null -`
// on the same stream (without the HTTP framing), per frame from ffmpeg's own
// -benchmark real time (its start-up excluded); process_ms is the whole
// process's wall time per frame.
//
// control_memory/<size>: velo-host headless on a page playing ffmpeg's MJPEG
// server for six seconds, its resident set read from /proc while it runs
// (host_rss_MiB: the largest VmRSS sampled, host_hwm_MiB: VmHWM), beside the
// same host with an idle control (idle_rss_MiB) and an ffmpeg client decoding
// the same stream to BGR (ffmpeg_rss_MiB). No threshold: figures only.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "media/codec_library.h"
#include "net/http/mjpeg_stream_reader.h"
#include "platform/ui/surface.h"
#include "tests/support/process.h"
#include "view/frame_painter.h"
#include "view/present_step.h"


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 150;  // ten seconds at 15 frames a second
constexpr size_t kReadBytes = 16 * 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command of ours (temporary paths only), returning what it wrote
// to stdout and stderr; `ok` tells whether it exited with 0.
std::string Run(const std::string& command, bool* ok = nullptr) {
  std::string out;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    if (ok) *ok = false;
    return out;
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  const int status = ::pclose(pipe);
  if (ok) *ok = status == 0;
  return out;
}

// One captured stream per size: the mpjpeg file ffmpeg reads, and the same
// bytes as ffmpeg's HTTP server sends them (response head, chunked body).
struct CapturedStream {
  fs::path file;
  std::vector<uint8_t> http;
};

const CapturedStream* Stream(int width, int height) {
  static velo::test::TempDir folder("velo-mjpeg-bench");
  static std::map<std::pair<int, int>, std::unique_ptr<CapturedStream>> streams;
  auto& slot = streams[{width, height}];
  if (slot) return slot.get();
  auto stream = std::make_unique<CapturedStream>();
  stream->file = folder.path() / ("stream" + std::to_string(width) + "x" + std::to_string(height) + ".mjpeg");
  bool ok = false;
  Run("timeout 60 ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
          std::to_string(height) + ":rate=15 -frames:v " + std::to_string(kFrames) +
          " -q:v 4 -f mpjpeg -boundary_tag ffmpeg '" + stream->file.string() + "'",
      &ok);
  const std::vector<uint8_t> body = ReadBytes(stream->file);
  if (!ok || body.empty()) return nullptr;
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  stream->http.assign(head.begin(), head.end());
  // ffmpeg's server writes through a 32 KiB I/O buffer: one chunk per flush.
  constexpr size_t kChunk = 32 * 1024;
  for (size_t at = 0; at < body.size(); at += kChunk) {
    const size_t n = std::min(kChunk, body.size() - at);
    char size[32];
    const int length = std::snprintf(size, sizeof size, "%zx\r\n", n);
    stream->http.insert(stream->http.end(), size, size + length);
    stream->http.insert(stream->http.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                        body.begin() + static_cast<std::ptrdiff_t>(at + n));
    stream->http.push_back('\r');
    stream->http.push_back('\n');
  }
  const std::string last = "0\r\n\r\n";
  stream->http.insert(stream->http.end(), last.begin(), last.end());
  slot = std::move(stream);
  return slot.get();
}

// Feeds the captured stream to the reader in the worker's reads, one picture
// at a time, starting over at its end.
class StreamFeed {
 public:
  explicit StreamFeed(const std::vector<uint8_t>& http) : http_(http) {}

  // The next picture (valid until the next call), or an empty span when the
  // stream could not be read.
  std::span<const uint8_t> NextPicture() {
    using Kind = velo::MjpegStreamReader::EventKind;
    for (int guard = 0; guard < 100000; ++guard) {
      const velo::MjpegStreamReader::Event event = reader_.Next();
      if (event.kind == Kind::kPicture) return event.picture;
      if (event.kind == Kind::kError || event.kind == Kind::kPartDropped) return {};
      if (event.kind == Kind::kResponse) continue;
      if (event.kind == Kind::kEnd || at_ >= http_.size()) {
        reader_.Reset();
        at_ = 0;
      }
      const size_t n = std::min(kReadBytes, http_.size() - at_);
      if (!reader_.Append({http_.data() + at_, n})) return {};
      at_ += n;
    }
    return {};
  }

 private:
  const std::vector<uint8_t>& http_;
  velo::MjpegStreamReader reader_;
  size_t at_ = 0;
};

void PathOurs(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const CapturedStream* stream = Stream(width, height);
  if (stream == nullptr) return state.SkipWithError("ffmpeg could not make the stream");
  velo::media::CodecLibrary codecs;
  velo::media::BaseDecoder* jpeg = codecs.Video(velo::VideoCodec::kJpeg);
  if (jpeg == nullptr) return state.SkipWithError("FFmpeg did not bind");
  jpeg->Reopen();

  // A window of the stream's size: the picture goes inside its border.
  velo::platform::ui::Surface window(width, height);
  const velo::platform::ui::Rect target = velo::PlacePicture(velo::kDisplayStretch, window.Bounds(), width, height,
                                                             velo::FramePainter::kDefaultBorderWidth);
  const velo::media::PixelTarget rows =
      velo::PictureRows(window, window.Bounds(), target, velo::FramePainter::kDefaultBorderWidth);
  if (rows.top == nullptr) return state.SkipWithError("the picture does not fit the window");
  std::vector<uint8_t> clientFrame;  // the client's frame buffer
  std::vector<uint8_t> windowFrame;  // the window's copy of it
  StreamFeed feed(stream->http);

  double parse = 0, decode = 0, convert = 0, draw = 0;
  for (auto _ : state) {
    // One pass over the stream, as the peer makes; the time is per frame.
    double pass = 0;
    for (int i = 0; i < kFrames; ++i) {
      const Clock::time_point parseStart = Clock::now();
      const std::span<const uint8_t> picture = feed.NextPicture();
      if (picture.empty()) return state.SkipWithError("the captured stream did not read");
      clientFrame.assign(picture.begin(), picture.end());
      windowFrame = clientFrame;
      const Clock::time_point decodeStart = Clock::now();
      velo::media::BitmapInfoHeader decoded;
      if (jpeg->Decode(windowFrame, &decoded) != 0) return state.SkipWithError("a picture did not decode");
      const Clock::time_point convertStart = Clock::now();
      if (jpeg->GetPictureInto(rows, target.Width(), target.Height()) <= 0) {
        return state.SkipWithError("a picture did not convert");
      }
      const Clock::time_point drawStart = Clock::now();
      velo::PaintMargins(window, window.Bounds(), target, velo::FramePainter::kDefaultBorderWidth, 0);
      benchmark::DoNotOptimize(window.Data());
      const Clock::time_point drawEnd = Clock::now();
      parse += Seconds(decodeStart - parseStart);
      decode += Seconds(convertStart - decodeStart);
      convert += Seconds(drawStart - convertStart);
      draw += Seconds(drawEnd - drawStart);
      pass += Seconds(drawEnd - parseStart);
    }
    state.SetIterationTime(pass / kFrames);
  }
  const double perFrameMs =
      1000.0 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1) * kFrames);
  state.counters["parse_ms"] = parse * perFrameMs;
  state.counters["decode_ms"] = decode * perFrameMs;
  state.counters["convert_ms"] = convert * perFrameMs;
  state.counters["draw_ms"] = draw * perFrameMs;

  // For comparison, the conversion of the same picture at its own size (no
  // resampling: what a window without a border would cost).
  std::vector<uint8_t> native(velo::media::BgrImageSize(width, height));
  velo::media::BitmapInfoHeader header;
  jpeg->GetPicture(native, &header);  // builds the scaler for this size
  const Clock::time_point nativeStart = Clock::now();
  constexpr int kNativeRounds = 30;
  for (int i = 0; i < kNativeRounds; ++i) benchmark::DoNotOptimize(jpeg->GetPicture(native, &header));
  state.counters["convert_native_ms"] = Seconds(Clock::now() - nativeStart) * 1000.0 / kNativeRounds;
}

void PathPeer(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const CapturedStream* stream = Stream(width, height);
  if (stream == nullptr) return state.SkipWithError("ffmpeg could not make the stream");
  double process = 0, cpu = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    bool ok = false;
    const Clock::time_point start = Clock::now();
    const std::string out = Run("timeout 60 ffmpeg -nostdin -hide_banner -benchmark -f mpjpeg -i '" +
                                    stream->file.string() + "' -pix_fmt bgr24 -f null -",
                                &ok);
    process += Seconds(Clock::now() - start);
    ++runs;
    // "bench: utime=0.452s stime=0.012s rtime=0.470s"
    const size_t at = out.find("rtime=");
    if (!ok || at == std::string::npos) return state.SkipWithError(("ffmpeg failed: " + out).c_str());
    state.SetIterationTime(std::atof(out.c_str() + at + 6) / kFrames);
    const size_t user = out.find("utime=");
    if (user != std::string::npos) cpu += std::atof(out.c_str() + user + 6);
  }
  const double perFrameMs = 1000.0 / static_cast<double>(std::max<int64_t>(runs, 1) * kFrames);
  state.counters["process_ms"] = process * perFrameMs;
  state.counters["user_cpu_ms"] = cpu * perFrameMs;
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})->Args({640, 480})->Args({1280, 720});
  b->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
}

// One iteration is one pass over the whole stream (for the peer one ffmpeg
// run), timed per frame.
BENCHMARK(PathOurs)->Name("mjpeg_path/ours")->Apply(Sizes);
BENCHMARK(PathPeer)->Name("mjpeg_path/peer")->Apply(Sizes);

#if defined(VELO_HOST_EXE) && defined(VELO_BUILD_REGISTRY)

// A child process whose resident memory is sampled from /proc while it runs.
struct MemoryFigures {
  bool exited = false;
  int status = -1;
  double rssMiB = 0;  // the largest VmRSS sampled
  double hwmMiB = 0;  // the last VmHWM read (the kernel's peak)
};

// The "VmRSS:"-style field of /proc/PID/status in KiB; -1 when absent (the
// process has gone, or is a zombie).
long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
  }
  return -1;
}

MemoryFigures RunAndSample(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment,
                           const fs::path& log, int limitSeconds) {
  MemoryFigures figures;
  // No display: the figures are for the headless host.
  std::vector<std::string> environment{"DISPLAY="};
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  std::filesystem::remove(log);
  velo::test::ChildProcess child(argv, log, environment);
  if (!child.Started()) return figures;
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::seconds(limitSeconds)) {
    const long rss = StatusKiB(child.Pid(), "VmRSS:");
    const long hwm = StatusKiB(child.Pid(), "VmHWM:");
    if (rss > 0) figures.rssMiB = std::max(figures.rssMiB, rss / 1024.0);
    if (hwm > 0) figures.hwmMiB = hwm / 1024.0;
    if (const auto status = child.WaitForExit(50)) {
      figures.exited = true;
      figures.status = *status;
      break;
    }
  }
  child.Kill();
  return figures;
}

// ffmpeg's own HTTP server with the moving test pattern, for one client.
std::unique_ptr<velo::test::ChildProcess> StartCamera(const fs::path& dir, int width, int height, uint16_t port) {
  auto camera = std::make_unique<velo::test::ChildProcess>(
      std::vector<std::string>{"ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                               "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=15",
                               "-q:v", "4", "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f",
                               "mpjpeg", "-t", "30", "-listen", "1", "http://127.0.0.1:" + std::to_string(port) + "/"},
      dir / ("camera" + std::to_string(port) + ".log"));
  if (!velo::test::WaitForListeningPort(port, 10000)) return nullptr;
  return camera;
}

MemoryFigures RunPage(const fs::path& dir, const std::string& name, const std::string& source, int width,
                      int height) {
  const fs::path page = dir / (name + ".js");
  std::ofstream(page) << source;
  return RunAndSample({VELO_HOST_EXE, "--headless", "--timeout", "30", "--size",
                       std::to_string(width) + "x" + std::to_string(height), page.string()},
                      {std::string("VELO_REGISTRY=") + VELO_BUILD_REGISTRY}, dir / (name + ".log"), 40);
}

void ControlMemory(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  velo::test::TempDir dir("velo-memory-bench");
  const std::string control = "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n";
  for (auto _ : state) {
    const MemoryFigures idle = RunPage(dir.path(), "idle", control + "sleep(3000);\n", width, height);
    if (idle.status != 0) return state.SkipWithError("velo-host did not run the idle page");

    const uint16_t hostPort = velo::test::FreeTcpPort();
    auto hostCamera = StartCamera(dir.path(), width, height, hostPort);
    if (!hostCamera) return state.SkipWithError("ffmpeg's MJPEG server did not start");
    const MemoryFigures host = RunPage(
        dir.path(), "stream",
        control + "if (cam.Play('http://127.0.0.1:" + std::to_string(hostPort) +
            "/', 2) !== 0) exit(2);\nsleep(6000);\ncam.Stop();\nsleep(200);\n",
        width, height);
    if (host.status != 0) return state.SkipWithError("velo-host did not run the streaming page");

    const uint16_t peerPort = velo::test::FreeTcpPort();
    auto peerCamera = StartCamera(dir.path(), width, height, peerPort);
    if (!peerCamera) return state.SkipWithError("ffmpeg's MJPEG server did not start");
    const MemoryFigures peer =
        RunAndSample({"ffmpeg", "-nostdin", "-v", "error", "-i", "http://127.0.0.1:" + std::to_string(peerPort) + "/",
                      "-t", "6", "-pix_fmt", "bgr24", "-f", "null", "-"},
                     {}, dir.path() / "client.log", 30);
    if (peer.status != 0) return state.SkipWithError("the ffmpeg client failed");

    state.counters["idle_rss_MiB"] = idle.rssMiB;
    state.counters["host_rss_MiB"] = host.rssMiB;
    state.counters["host_hwm_MiB"] = host.hwmMiB;
    state.counters["stream_extra_MiB"] = host.rssMiB - idle.rssMiB;
    state.counters["ffmpeg_rss_MiB"] = peer.rssMiB;
  }
}

BENCHMARK(ControlMemory)
    ->Name("control_memory")
    ->ArgNames({"w", "h"})
    ->Args({640, 480})
    ->Args({1280, 720})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

#endif

}  // namespace
