// The live picture from cameras other than ffmpeg's own server, through a page
// in velo-host: VLC's MJPEG output (its own framing, a first part with a wrong
// length), and lighttpd streaming multipart JPEG from a CGI behind Basic and
// Digest authentication, with right, wrong and missing credentials.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/host_run.h"
#include "tests/support/process.h"
#include "tests/view/picture_check.h"

namespace velo {
namespace {

namespace fs = std::filesystem;

using test::Decode;
using test::ExpectColourBars;
using test::ExpectUniform;
using test::Picture;

// The window's picture area: the 640x480 host window inside its 2-pixel border.
constexpr int kBorder = 2;
constexpr int kAreaWidth = 640 - 2 * kBorder;
constexpr int kAreaHeight = 480 - 2 * kBorder;
constexpr test::Rgb kEmptyArea{40, 40, 40};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const char kNewControl[] = "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n";

// VLC transcoding the colour bars to MJPEG and serving them over HTTP. VLC
// refuses to run as root: then it runs as "nobody", which must be able to read
// the source file.
class LiveVlcTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("cvlc") || !test::HaveProgram("ffmpeg")) GTEST_SKIP() << "VLC or ffmpeg is not installed";
    const fs::path source = dir_.path() / "bars.avi";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i smptebars=size=640x480:rate=15 -t 10 -c:v mpeg4 "
                           "-q:v 2 '" + source.string() + "'").c_str()),
              0);
    fs::permissions(dir_.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(source, fs::perms::others_read, fs::perm_options::add);

    port_ = test::FreeTcpPort();
    std::vector<std::string> argv;
    if (::geteuid() == 0) argv = {"runuser", "-u", "nobody", "--"};
    const std::vector<std::string> vlc = {
        "cvlc", "-q", "--intf", "dummy", "--loop", source.string(), "--sout-avcodec-strict=-1", "--sout",
        "#transcode{vcodec=MJPG,vb=4000}:standard{access=http{mime=multipart/x-mixed-replace;boundary="
        "7b3cc56e5f51db803f790dad720ed50a},mux=mpjpeg,dst=127.0.0.1:" + std::to_string(port_) + "/}"};
    argv.insert(argv.end(), vlc.begin(), vlc.end());
    camera_ = std::make_unique<test::ChildProcess>(argv, dir_.path() / "vlc.log");
    // VLC serves any number of clients: readiness may be probed by connecting.
    if (!camera_->Started() || !test::WaitForTcpPort(port_, 15000)) {
      GTEST_SKIP() << "VLC could not start serving MJPEG: " << ReadText(dir_.path() / "vlc.log");
    }
  }

  test::TempDir dir_{"velo-live-vlc"};
  uint16_t port_ = 0;
  std::unique_ptr<test::ChildProcess> camera_;
};

TEST_F(LiveVlcTest, ShowsTheBarsAndSnapshotsThemAsBmpAndJpeg) {
  const std::string dir = dir_.path().string();
  const std::string page =
      std::string(kNewControl) +
      "if (cam.Play('http://127.0.0.1:" + std::to_string(port_) + "/', 2) !== 0) exit(2);\n" +
      test::PageWaitsForPicture() +
      "host.screenshot('" + dir + "/live.png');\n"
      "if (cam.JpegCapture('" + dir + "', 'vlc.bmp') !== 0) exit(3);\n" +
      test::PageWaitsForFile(dir_.path() / "vlc.bmp") +
      "if (cam.JpegCapture('" + dir + "', 'vlc.jpg') !== 0) exit(4);\n" +
      test::PageWaitsForFile(dir_.path() / "vlc.jpg") +
      "cam.Stop();\n";
  const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, dir_.path(), {"--size", "640x480"});
  ASSERT_EQ(run.status, 0) << run.output;

  const Picture live = Decode(dir_.path() / "live.png", dir_.path());
  ASSERT_EQ(live.width, 640) << run.output;
  ExpectColourBars(live, kBorder, kBorder, kAreaWidth, kAreaHeight, "screenshot");

  // The snapshots are VLC's pictures at their own size; the .jpg is encoded
  // once more, so its colours may move a little further.
  for (const char* name : {"vlc.bmp", "vlc.jpg"}) {
    const Picture snap = Decode(dir_.path() / name, dir_.path());
    ASSERT_EQ(snap.width, 640) << name << ": " << run.output;
    ASSERT_EQ(snap.height, 480) << name;
    ExpectColourBars(snap, 0, 0, 640, 480, name, 48);
  }
}

// lighttpd streaming the colour bars (320x240) from a CGI, the same stream
// open, behind Basic and behind Digest, for "viewer" with "s3cret pass".
class LiveLighttpdTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists("/usr/sbin/lighttpd") && !test::HaveProgram("lighttpd")) return;
    if (!test::HaveProgram("ffmpeg")) return;
    dir_ = std::make_unique<test::TempDir>("velo-live-cgi");
    for (int attempt = 0; attempt < 3 && server_ == nullptr; ++attempt) {
      port_ = test::FreeTcpPort();
      auto server = std::make_unique<test::ChildProcess>(
          std::vector<std::string>{"bash", test::SourcePath("tests/peers/lighttpd-mjpeg-cgi.sh").string(),
                                   (dir_->path() / "server").string(), std::to_string(port_), "viewer",
                                   "s3cret pass"},
          dir_->path() / "lighttpd.out");
      if (test::WaitForTcpPort(port_, 10000)) server_ = std::move(server);
    }
  }
  static void TearDownTestSuite() {
    server_.reset();
    dir_.reset();
  }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "lighttpd with the CGI could not be started (lighttpd, ffmpeg installed?)";
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::unique_ptr<test::ChildProcess> server_;
  static inline uint16_t port_ = 0;
};

struct CredentialCase {
  const char* name;
  const char* path;
  const char* user;
  const char* password;
  bool shows;
};

TEST_F(LiveLighttpdTest, RightCredentialsShowTheBarsOthersLeaveTheAreaEmpty) {
  const CredentialCase cases[] = {
      {"basic", "/basic/stream.cgi", "viewer", "s3cret pass", true},
      {"digest", "/digest/stream.cgi", "viewer", "s3cret pass", true},
      {"basic_wrong_password", "/basic/stream.cgi", "viewer", "wrong", false},
      {"digest_wrong_password", "/digest/stream.cgi", "viewer", "wrong", false},
      {"basic_no_user", "/basic/stream.cgi", "", "s3cret pass", false},
      {"digest_no_user", "/digest/stream.cgi", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_->path() / c.name;
    fs::create_directories(folder);
    const std::string shot = (folder / "live.png").string();
    // The page ends normally either way: a refused stream is not the page's
    // failure.
    const std::string page =
        std::string(kNewControl) +
        "cam.SetAttrStr('USER', '" + c.user + "');\n"
        "cam.SetAttrStr('PASS', '" + c.password + "');\n"
        "if (cam.Play('http://127.0.0.1:" + std::to_string(port_) + c.path + "', 2) !== 0) exit(2);\n" +
        test::PageWaitsForOutcome(c.shows) +
        "host.screenshot('" + shot + "');\n"
        "if (cam.Stop() !== 0) exit(3);\n"
        "print('page done');\n";
    const test::HostRun run = test::RunPage(page, VELO_BUILD_REGISTRY, folder, {"--size", "640x480"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("page done"), std::string::npos) << run.output;

    const Picture live = Decode(shot, folder);
    ASSERT_EQ(live.width, 640) << run.output;
    ASSERT_EQ(live.height, 480);
    if (c.shows) {
      ExpectColourBars(live, kBorder, kBorder, kAreaWidth, kAreaHeight, "screenshot");
    } else {
      ExpectUniform(live, kBorder, kBorder, kAreaWidth, kAreaHeight, kEmptyArea, "empty picture area");
    }
  }
}

// What a page asked for is done before velo-host ends, however the page ends:
// a snapshot asked for as the last thing is written (the render thread makes
// it from the next picture, after the call returned), each time, whether a
// picture was already shown or the session has only just started; and a
// recording is a whole file.
TEST_F(LiveLighttpdTest, APageEndingRightAfterJpegCaptureFindsTheFileEveryTime) {
  struct Case {
    const char* name;
    bool afterPicture;  // else asked as soon as the session takes it, before any picture
    const char* ending;  // the page's last line
    int status;
  };
  const Case cases[] = {
      {"shown_end", true, "", 0},
      {"started_end", false, "", 0},
      {"started_exit", false, "exit(4);\n", 4},
      {"started_error", false, "throw new Error('the page fails');\n", 1},
  };
  constexpr int kRuns = 3;  // the file was missing one time in three
  for (const auto& c : cases) {
    for (int run = 0; run < kRuns; ++run) {
      SCOPED_TRACE(std::string(c.name) + " run " + std::to_string(run));
      const fs::path folder = dir_->path() / ("snapshot_" + std::string(c.name) + std::to_string(run));
      fs::create_directories(folder);
      const std::string capture = "cam.JpegCapture('" + folder.string() + "', 'last.jpg')";
      const std::string page = std::string(kNewControl) +
                               "if (cam.Play('http://127.0.0.1:" + std::to_string(port_) +
                               "/open/stream.cgi', 2) !== 0) exit(2);\n" +
                               (c.afterPicture ? test::PageWaitsForPicture() + "if (" + capture + " !== 0) exit(3);\n"
                                               : test::PageWaitsFor(capture + " === 0", 5000, "a session")) +
                               c.ending;
      const test::HostRun host = test::RunPage(page, VELO_BUILD_REGISTRY, folder, {"--size", "640x480"});
      EXPECT_EQ(host.status, c.status) << host.output;
      const Picture snap = Decode((folder / "last.jpg").string(), folder);
      ASSERT_EQ(snap.width, 320) << host.output;
      ExpectColourBars(snap, 0, 0, 320, 240, "snapshot", 48);
    }
  }
}

TEST_F(LiveLighttpdTest, APageThatRecordsAndExitsLeavesAWholeAvi) {
  const fs::path folder = dir_->path() / "record_exit";
  fs::create_directories(folder);
  const std::string page = std::string(kNewControl) +
                           "if (cam.Play('http://127.0.0.1:" + std::to_string(port_) +
                           "/open/stream.cgi', 2) !== 0) exit(2);\n" +
                           test::PageWaitsForPicture() +
                           "if (cam.Record(1, '" + folder.string() + "', 'rec.avi') !== 0) exit(3);\n"
                           "sleep(2000);\n"  // the length of the recording, not a wait
                           "exit(5);\n";
  const test::HostRun host = test::RunPage(page, VELO_BUILD_REGISTRY, folder, {"--size", "640x480"});
  EXPECT_EQ(host.status, 5) << host.output;
  const fs::path file = folder / "rec001.avi";
  ASSERT_TRUE(fs::exists(file)) << host.output;
  const std::string probe = "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                            "stream=codec_name,nb_read_frames -of default=nw=1 '" + file.string() + "' > '" +
                            (folder / "probe.txt").string() + "' 2>&1";
  ASSERT_EQ(std::system(probe.c_str()), 0) << test::ReadFileText(folder / "probe.txt");
  const std::string text = test::ReadFileText(folder / "probe.txt");
  EXPECT_NE(text.find("codec_name=mjpeg"), std::string::npos) << text;
  const size_t at = text.find("nb_read_frames=");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GT(std::atoi(text.c_str() + at + 15), 5) << text;
}

}  // namespace
}  // namespace velo
