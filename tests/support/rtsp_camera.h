#pragma once
// The live RTSP test camera (tests/peers/rtsp_camera.py: GStreamer's RTSP
// server with test patterns and tones) as a child process of a test.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace velo::test {

class RtspCamera {
 public:
  struct Options {
    std::vector<std::string> mounts;  // "/h264=h264", "/jpeg=jpeg+pcmu", ...
    std::vector<std::string> extra;   // more arguments: --auth digest, --multicast GROUP, --size WxH
    std::string address = "127.0.0.1";
    uint16_t port = 0;                // 0: a free one
    // A command put in front, such as {"ip", "netns", "exec", "cam"}.
    std::vector<std::string> prefix;
  };

  // Starts the camera and waits (bounded) until it says it listens.
  RtspCamera(const std::filesystem::path& dir, Options options);
  ~RtspCamera();

  // False when GStreamer's RTSP server is not installed or did not start;
  // Problem() says why.
  bool Ready() const { return ready_; }
  const std::string& Problem() const { return problem_; }
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& path) const;
  // Stops the server at once (a camera that goes away).
  void Kill();
  // The server's process (to pause it with SIGSTOP: a camera that hangs).
  pid_t Pid() const { return process_ != nullptr ? process_->Pid() : -1; }
  // What the server printed so far, and whether it still runs: for a failed
  // test's message, since a camera that died explains a client that saw
  // nothing.
  std::string Report() const;

 private:
  bool ready_ = false;
  std::string problem_;
  std::string address_;
  uint16_t port_ = 0;
  std::filesystem::path log_;
  std::unique_ptr<ChildProcess> process_;
};

// True when the GStreamer Python binding with the RTSP server is installed.
bool HaveRtspCamera();

}  // namespace velo::test
