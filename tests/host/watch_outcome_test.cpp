// velo-host --once --url against cameras that go wrong the ways a person
// meets them: a closed port, a wrong password, a codec the viewer does not
// decode, a stream that stops. Each ends the run with one line saying so and
// its own exit status, and no password given on the command line (or in the
// URL) appears in anything velo-host printed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"

namespace velo::test {
namespace {

constexpr const char* kUrlSecret = "UrlSecret-4f9";
constexpr const char* kPassSecret = "PassSecret-c71";

enum class Camera { kClosedPort, kDigestRtsp, kVp8Rtsp, kShortMjpeg };

TEST(WatchOutcomeTest, EachEndingIsOneLineWithItsExitStatus) {
  struct Case {
    const char* name;
    Camera camera;
    int exitStatus;
    const char* line;  // what the line ends with
  };
  const Case cases[] = {
      {"closed port", Camera::kClosedPort, 3, ": the camera cannot be reached"},
      {"wrong password", Camera::kDigestRtsp, 4, ": the camera refused the user name or password (status 401)"},
      {"codec not decoded", Camera::kVp8Rtsp, 5, ": the camera sends a stream this viewer cannot show"},
      {"stream that ends", Camera::kShortMjpeg, 6, ": the camera stopped sending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("velo-watch-outcome");
    std::unique_ptr<RtspCamera> rtsp;
    std::unique_ptr<ChildProcess> mjpeg;
    std::string url;
    std::string type = "12";
    switch (c.camera) {
      case Camera::kClosedPort:
        url = "rtsp://viewer:" + std::string(kUrlSecret) + "@127.0.0.1:" + std::to_string(FreeTcpPort()) + "/x";
        break;
      case Camera::kDigestRtsp:
      case Camera::kVp8Rtsp: {
        if (!HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
        RtspCamera::Options options;
        if (c.camera == Camera::kDigestRtsp) {
          options.mounts = {"/h264=h264"};
          options.extra = {"--auth", "digest", "--user", "viewer", "--password", "right-one"};
        } else {
          options.mounts = {"/vp8=vp8"};
        }
        rtsp = std::make_unique<RtspCamera>(dir.path(), options);
        ASSERT_TRUE(rtsp->Ready()) << rtsp->Problem();
        url = rtsp->Url(options.mounts[0].substr(0, options.mounts[0].find('=')));
        break;
      }
      case Camera::kShortMjpeg: {
        if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
        // Three seconds of pictures at their pace, then ffmpeg closes.
        const uint16_t port = FreeTcpPort();
        mjpeg = std::make_unique<ChildProcess>(
            std::vector<std::string>{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi",
                                     "-i", "testsrc2=size=320x240:rate=10:duration=3", "-q:v", "5", "-content_type",
                                     "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-listen", "1",
                                     "http://127.0.0.1:" + std::to_string(port) + "/"},
            dir.path() / "ffmpeg.log");
        ASSERT_TRUE(WaitForListeningPort(port, 10000)) << "ffmpeg did not listen";
        url = "http://127.0.0.1:" + std::to_string(port) + "/";
        type = "2";
        break;
      }
    }
    const HostRun run = RunHost({"--headless", "--once", "--timeout", "60", "--url", url, "--type", type, "--user", "viewer",
                                 "--pass", kPassSecret},
                                VELO_BUILD_REGISTRY, dir.path(), 90);
    EXPECT_EQ(run.status, c.exitStatus) << run.output;
    // One line, starting with the program's name and the URL as shown.
    const size_t at = run.output.find(c.line);
    ASSERT_NE(at, std::string::npos) << run.output;
    const size_t lineStart = run.output.rfind('\n', at) == std::string::npos ? 0 : run.output.rfind('\n', at) + 1;
    EXPECT_EQ(run.output.compare(lineStart, 11, "velo-host: "), 0) << run.output;
    EXPECT_EQ(run.output.find(c.line, at + 1), std::string::npos) << "said once: " << run.output;
    EXPECT_EQ(run.output.find(kPassSecret), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(kUrlSecret), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace velo::test
