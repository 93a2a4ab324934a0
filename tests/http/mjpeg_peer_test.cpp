// The MJPEG client against real servers on loopback, started by the tests:
// ffmpeg's own HTTP server (chunked, lower-case part headers, no CR LF before
// the first delimiter), VLC's MJPEG output, and lighttpd streaming a CGI's
// multipart output behind Basic and Digest authentication.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "net/http/mjpeg_client.h"
#include "platform/clock.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using Ended = IPCameraHTTP::EndReason;

using test::WaitUntil;

std::string FrameOf(const IPCameraHTTP& client) {
  ByteBuffer copy;
  client.Newest().Copy(copy);
  return {reinterpret_cast<const char*>(copy.Data()), static_cast<size_t>(copy.Length())};
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a command and returns its standard output (the command is ours, built
// from temporary paths only).
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  return out;
}

ConnectionSettings Settings(uint16_t port, const std::string& path, const std::string& user = {},
                            const std::string& password = {}) {
  ConnectionSettings settings;
  settings.SetHost("127.0.0.1");
  settings.mjpegPort = port;
  settings.streamPath = path;
  settings.user = user;
  settings.password = password;
  return settings;
}

TEST(MjpegFfmpegServerTest, PicturesDecodeAtTheServedSize) {
  if (!test::HaveProgram("ffmpeg") || !test::HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  test::TempDir dir("velo-mjpeg-ffmpeg");
  const uint16_t port = test::FreeTcpPort();
  // It serves one client and exits, so nothing may probe the port first: the
  // client itself retries until the server listens.
  test::ChildProcess server({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                             "testsrc2=size=320x240:rate=15", "-q:v", "5", "-content_type",
                             "multipart/x-mixed-replace;boundary=ffmpeg", "-f", "mpjpeg", "-listen", "1",
                             "http://127.0.0.1:" + std::to_string(port) + "/"},
                            dir.path() / "ffmpeg.log");
  ASSERT_TRUE(server.Started());
  ConnectionSettings settings = Settings(port, "/");
  platform::Event frameEvent(platform::Event::Mode::kAutoReset);
  std::unique_ptr<IPCameraHTTP> client;
  for (int attempt = 0; attempt < 50; ++attempt) {
    client = std::make_unique<IPCameraHTTP>(settings, &frameEvent);
    ASSERT_TRUE(client->Start());
    WaitUntil([&] { return client->PictureCount() > 0 || !client->Running(); }, 3000);
    if (client->Ended() != Ended::kConnectFailed) break;
    platform::SleepMs(100);
  }
  ASSERT_TRUE(WaitUntil([&] { return client->PictureCount() >= 10; }, 10000))
      << "frames: " << client->PictureCount() << ", ended " << static_cast<int>(client->Ended());
  EXPECT_EQ(client->State(), IPCameraHTTP::ConnectionState::kStreaming);
  EXPECT_TRUE(frameEvent.Wait(1000));
  EXPECT_EQ(client->DroppedParts(), 0);
  EXPECT_GT(client->TakeVideoBytes(), 10 * 1000);

  // The newest picture is a complete JPEG of the served size.
  const std::filesystem::path frame = dir.path() / "frame.jpg";
  {
    std::ofstream out(frame, std::ios::binary);
    const std::string bytes = FrameOf(*client);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(Output("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                   frame.string() + "'"),
            "320,240\n");
  // A full decode reports nothing wrong.
  EXPECT_EQ(Output("ffmpeg -nostdin -v error -i '" + frame.string() + "' -f null - 2>&1"), "");

  // Frames keep coming, and stopping the client is prompt.
  const int32_t before = client->PictureCount();
  ASSERT_TRUE(WaitUntil([&] { return client->PictureCount() >= before + 5; }, 5000));
  client->Stop();
  EXPECT_TRUE(WaitUntil([&] { return !client->Running(); }, 500));
}

// VLC's mpjpeg output (HTTP/1.0, "Content-type" in the response, and a first
// part whose Content-Length is wrong on a new connection). VLC refuses to run
// as root: then it runs as "nobody".
TEST(MjpegVlcServerTest, PicturesComeDespiteTheWrongFirstLength) {
  if (!test::HaveProgram("cvlc") || !test::HaveProgram("ffmpeg") || !test::HaveProgram("ffprobe")) {
    GTEST_SKIP() << "VLC or ffmpeg is not installed";
  }
  test::TempDir dir("velo-mjpeg-vlc");
  namespace fs = std::filesystem;
  const fs::path source = dir.path() / "source.avi";
  ASSERT_EQ(Output("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=15 -t 10 -c:v mpeg4 -q:v 5 '" +
                   source.string() + "' 2>&1"),
            "");
  fs::permissions(dir.path(), fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec, fs::perm_options::add);
  fs::permissions(source, fs::perms::others_read, fs::perm_options::add);

  const uint16_t port = test::FreeTcpPort();
  std::vector<std::string> argv;
  if (::geteuid() == 0) argv = {"runuser", "-u", "nobody", "--"};
  const std::vector<std::string> vlc = {
      "cvlc", "-q", "--intf", "dummy", "--loop", source.string(), "--sout-avcodec-strict=-1", "--sout",
      "#transcode{vcodec=MJPG,vb=2000}:standard{access=http{mime=multipart/x-mixed-replace;boundary="
      "7b3cc56e5f51db803f790dad720ed50a},mux=mpjpeg,dst=127.0.0.1:" +
          std::to_string(port) + "/}"};
  argv.insert(argv.end(), vlc.begin(), vlc.end());
  test::ChildProcess server(argv, dir.path() / "vlc.log");
  ASSERT_TRUE(server.Started());
  if (!test::WaitForTcpPort(port, 15000)) GTEST_SKIP() << "VLC did not start serving: " << ReadFile(dir.path() / "vlc.log");

  // Two connections one after the other: each starts with VLC's first part.
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE("connection " + std::to_string(connection + 1));
    ConnectionSettings settings = Settings(port, "/");
    IPCameraHTTP client(settings);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(WaitUntil([&] { return client.PictureCount() >= 10 || !client.Running(); }, 15000))
        << "frames: " << client.PictureCount();
    ASSERT_GE(client.PictureCount(), 10) << "ended " << static_cast<int>(client.Ended());
    EXPECT_EQ(client.State(), IPCameraHTTP::ConnectionState::kStreaming);
    EXPECT_LE(client.DroppedParts(), 1);

    const fs::path frame = dir.path() / "frame.jpg";
    {
      std::ofstream out(frame, std::ios::binary);
      const std::string bytes = FrameOf(client);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(Output("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" +
                     frame.string() + "'"),
              "320,240\n");
  }
}

class MjpegLighttpdTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::filesystem::exists("/usr/sbin/lighttpd") && !test::HaveProgram("lighttpd")) return;
    if (!test::HaveProgram("ffmpeg")) return;
    dir_ = std::make_unique<test::TempDir>("velo-mjpeg-cgi");
    for (int attempt = 0; attempt < 3 && server_ == nullptr; ++attempt) {
      port_ = test::FreeTcpPort();
      auto server = std::make_unique<test::ChildProcess>(
          std::vector<std::string>{"bash", test::SourcePath("tests/peers/lighttpd-mjpeg-cgi.sh").string(),
                                   dir_->path().string(), std::to_string(port_), "viewer", "s3cret pass"},
          dir_->path() / "lighttpd.out");
      if (test::WaitForTcpPort(port_, 10000)) server_ = std::move(server);
    }
    for (int i = 1; i <= 3; ++i) frames_.push_back(ReadFile(dir_->path() / "frames" / ("f" + std::to_string(i) + ".jpg")));
  }
  static void TearDownTestSuite() {
    server_.reset();
    dir_.reset();
    frames_.clear();
  }
  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "lighttpd with the CGI could not be started (lighttpd, ffmpeg installed?)";
  }

  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::unique_ptr<test::ChildProcess> server_;
  static inline uint16_t port_ = 0;
  static inline std::vector<std::string> frames_;
};

TEST_F(MjpegLighttpdTest, RightCredentialsGivePicturesAfterTheOneRetry) {
  for (const char* path :
       {"/basic/stream.cgi", "/digest/stream.cgi", "/sha256/stream.cgi", "/both/stream.cgi", "/open/stream.cgi"}) {
    SCOPED_TRACE(path);
    ConnectionSettings settings = Settings(port_, path, "viewer", "s3cret pass");
    IPCameraHTTP client(settings);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(WaitUntil([&] { return client.PictureCount() >= 4 || !client.Running(); }, 5000));
    ASSERT_GE(client.PictureCount(), 4) << "ended " << static_cast<int>(client.Ended());
    EXPECT_EQ(client.State(), IPCameraHTTP::ConnectionState::kStreaming);
    EXPECT_LE(client.Connections(), 2);
    // The first part's length is 7 bytes too long: that one picture is
    // dropped and the stream goes on.
    EXPECT_EQ(client.DroppedParts(), 1);
    const std::string frame = FrameOf(client);
    EXPECT_NE(std::find(frames_.begin(), frames_.end(), frame), frames_.end())
        << "the picture is one of the served files, byte for byte (" << frame.size() << " bytes)";
  }
}

// A camera that sends on change only: its picture must be shown when its
// last byte has come, not when the next part begins 3 s later. The CGI marks
// the moment it starts the second part; the first picture must be there
// before that mark.
TEST_F(MjpegLighttpdTest, APictureWithItsLengthIsDeliveredBeforeTheNextPart) {
  const std::filesystem::path mark = dir_->path() / "once-next";
  std::filesystem::remove(mark);
  ConnectionSettings settings = Settings(port_, "/open/once.cgi");
  IPCameraHTTP client(settings);
  ASSERT_TRUE(client.Start());
  // Polled every few milliseconds: the mark comes 3 s after the picture.
  ASSERT_TRUE(WaitUntil(
      [&] { return client.PictureCount() > 0 || std::filesystem::exists(mark) || !client.Running(); }, 10000));
  ASSERT_EQ(client.PictureCount(), 1) << "ended " << static_cast<int>(client.Ended());
  EXPECT_FALSE(std::filesystem::exists(mark)) << "the picture waited for the next part";
  EXPECT_EQ(FrameOf(client), frames_[0]);
  // The stream then goes on as usual: the second picture, then the end.
  ASSERT_TRUE(WaitUntil([&] { return !client.Running(); }, 10000));
  EXPECT_EQ(client.PictureCount(), 2);
  EXPECT_EQ(FrameOf(client), frames_[1]);
  EXPECT_EQ(client.DroppedParts(), 0);
  EXPECT_EQ(client.Ended(), Ended::kClosedByCamera);
}

TEST_F(MjpegLighttpdTest, WrongOrMissingCredentialsGiveNothingAndTheClientStops) {
  struct Case {
    const char* path;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"/basic/stream.cgi", "viewer", "wrong"},
      {"/digest/stream.cgi", "viewer", "wrong"},
      {"/both/stream.cgi", "viewer", "wrong"},
      {"/digest/stream.cgi", "", "s3cret pass"},
      {"/basic/stream.cgi", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " as '" + c.user + "'");
    ConnectionSettings settings = Settings(port_, c.path, c.user, c.password);
    IPCameraHTTP client(settings);
    ASSERT_TRUE(client.Start());
    ASSERT_TRUE(WaitUntil([&] { return !client.Running(); }, 5000));
    EXPECT_EQ(client.Ended(), Ended::kRefused);
    EXPECT_EQ(client.LastStatus(), 401);
    EXPECT_EQ(client.PictureCount(), 0);
    EXPECT_EQ(client.Connections(), 1) << "lighttpd keeps the connection: the retry goes on it";
  }
}

}  // namespace
}  // namespace velo
