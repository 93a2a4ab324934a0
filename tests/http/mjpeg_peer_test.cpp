// The MJPEG client against real servers on loopback, started by the tests:
// ffmpeg's own HTTP server (chunked, lower-case part headers, no CR LF before
// the first delimiter), VLC's MJPEG output, and lighttpd streaming a CGI's
// multipart output behind Basic and Digest authentication.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http/mjpeg_client.h"
#include "platform/clock.h"
#include "tests/support/command_output.h"
#include "tests/support/named_peer.h"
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

// The width and height in a JPEG's frame header ("WxH"), "" when there is
// none: what ffprobe would report, read the same way on both systems.
std::string JpegSize(const std::string& jpeg) {
  const auto byte = [&](size_t at) { return static_cast<uint8_t>(jpeg[at]); };
  size_t at = 2;  // past SOI
  while (at + 4 <= jpeg.size() && byte(at) == 0xFF) {
    const uint8_t marker = byte(at + 1);
    const size_t length = size_t{byte(at + 2)} << 8 | byte(at + 3);
    // SOF0..SOF15 but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (at + 9 > jpeg.size()) return "";
      return std::to_string(size_t{byte(at + 7)} << 8 | byte(at + 8)) + "x" +
             std::to_string(size_t{byte(at + 5)} << 8 | byte(at + 6));
    }
    at += 2 + length;
  }
  return "";
}

// The newest picture is a complete JPEG of the served size, and (where this
// machine's ffmpeg can be run) decodes without a complaint.
void ExpectServedPicture(const IPCameraHTTP& client, const std::filesystem::path& dir) {
  const std::string bytes = FrameOf(client);
  EXPECT_EQ(JpegSize(bytes), "320x240");
  const std::filesystem::path frame = dir / "frame.jpg";
  std::ofstream(frame, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (const auto problems = test::CommandOutput("ffmpeg -nostdin -v error -i '" + frame.string() + "' -f null - 2>&1")) {
    EXPECT_EQ(*problems, "");
  }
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

// ffmpeg's server serves one client and exits; its launcher starts it again
// for the next. Until it listens again a connection is refused: the client
// retries.
TEST(MjpegFfmpegServerTest, PicturesDecodeAtTheServedSize) {
  test::NamedPeer server("ffmpeg-mpjpeg");
  if (!server.Ready()) GTEST_SKIP() << server.Problem();
  test::TempDir dir("velo-mjpeg-ffmpeg");
  const uint16_t port = server.Port();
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

  ExpectServedPicture(*client, dir.path());

  // Frames keep coming, and stopping the client is prompt.
  const int32_t before = client->PictureCount();
  ASSERT_TRUE(WaitUntil([&] { return client->PictureCount() >= before + 5; }, 5000));
  client->Stop();
  EXPECT_TRUE(WaitUntil([&] { return !client->Running(); }, 500));
}

// VLC's mpjpeg output (HTTP/1.0, "Content-type" in the response, and a first
// part whose Content-Length is wrong on a new connection).
TEST(MjpegVlcServerTest, PicturesComeDespiteTheWrongFirstLength) {
  test::NamedPeer server("vlc-mpjpeg");
  if (!server.Ready()) GTEST_SKIP() << server.Problem();
  test::TempDir dir("velo-mjpeg-vlc");
  const uint16_t port = server.Port();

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

    ExpectServedPicture(client, dir.path());
  }
}

class MjpegLighttpdTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<test::NamedPeer>("mjpeg-cgi");
    port_ = server_->Port();
    for (int i = 1; i <= 3; ++i) {
      frames_.push_back(test::ReadFileText(server_->Path() / "frames" / ("f" + std::to_string(i) + ".jpg")));
    }
  }
  static void TearDownTestSuite() {
    server_.reset();
    frames_.clear();
  }
  void SetUp() override {
    if (!server_->Ready()) GTEST_SKIP() << "lighttpd with the CGI could not be started: " << server_->Problem();
  }

  static inline std::unique_ptr<test::NamedPeer> server_;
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
  const std::filesystem::path mark = server_->Path() / "once-next";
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
