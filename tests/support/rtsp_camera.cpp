/*
 * Starts the RTSP test camera script under python3 as a child process, its output going to a
 * numbered log in the given folder, and waits up to 20 seconds for READY in that log. On any
 * failure problem_ says why and ready_ stays false; Report and Kill act on whatever process was
 * started.
 */
#include "tests/support/rtsp_camera.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace velo::test {

namespace {

constexpr char kPython[] = "/usr/bin/python3";

}  // namespace

bool HaveRtspCamera() {
  // Probed once per process: the import succeeds only with the binding installed.
  static const bool have = [] {
    const std::string command = std::string(kPython) +
                                " -c \"import gi; gi.require_version('GstRtspServer', '1.0'); "
                                "from gi.repository import GstRtspServer\" >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }();
  return have;
}

RtspCamera::RtspCamera(const std::filesystem::path& dir, Options options) : address_(options.address) {
  if (!HaveRtspCamera()) {
    problem_ = "GStreamer's RTSP server (gir1.2-gst-rtsp-server-1.0, python3-gst-1.0) is not installed";
    return;
  }
  port_ = options.port != 0 ? options.port : FreeTcpPort();
  // Numbers each camera of the process, so the second one logs to rtsp-camera-2.log.
  static int counter = 0;
  log_ = dir / ("rtsp-camera-" + std::to_string(++counter) + ".log");
  std::vector<std::string> argv = options.prefix;
  argv.insert(argv.end(), {kPython, SourcePath("tests/peers/rtsp_camera.py").string(), "--port",
                           std::to_string(port_), "--address", options.address});
  for (const std::string& mount : options.mounts) argv.insert(argv.end(), {"--mount", mount});
  argv.insert(argv.end(), options.extra.begin(), options.extra.end());
  // Unbuffered Python output lets READY reach the log as soon as it is printed.
  process_ = std::make_unique<ChildProcess>(argv, log_, std::vector<std::string>{"PYTHONUNBUFFERED=1"});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFileText(log_).find("READY") != std::string::npos) {
      ready_ = true;
      return;
    }
    // A server that has exited cannot print READY, so the wait stops early.
    if (!process_->Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  problem_ = "the RTSP test camera did not start: " + ReadFileText(log_);
}

RtspCamera::~RtspCamera() = default;

std::string RtspCamera::Url(const std::string& path) const {
  return "rtsp://" + address_ + ":" + std::to_string(port_) + path;
}

std::string RtspCamera::Report() const {
  if (process_ == nullptr) return "the camera was not started";
  return std::string(process_->Running() ? "the camera still runs" : "the camera has ended") + "; its log:\n" +
         ReadFileText(log_);
}

void RtspCamera::Kill() {
  if (process_ != nullptr) process_->Kill();
}

}  // namespace velo::test
