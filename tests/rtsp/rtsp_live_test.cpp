// Live RTSP end to end: GStreamer's RTSP server as the camera, velo-host
// running a page that plays it over each transport, and every picture
// checked by its content (the SMPTE bars) in a host screenshot.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"
#include "tests/view/picture_check.h"

namespace velo {
namespace {

using test::Decode;
using test::ExpectColourBars;
using test::Picture;

// The window is 640x480 with the 2-pixel border: the picture fills the rest.
constexpr int kBorder = 2;
constexpr int kAreaWidth = 636;
constexpr int kAreaHeight = 476;

struct PlayCase {
  int type;
  std::string path;
};

// One page plays every case in turn (Stop between them) and takes a
// screenshot of each after `showMs`.
std::string PlayEachPage(const std::string& base, const std::vector<PlayCase>& cases, const std::string& dir,
                         int showMs) {
  std::string page = "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n";
  for (const PlayCase& c : cases) {
    const std::string shot = dir + "/type" + std::to_string(c.type) + c.path.substr(1) + ".png";
    page += "if (cam.Play('" + base + c.path + "', " + std::to_string(c.type) + ") !== 0) exit(2);\n";
    page += "sleep(" + std::to_string(showMs) + ");\n";
    page += "host.screenshot('" + shot + "');\n";
    page += "cam.Stop();\nsleep(200);\n";
  }
  return page;
}

test::RtspCamera::Options Mounts(std::vector<std::string> mounts, std::vector<std::string> extra = {}) {
  test::RtspCamera::Options options;
  options.mounts = std::move(mounts);
  options.extra = std::move(extra);
  return options;
}

class RtspLiveTest : public testing::Test {
 protected:
  void Start(test::RtspCamera::Options options) {
    camera_ = std::make_unique<test::RtspCamera>(dir_.path(), std::move(options));
    if (!camera_->Ready()) GTEST_SKIP() << camera_->Problem();
  }

  void PlayAndExpectBars(const std::vector<PlayCase>& cases, int showMs = 3000) {
    const std::string dir = dir_.path().string();
    const std::string page = PlayEachPage(camera_->Url(""), cases, dir, showMs);
    const int limit = static_cast<int>(cases.size()) * (showMs / 1000 + 3) + 20;
    const test::HostRun run =
        test::RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480", "--timeout", std::to_string(limit)});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const PlayCase& c : cases) {
      const std::string name = "type" + std::to_string(c.type) + c.path.substr(1) + ".png";
      SCOPED_TRACE(name);
      const Picture shot = Decode(dir_.path() / name, dir_.path());
      ASSERT_EQ(shot.width, 640) << run.output;
      ExpectColourBars(shot, kBorder, kBorder, kAreaWidth, kAreaHeight, name);
    }
  }

  test::TempDir dir_{"velo-rtsp"};
  std::unique_ptr<test::RtspCamera> camera_;
};

// H.264 over UDP unicast, TCP interleaved and the HTTP tunnel, on the first
// stream's types and on the second stream's types from a second mount.
TEST_F(RtspLiveTest, H264OverEveryUnicastTransport) {
  Start(Mounts({"/h264=h264", "/second=h264"}));
  PlayAndExpectBars({{10, "/h264"}, {12, "/h264"}, {14, "/h264"}, {15, "/second"}, {17, "/second"}, {19, "/second"}});
}

TEST_F(RtspLiveTest, Mpeg4AndJpegOverUnicastTransports) {
  Start(Mounts({"/mpeg4=mpeg4", "/jpeg=jpeg"}));
  PlayAndExpectBars({{1, "/mpeg4"}, {5, "/mpeg4"}, {9, "/mpeg4"}, {0, "/jpeg"}, {4, "/jpeg"}, {8, "/jpeg"}});
}

}  // namespace
}  // namespace velo
