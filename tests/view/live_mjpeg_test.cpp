// The live picture end to end: ffmpeg's own HTTP MJPEG server as the camera,
// velo-host running a page that plays it, and the picture checked by its
// content in a screenshot and in a snapshot file.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/view/picture_check.h"

namespace velo {
namespace {

using test::Decode;
using test::ExpectColourBars;
using test::Near;
using test::Picture;

class LiveMjpegTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    port_ = test::FreeTcpPort();
    // ffmpeg's own HTTP server serves one client and exits: readiness is
    // checked without connecting.
    camera_ = std::make_unique<test::ChildProcess>(
        std::vector<std::string>{"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i",
                                 "smptebars=size=640x480:rate=15", "-q:v", "4", "-content_type",
                                 "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-t", "60", "-listen",
                                 "1", "http://127.0.0.1:" + std::to_string(port_) + "/"},
        dir_.path() / "camera.log");
    ASSERT_TRUE(test::WaitForListeningPort(port_, 10000)) << "ffmpeg's MJPEG server did not start";
  }

  test::TempDir dir_{"velo-live"};
  uint16_t port_ = 0;
  std::unique_ptr<test::ChildProcess> camera_;
};

TEST_F(LiveMjpegTest, ShowsThePictureSavesSnapshotsAndClearsAfterStop) {
  const std::string dir = dir_.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "if (cam.Play('http://127.0.0.1:" + std::to_string(port_) + "/', 2) !== 0) exit(2);\n" +
      test::PageWaitsForPicture() +
      "host.screenshot('" + dir + "/live.png');\n"
      "if (cam.JpegCapture('" + dir + "', 'snap.bmp') !== 0) exit(3);\n"
      "if (cam.JpegCapture('" + dir + "', 'second.png') !== 0) exit(4);\n" +
      test::PageWaitsForFile(dir_.path() / "snap.bmp") +
      "if (cam.JpegCapture('" + dir + "/', 'snap.png') !== 0) exit(5);\n" +
      test::PageWaitsForFile(dir_.path() / "snap.png") +
      "if (cam.JpegCapture('" + dir + "', 'snap.jpg') !== 0) exit(6);\n" +
      test::PageWaitsForFile(dir_.path() / "snap.jpg") +
      // Refusals: a file instead of a folder, a name that leaves the folder.
      "if (cam.JpegCapture('" + dir + "/live.png', 'x.jpg') !== -1) exit(7);\n"
      "if (cam.JpegCapture('" + dir + "', '../x.jpg') !== -1) exit(8);\n"
      "if (cam.JpegCapture('" + dir + "/missing', 'x.jpg') !== -1) exit(9);\n"
      "cam.Stop();\n" +
      test::PageWaitsForEmptyArea() +
      "host.screenshot('" + dir + "/stopped.png');\n"
      "print(host.messages());\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;

  // The picture fills the window inside the 2-pixel black border (STRETCH).
  const Picture live = Decode(dir_.path() / "live.png", dir_.path());
  ASSERT_EQ(live.width, 640) << run.output;
  ASSERT_EQ(live.height, 480);
  EXPECT_TRUE(Near(live.At(0, 0), {0, 0, 0}, 0));
  EXPECT_TRUE(Near(live.At(1, 240), {0, 0, 0}, 0));
  EXPECT_TRUE(Near(live.At(639, 479), {0, 0, 0}, 0));
  ExpectColourBars(live, 2, 2, 636, 476, "screenshot");

  // Snapshots are the camera's own picture, native size, no border; the one
  // asked for while the first was pending is dropped.
  for (const char* name : {"snap.bmp", "snap.png", "snap.jpg"}) {
    const Picture snap = Decode(dir_.path() / name, dir_.path());
    ASSERT_EQ(snap.width, 640) << name;
    ASSERT_EQ(snap.height, 480) << name;
    ExpectColourBars(snap, 0, 0, 640, 480, name);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "second.png"));

  size_t boxes = 0;
  for (size_t at = 0; (at = run.output.find("Capture path not exist!", at)) != std::string::npos; ++at) ++boxes;
  EXPECT_GE(boxes, 3u) << "each refusal tells the user: " << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "x.jpg"));

  // After Stop the picture area is cleared to the dark background.
  const Picture stopped = Decode(dir_.path() / "stopped.png", dir_.path());
  ASSERT_EQ(stopped.width, 640);
  EXPECT_TRUE(Near(stopped.At(320, 240), {40, 40, 40}, 0));
  EXPECT_TRUE(Near(stopped.At(0, 0), {0, 0, 0}, 0));
}

// In a window a quarter of the picture's size each way the JPEGs are decoded
// reduced; the window still shows the whole picture, and a snapshot is still
// the camera's whole picture at its own size.
TEST_F(LiveMjpegTest, SmallWindowShowsThePictureAndSnapshotsKeepItsSize) {
  const std::string dir = dir_.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "if (cam.Play('http://127.0.0.1:" + std::to_string(port_) + "/', 2) !== 0) exit(2);\n" +
      test::PageWaitsForPicture(10000, 82, 62) +
      "host.screenshot('" + dir + "/small.png');\n"
      "if (cam.JpegCapture('" + dir + "', 'snap.png') !== 0) exit(3);\n" +
      test::PageWaitsForFile(dir_.path() / "snap.png") +
      "host.screenshot('" + dir + "/after.png');\n"
      "cam.Stop();\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "164x124"});
  ASSERT_EQ(run.status, 0) << run.output;

  const Picture snap = Decode(dir_.path() / "snap.png", dir_.path());
  ASSERT_EQ(snap.width, 640);
  ASSERT_EQ(snap.height, 480);
  ExpectColourBars(snap, 0, 0, 640, 480, "snapshot");
  // Before and after the snapshot's whole decode, the window shows the
  // picture inside its border.
  for (const char* name : {"small.png", "after.png"}) {
    const Picture shown = Decode(dir_.path() / name, dir_.path());
    ASSERT_EQ(shown.width, 164) << name;
    ASSERT_EQ(shown.height, 124) << name;
    ExpectColourBars(shown, 2, 2, 160, 120, name);
  }
}

// A folder that exists but cannot take a file (a read-only disk here, which
// holds for the administrator too) is refused as a missing one, with the
// same message, instead of answering 0 and writing nothing.
TEST_F(LiveMjpegTest, FolderThatCannotTakeFilesIsRefusedAsMissing) {
  const auto locked = dir_.path() / "locked";
  std::filesystem::create_directory(locked);
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "if (cam.Play('http://127.0.0.1:" + std::to_string(port_) + "/', 2) !== 0) exit(2);\n" +
      test::PageWaitsForPicture() +
      "if (cam.JpegCapture('" + locked.string() + "', 'x.jpg') !== -1) exit(3);\n"
      "if (cam.Record(1, '" + locked.string() + "', 'x.avi') !== -1) exit(4);\n"
      "cam.Stop();\n";
  const auto pagePath = dir_.path() / "locked_page.js";
  std::ofstream(pagePath) << page;
  std::vector<std::string> argv;
  if (::geteuid() == 0) {
    // A read-only file system over the folder, in a mount namespace of the
    // run's own.
    argv = {"unshare", "--mount", "--propagation", "private", "sh", "-c",
            "mount -t tmpfs -o ro velo-locked \"$0\" && exec \"$@\"", locked.string()};
  } else {
    std::filesystem::permissions(locked, std::filesystem::perms(0555));
  }
  for (const char* arg : {VELO_HOST_EXE, "--headless", "--timeout", "30"}) argv.push_back(arg);
  argv.push_back(pagePath.string());
  const test::HostRun run = test::RunProgram(argv, VELO_BUILD_REGISTRY, dir_.path());
  std::filesystem::permissions(locked, std::filesystem::perms(0755));
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Capture path not exist!"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Record path not exist!"), std::string::npos) << run.output;
}

// Ten seconds of the MJPEG camera recorded by a page: the file lasts as long
// as the wall time recorded (fillers keep the pace), and decodes to the
// camera's picture from its first frame.
TEST_F(LiveMjpegTest, RecordsTenSecondsAtTheCamerasPace) {
  const std::string dir = dir_.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.Play('http://127.0.0.1:" + std::to_string(port_) + "/', 2);\n" +
      test::PageWaitsForPicture() +
      "if (cam.Record(1, '" + dir + "', '../escape.avi') !== -1) exit(2);\n"
      "if (cam.Record(1, '" + dir + "/missing', 'rec.avi') !== -1) exit(3);\n"
      "var started = Date.now();\n"
      "if (cam.Record(1, '" + dir + "', 'rec.avi') !== 0) exit(4);\n"
      "sleep(10000);\n"  // the length of the recording, not a wait
      "if (cam.Record(0, '', '') !== 0) exit(5);\n"
      "print('recorded ' + (Date.now() - started) + ' ms');\n"
      "cam.Stop();\n";
  const test::HostRun run =
      test::RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480", "--timeout", "60"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Record path not exist!"), std::string::npos) << "the missing folder is reported";
  EXPECT_FALSE(std::filesystem::exists(dir_.path().parent_path() / "escape001.avi"));

  const auto file = dir_.path() / "rec001.avi";
  ASSERT_TRUE(std::filesystem::exists(file)) << run.output;
  const std::string probe = "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name:format=duration "
                            "-of default=nw=1 '" + file.string() + "' > '" + dir + "/probe.txt'";
  ASSERT_EQ(std::system(probe.c_str()), 0);
  std::ifstream in(dir_.path() / "probe.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("codec_name=mjpeg"), std::string::npos) << text;
  const size_t at = text.find("duration=");
  ASSERT_NE(at, std::string::npos) << text;
  const double duration = std::atof(text.c_str() + at + 9);
  EXPECT_NEAR(duration, 10.0, 1.0) << text;
  const std::string decode = "ffmpeg -v error -i '" + file.string() + "' -f null - 2> '" + dir + "/decode.txt'";
  EXPECT_EQ(std::system(decode.c_str()), 0);
  const std::string first = "ffmpeg -v error -i '" + file.string() + "' -frames:v 1 -y '" + dir + "/first.png'";
  ASSERT_EQ(std::system(first.c_str()), 0);
  const Picture picture = Decode(dir_.path() / "first.png", dir_.path());
  ASSERT_EQ(picture.width, 640);
  ExpectColourBars(picture, 0, 0, 640, 480, "first recorded frame");
}

// A camera that ends its stream, then a stop and a start on another camera,
// all from the page: the control survives and shows the second camera.
TEST_F(LiveMjpegTest, SurvivesACameraThatClosesAndRestartsOnAnother) {
  const uint16_t shortPort = test::FreeTcpPort();
  test::ChildProcess shortCamera(
      {"ffmpeg", "-v", "error", "-re", "-f", "lavfi", "-i", "smptebars=size=320x240:rate=15", "-q:v", "4",
       "-content_type", "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-t", "2", "-listen", "1",
       "http://127.0.0.1:" + std::to_string(shortPort) + "/"},
      dir_.path() / "short.log");
  ASSERT_TRUE(test::WaitForListeningPort(shortPort, 10000));
  const std::string dir = dir_.path().string();
  const std::string page =
      "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
      "cam.Play('http://127.0.0.1:" + std::to_string(shortPort) + "/', 2);\n" +
      test::PageWaitsForPicture() +
      // The camera closes after two seconds: the session ends as stopped.
      test::PageWaitsFor("cam.GetAttrStr('LINK_OUTCOME').indexOf('stopped') === 0", 10000, "the first camera closed") +
      "if (cam.Stop() !== 0) exit(2);\n" +
      test::PageWaitsForEmptyArea() +
      "if (cam.Play('http://127.0.0.1:" + std::to_string(port_) + "/', 2) !== 0) exit(3);\n" +
      test::PageWaitsForPicture() +
      "host.screenshot('" + dir + "/second.png');\n"
      "cam.Stop();\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;
  const Picture second = Decode(dir_.path() / "second.png", dir_.path());
  ASSERT_EQ(second.width, 640);
  ExpectColourBars(second, 2, 2, 636, 476, "second camera");
}

}  // namespace
}  // namespace velo
