// The example pages (examples/*.js, which the page API reference prints, and
// the HTML page examples/camera.html) run exactly as written, against local
// cameras at the addresses they name: a network namespace of the test's own holds 192.0.2.10-14 on its loopback,
// GStreamer's RTSP server on port 554 of each and lighttpd's PTZ CGI on port
// 80 of the first, and velo-host runs there too, on an X server of its own
// (Xvfb) where a person would watch or steer the window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "tests/host/host_run.h"
#include "tests/support/network_namespaces.h"
#include "tests/support/process.h"
#include "tests/support/rtsp_camera.h"
#include "tests/support/xvfb.h"
#include "tests/view/picture_check.h"

namespace velo::test {
namespace {

// The credentials the examples give.
constexpr char kUser[] = "viewer";
constexpr char kPassword[] = "s3cret pass";
// The pictures the cameras send: small, so that several run at once.
constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;

class ExamplePagesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0 || !HaveProgram("ip")) GTEST_SKIP() << "a network namespace needs root and iproute2";
    if (!HaveRtspCamera()) GTEST_SKIP() << "GStreamer's RTSP server is not installed";
  }

  // Runs `body` inside a network namespace with these addresses on its
  // loopback; whatever it starts lives there.
  void InCameraNetwork(const std::vector<std::string>& addresses, const std::function<void()>& body) {
    std::vector<std::vector<std::string>> setup = {{"ip", "link", "set", "lo", "up"}};
    for (const std::string& address : addresses) setup.push_back({"ip", "addr", "add", address + "/32", "dev", "lo"});
    std::string refused;
    ASSERT_TRUE(InPrivateNetwork(setup, body, &refused)) << refused;
  }

  // The RTSP camera of an example: "/stream" on port 554 of `address`.
  std::unique_ptr<RtspCamera> StartCamera(const std::string& address, const std::string& codecs, bool digest) {
    RtspCamera::Options options;
    options.mounts = {"/stream=" + codecs};
    options.address = address;
    options.port = 554;
    options.extra = {"--size", std::to_string(kPictureWidth) + "x" + std::to_string(kPictureHeight)};
    if (digest) options.extra.insert(options.extra.end(), {"--auth", "digest", "--user", kUser, "--password", kPassword});
    return std::make_unique<RtspCamera>(dir_.path(), options);
  }

  // velo-host on the example, in the test's folder (where the example writes
  // its files), on `display` or headless.
  std::unique_ptr<ChildProcess> StartExample(const std::string& example, const std::vector<std::string>& options,
                                             const std::string& display) {
    std::vector<std::string> argv = {"env", "-C", dir_.path().string(), VELO_HOST_EXE};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(SourcePath("examples/" + example).string());
    return std::make_unique<ChildProcess>(
        argv, log_, std::vector<std::string>{"VELO_REGISTRY=" + std::string(VELO_BUILD_REGISTRY), "DISPLAY=" + display});
  }

  // Where velo-host's window is on the X server, once it shows (bounded).
  std::optional<XvfbServer::Place> Window(const XvfbServer& x) {
    std::optional<XvfbServer::Place> place;
    WaitUntil([&] { return (place = x.FindWindow("velo-host", dir_.path())).has_value(); }, 15000);
    return place;
  }

  static bool Near(const std::array<int, 3>& seen, Rgb colour, int tolerance) {
    return test::Near({seen[0], seen[1], seen[2]}, colour, tolerance);
  }

  TempDir dir_{"velo-examples"};
  std::filesystem::path log_ = dir_.path() / "velo-host.log";
};

// examples/camera.js: the camera plays, the top-left quarter of its picture
// is black on screen and the rest shows the bars, the snapshot holds the
// whole unmasked picture, and the recording is ten seconds of H.264.
TEST_F(ExamplePagesTest, CameraWithAMaskASnapshotAndARecordingOnXvfb) {
  InCameraNetwork({"192.0.2.10"}, [&] {
    const auto camera = StartCamera("192.0.2.10", "h264", true);
    ASSERT_TRUE(camera->Ready()) << camera->Problem();
    const XvfbServer x(dir_.path());
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    auto host = StartExample("camera.js", {"--size", "640x480", "--timeout", "25"}, x.Display());

    // The snapshot is asked for after the mask: once it is there, so is the mask.
    const auto snapshot = dir_.path() / "snapshot.jpg";
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(snapshot); }, 30000)) << ReadFileText(log_);
    const auto window = Window(x);
    ASSERT_TRUE(window) << "the window is not on the screen";
    // Inside the window's 2-pixel border, the picture fills 636 x 476.
    const int left = window->x + 2;
    const int top = window->y + 2;
    const auto masked = [&](const std::vector<uint8_t>& s) {
      return Near(XvfbServer::PixelAt(s, left + 150, top + 110), {0, 0, 0}, 24) &&
             !Near(XvfbServer::PixelAt(s, left + 480, top + 60), {0, 0, 0}, 60);
    };
    const std::vector<uint8_t> screen = x.GrabScreenUntil(dir_.path(), masked, 10000);
    for (const auto& [px, py] : {std::pair{20, 20}, std::pair{300, 220}, std::pair{160, 120}}) {
      EXPECT_TRUE(Near(XvfbServer::PixelAt(screen, left + px, top + py), {0, 0, 0}, 24))
          << "masked at " << px << "," << py;
    }
    // Right of the mask, the top row of the bars: none of them black.
    for (const int px : {360, 460, 560}) {
      EXPECT_FALSE(Near(XvfbServer::PixelAt(screen, left + px, top + 60), {0, 0, 0}, 60)) << "unmasked at " << px;
    }

    // The run ends at its time-out: the page keeps the camera on.
    const auto status = host->WaitForExit(60000);
    const std::string output = ReadFileText(log_);
    EXPECT_EQ(status, 124) << output;
    EXPECT_NE(output.find("saved snapshot.jpg and recorded ten seconds into clip0NN.avi"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("script error"), std::string::npos) << output;

    const Picture shot = Decode(snapshot, dir_.path());
    ASSERT_EQ(shot.width, kPictureWidth);
    ASSERT_EQ(shot.height, kPictureHeight);
    ExpectColourBars(shot, 0, 0, kPictureWidth, kPictureHeight, "the snapshot", 48, kGstreamerBarLevel);

    const auto clip = dir_.path() / "clip001.avi";
    ASSERT_TRUE(std::filesystem::exists(clip)) << output;
    const HostRun probe = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                      "stream=codec_name,width,height:format=duration", "-of",
                                      "default=noprint_wrappers=1", clip.string()},
                                     {}, dir_.path(), 30);
    ASSERT_EQ(probe.status, 0) << probe.output;
    EXPECT_NE(probe.output.find("codec_name=h264"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("width=320"), std::string::npos) << probe.output;
    double duration = 0;
    const size_t at = probe.output.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe.output;
    std::sscanf(probe.output.c_str() + at, "duration=%lf", &duration);
    EXPECT_GT(duration, 8.5) << probe.output;
    EXPECT_LT(duration, 12.0) << probe.output;
  });
}

// examples/ptz.js: the left button held right of the picture's centre turns
// the camera right until it is let go, and a wheel notch zooms: the PTZ CGI
// serves those commands, with the example's credentials (Digest).
TEST_F(ExamplePagesTest, PtzWithTheMouseOnXvfb) {
  if (!std::filesystem::exists("/usr/sbin/lighttpd") && !HaveProgram("lighttpd")) {
    GTEST_SKIP() << "lighttpd is not installed";
  }
  InCameraNetwork({"192.0.2.10"}, [&] {
    const auto camera = StartCamera("192.0.2.10", "h264", true);
    ASSERT_TRUE(camera->Ready()) << camera->Problem();
    const auto cgi = dir_.path() / "cgi";
    ChildProcess lighttpd({"bash", SourcePath("tests/peers/lighttpd-cgi.sh").string(), cgi.string(), "80", kUser,
                           kPassword, "192.0.2.10"},
                          dir_.path() / "lighttpd.log");
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(cgi / "requests.log"); }, 10000));
    const XvfbServer x(dir_.path());
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    auto host = StartExample("ptz.js", {"--size", "640x480", "--timeout", "40"}, x.Display());

    const auto window = Window(x);
    ASSERT_TRUE(window) << ReadFileText(log_);
    const int centreX = window->x + window->width / 2;
    const int centreY = window->y + window->height / 2;
    // The picture is there once the bars' white top left shows.
    const auto playing = [&](const std::vector<uint8_t>& s) {
      return Near(XvfbServer::PixelAt(s, window->x + 20, window->y + 40), {255, 255, 255}, 60);
    };
    ASSERT_TRUE(playing(x.GrabScreenUntil(dir_.path(), playing, 20000))) << ReadFileText(log_);

    const std::string right = std::to_string(centreX + 160) + " " + std::to_string(centreY);
    ASSERT_TRUE(x.XdoTool("mousemove " + right + " mousedown 1 sleep 0.8 mouseup 1"));
    ASSERT_TRUE(x.XdoTool("sleep 0.5 click 4"));
    const auto served = [&] { return ReadFileText(cgi / "requests.log"); };
    EXPECT_TRUE(WaitUntil(
        [&] {
          std::istringstream lines(served());
          int count = 0;
          for (std::string line; std::getline(lines, line);) ++count;
          return count >= 4;
        },
        10000))
        << served();
    host->Kill();

    std::vector<std::string> uris;
    std::istringstream lines(served());
    for (std::string line; std::getline(lines, line);) {
      // REMOTE_PORT SERVER_ADDR:PORT METHOD URI ...: the camera's own address and port.
      std::istringstream fields(line);
      std::string port, server, method, uri;
      fields >> port >> server >> method >> uri;
      EXPECT_EQ(server, "192.0.2.10:80") << line;
      uris.push_back(uri);
    }
    ASSERT_EQ(uris.size(), 4u) << served();
    const std::string ptz = "/cgi-bin/com/ptz.cgi?";
    int pan = 0;
    int tilt = 1;
    EXPECT_EQ(std::sscanf(uris[0].c_str(), "/cgi-bin/com/ptz.cgi?continuouspantiltmove=%d,%d", &pan, &tilt), 2)
        << uris[0];
    EXPECT_GT(pan, 0) << "right of the centre turns right: " << uris[0];
    EXPECT_EQ(tilt, 0) << uris[0];
    EXPECT_EQ(uris[1], ptz + "continuouspantiltmove=0,0");
    EXPECT_EQ(uris[2], ptz + "continuouszoommove=70");
    EXPECT_EQ(uris[3], ptz + "continuouszoommove=0");
  });
}

// examples/wall.js: four cameras in their quarters, each showing its own
// stream, and each one's outcome printed as it plays.
TEST_F(ExamplePagesTest, AWallOfFourCamerasOnXvfb) {
  const char* const addresses[] = {"192.0.2.11", "192.0.2.12", "192.0.2.13", "192.0.2.14"};
  InCameraNetwork({addresses, addresses + 4}, [&] {
    const char* const patterns[] = {"h264:red", "h264:green", "h264:blue", "h264:white"};
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    std::vector<std::unique_ptr<RtspCamera>> cameras;
    for (int i = 0; i < 4; ++i) {
      cameras.push_back(StartCamera(addresses[i], patterns[i], false));
      ASSERT_TRUE(cameras.back()->Ready()) << cameras.back()->Problem();
    }
    const XvfbServer x(dir_.path());
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    auto host = StartExample("wall.js", {"--size", "640x480", "--timeout", "40"}, x.Display());

    const auto window = Window(x);
    ASSERT_TRUE(window) << ReadFileText(log_);
    // The middle of each quarter, row by row.
    const auto seenIn = [&](const std::vector<uint8_t>& s, int i) {
      return XvfbServer::PixelAt(s, window->x + (i % 2) * 320 + 160, window->y + (i / 2) * 240 + 120);
    };
    const auto wall = [&](const std::vector<uint8_t>& s) {
      for (int i = 0; i < 4; ++i) {
        if (!Near(seenIn(s, i), colours[i], 60)) return false;
      }
      return true;
    };
    const std::vector<uint8_t> screen = x.GrabScreenUntil(dir_.path(), wall, 30000);
    for (int i = 0; i < 4; ++i) {
      const auto seen = seenIn(screen, i);
      EXPECT_TRUE(Near(seen, colours[i], 60)) << "quarter " << i << ": " << seen[0] << "," << seen[1] << "," << seen[2];
    }
    // The page says so too, within its half-second round.
    const auto said = [&] {
      const std::string output = ReadFileText(log_);
      for (const char* address : addresses) {
        if (output.find("rtsp://" + std::string(address) + "/stream: playing") == std::string::npos) return false;
      }
      return true;
    };
    EXPECT_TRUE(WaitUntil(said, 5000)) << ReadFileText(log_);
    host->Kill();
  });
}


// examples/camera.html: the page's two controls, stacked as its <object>
// tags give them, each playing its own camera (red above, blue below), the
// type from their <param>s, and the external script's setInterval saying
// how each one plays.
TEST_F(ExamplePagesTest, AnHtmlPageWithTwoCamerasOnXvfb) {
  InCameraNetwork({"192.0.2.10", "192.0.2.11"}, [&] {
    const auto front = StartCamera("192.0.2.10", "h264:red", true);
    const auto yard = StartCamera("192.0.2.11", "h264:blue", true);
    ASSERT_TRUE(front->Ready()) << front->Problem();
    ASSERT_TRUE(yard->Ready()) << yard->Problem();
    const XvfbServer x(dir_.path());
    ASSERT_FALSE(x.Display().empty()) << "Xvfb did not start";
    auto host = StartExample("camera.html", {"--size", "640x480", "--timeout", "40"}, x.Display());

    const auto window = Window(x);
    ASSERT_TRUE(window) << ReadFileText(log_);
    // The middle of each control: 640 x 240 each, one above the other.
    const auto seenAt = [&](const std::vector<uint8_t>& s, int y) {
      return XvfbServer::PixelAt(s, window->x + 320, window->y + y);
    };
    const Rgb red{255, 0, 0};
    const Rgb blue{0, 0, 255};
    const auto both = [&](const std::vector<uint8_t>& s) {
      return Near(seenAt(s, 120), red, 60) && Near(seenAt(s, 360), blue, 60);
    };
    const std::vector<uint8_t> screen = x.GrabScreenUntil(dir_.path(), both, 30000);
    for (const auto& [y, colour, name] : {std::tuple{120, red, "front"}, std::tuple{360, blue, "yard"}}) {
      const auto seen = seenAt(screen, y);
      EXPECT_TRUE(Near(seen, colour, 60)) << name << ": " << seen[0] << "," << seen[1] << "," << seen[2] << "\n"
                                          << ReadFileText(log_);
    }
    const auto said = [&] {
      const std::string output = ReadFileText(log_);
      return output.find("front (type 12): playing") != std::string::npos &&
             output.find("yard (type 12): playing") != std::string::npos;
    };
    EXPECT_TRUE(WaitUntil(said, 5000)) << ReadFileText(log_);
    EXPECT_EQ(ReadFileText(log_).find("script error"), std::string::npos) << ReadFileText(log_);
    host->Kill();
  });
}

}  // namespace
}  // namespace velo::test
