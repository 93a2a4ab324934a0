// From the camera to the window: how long after a camera hands out a picture
// the host's window shows it. A camera of the benchmark's own serves MJPEG
// over HTTP at 25 pictures a second from two pictures made beforehand by
// ffmpeg (the test pattern with a black, or a white, box in the middle), and
// switches between them every 600 ms, noting the wall-clock time at which it
// sends the first picture of each switch. velo-host plays it on a page that
// watches the middle of its window (host.pixel) and prints the wall-clock time
// at which each switch shows. The picture is shown at its own size (a
// 324x244 window, the 2-pixel border around a 320x240 picture), so the time
// is the path's: receive, parse, decode, convert, draw, compose.
//
// Two framings: the delimiter opening each part (as ffmpeg's and VLC's
// servers send it: a picture's end shows only when the next part begins) and
// closing each part at once (what the path itself costs).
//
// Counters: latency_ms_median and latency_ms_max over the switches seen,
// switches (sent) and seen. No threshold: the figure is watched.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWarmUpMs = 2500;
constexpr int kSwitchMs = 600;
constexpr int kSwitches = 10;
constexpr int kFrameMs = 40;

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The test pattern with a filled box in the middle, as one JPEG.
std::vector<uint8_t> MakePicture(const fs::path& dir, const std::string& colour) {
  const fs::path file = dir / (colour + ".jpg");
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240 -frames:v 1 -vf "
                              "drawbox=x=110:y=70:w=100:h=100:color=" + colour + ":t=fill -q:v 4 '" +
                              file.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  return ReadFile(file);
}

bool SendAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The camera: one client, a bounded run; the times of the switches, and to
// which picture (true: white).
class SwitchingCamera {
 public:
  // `closeParts`: the delimiter follows each picture at once (else it opens
  // the next part, as ffmpeg's and VLC's servers send it).
  SwitchingCamera(std::vector<uint8_t> black, std::vector<uint8_t> white, bool closeParts)
      : black_(std::move(black)), white_(std::move(white)), closeParts_(closeParts) {
    port_ = velo::test::FreeTcpPort();
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener_, 1) == 0;
    if (ok_) thread_ = std::thread([this] { Serve(); });
  }
  ~SwitchingCamera() {
    stop_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  bool Ok() const { return ok_; }
  uint16_t Port() const { return port_; }
  // After the run: (time, white) for each switch sent.
  const std::vector<std::pair<int64_t, bool>>& Switches() const { return switches_; }

 private:
  void Serve() {
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    char request[2048];
    std::string head;
    // The request head, bounded; its content does not matter.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      const ssize_t n = ::recv(client, request, sizeof request, 0);
      if (n <= 0) break;
      head.append(request, static_cast<size_t>(n));
    }
    const std::string response =
        "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n\r\n";
    bool sending = SendAll(client, response.data(), response.size());
    const auto start = std::chrono::steady_clock::now();
    bool white = false;
    int switches = 0;
    for (int frame = 0; sending && !stop_ && switches <= kSwitches; ++frame) {
      const int atMs = frame * kFrameMs;
      const bool wantWhite = atMs >= kWarmUpMs && ((atMs - kWarmUpMs) / kSwitchMs) % 2 == 0;
      const int phase = atMs < kWarmUpMs ? 0 : (atMs - kWarmUpMs) / kSwitchMs + 1;
      std::this_thread::sleep_until(start + std::chrono::milliseconds(atMs));
      if (phase > switches) {
        switches = phase;
        white = wantWhite;
        switches_.emplace_back(WallMs(), white);
      }
      const std::vector<uint8_t>& picture = white ? white_ : black_;
      const std::string open = closeParts_ && frame > 0 ? "" : "--frame\r\n";
      const std::string close = closeParts_ ? "\r\n--frame\r\n" : "\r\n";
      const std::string part =
          open + "Content-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture.size()) + "\r\n\r\n";
      sending = SendAll(client, part.data(), part.size()) && SendAll(client, picture.data(), picture.size()) &&
                SendAll(client, close.data(), close.size());
    }
    ::close(client);
  }

  std::vector<uint8_t> black_;
  std::vector<uint8_t> white_;
  bool closeParts_;
  uint16_t port_ = 0;
  int listener_ = -1;
  bool ok_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::pair<int64_t, bool>> switches_;
};

void BM_CameraToWindow(benchmark::State& state) {
  if (!velo::test::HaveProgram("ffmpeg")) return state.SkipWithError("ffmpeg is not installed");
  velo::test::TempDir dir("velo-latency-bench");
  std::vector<uint8_t> black = MakePicture(dir.path(), "black");
  std::vector<uint8_t> white = MakePicture(dir.path(), "white");
  if (black.size() < 2000 || white.size() < 2000) return state.SkipWithError("ffmpeg made no pictures");

  std::vector<double> latencies;
  int sent = 0;
  for (auto _ : state) {
    SwitchingCamera camera(black, white, state.range(0) != 0);
    if (!camera.Ok()) return state.SkipWithError("no port for the camera");
    const int runMs = kWarmUpMs + (kSwitches + 1) * kSwitchMs + 500;
    const std::string page =
        "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
        "cam.Play('http://127.0.0.1:" + std::to_string(camera.Port()) + "/', 2);\n"
        "var end = Date.now() + " + std::to_string(runMs) + ";\n"
        "var shown = -1;\n"
        "while (Date.now() < end) {\n"
        "  var c = host.pixel(162, 122);\n"
        "  var now = c < 0 ? -1 : ((c >> 8) & 255) > 160 ? 1 : ((c >> 8) & 255) < 60 ? 0 : shown;\n"
        "  if (now !== shown) { shown = now; print('SHOWN ' + Date.now() + ' ' + now); }\n"
        "  sleep(1);\n"
        "}\n"
        "cam.Stop();\n";
    const velo::test::HostRun run =
        velo::test::RunPage(page, VELO_BUILD_REGISTRY, dir.path(), {"--size", "324x244"}, "latency.js");
    if (run.status != 0) return state.SkipWithError(("velo-host failed: " + run.output).c_str());
    std::vector<std::pair<int64_t, int>> shown;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
      long long at = 0;
      int white_ = 0;
      if (std::sscanf(line.c_str(), "SHOWN %lld %d", &at, &white_) == 2) shown.emplace_back(at, white_);
    }
    const auto& switches = camera.Switches();
    sent += static_cast<int>(switches.size());
    for (size_t i = 0; i < switches.size(); ++i) {
      const auto [sentAt, toWhite] = switches[i];
      const int64_t nextAt = i + 1 < switches.size() ? switches[i + 1].first : INT64_MAX;
      for (const auto& [at, value] : shown) {
        if (at >= sentAt && at < nextAt && value == (toWhite ? 1 : 0)) {
          latencies.push_back(static_cast<double>(at - sentAt));
          break;
        }
      }
    }
  }
  if (latencies.empty()) return state.SkipWithError("the window showed no switch");
  std::sort(latencies.begin(), latencies.end());
  state.counters["latency_ms_median"] = latencies[latencies.size() / 2];
  state.counters["latency_ms_max"] = latencies.back();
  state.counters["switches"] = sent;
  state.counters["seen"] = static_cast<double>(latencies.size());
}

// 0: each part opened by its delimiter (a picture is complete only when the
// next part begins); 1: each part closed by the delimiter at once.
BENCHMARK(BM_CameraToWindow)
    ->Name("camera_to_window/mjpeg_320x240")
    ->ArgName("closed_parts")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
