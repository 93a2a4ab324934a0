// Sending of an RTSP attempt on loopback: a full socket waits for room
// instead of failing, the close the camera reports meanwhile is not lost,
// and a camera that takes nothing for the idle limit ends the attempt.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "net/rtsp/rtsp_attempt.h"
#include "tests/rtp/scripted_rtcp_context.h"

namespace velo {
namespace {

// A driver whose tick moves `step` ms each time it is read.
class SteppingDriver final : public AttemptDriver {
 public:
  explicit SteppingDriver(uint32_t step) : step_(step) {}
  bool Running() const override { return true; }
  uint32_t Now() override { return now_ += step_; }
  uint32_t LastTouch() const override { return now_; }
  void EndClient() override {}
  void OnDescribed(const SessionDescription&) override {}
  void MediaStep() override {}

 private:
  uint32_t step_;
  uint32_t now_ = 0;
};

class NullSink final : public RtpMediaSink {
 public:
  void OnVideoRtp(std::span<const uint8_t>) override {}
  void OnAudioRtp(std::span<const uint8_t>) override {}
  const RtpSequenceTracker& VideoTracker() const override { return tracker_; }
  const RtpSequenceTracker& AudioTracker() const override { return tracker_; }

 private:
  RtpSequenceTracker tracker_;
};

// A loopback listener on a free port; Accept gives the camera's end.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd_); }
  uint16_t Port() const { return port_; }
  int Accept() { return ::accept(fd_, nullptr, nullptr); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A connected attempt socket and the camera's end of it.
struct Connection {
  Connection() {
    EXPECT_TRUE(socket.OpenStream("127.0.0.1", listener.Port(),
                                  platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose));
    camera = listener.Accept();
    platform::Waitable* objects[] = {&socket.Event()};
    for (int i = 0; i < 50 && !socket.Event().Enumerate().Has(platform::kFdConnect); ++i) {
      platform::WaitForAny(objects, 100);
    }
  }
  ~Connection() {
    if (camera >= 0) ::close(camera);
  }
  Listener listener;
  WatchedSocket socket;
  int camera = -1;
};

struct Fixture {
  explicit Fixture(uint32_t step) : driver(step), router(sink, context), attempt(AttemptTarget{}, driver, policy, router, wake) {}
  SteppingDriver driver;
  NullSink sink;
  test::ScriptedRtcpContext context;
  AttemptPolicy policy;
  RtspMediaRouter router;
  platform::Event wake{platform::Event::Mode::kAutoReset};
  RtspAttempt attempt;
};

// More than the socket buffers of both ends hold on loopback.
std::vector<uint8_t> Lots() { return std::vector<uint8_t>(16 << 20, 0x5A); }

TEST(RtspAttemptSendTest, AFullSocketWaitsForRoomAndKeepsTheCloseReport) {
  Fixture f(1);
  Connection c;
  ASSERT_GE(c.camera, 0);
  const std::vector<uint8_t> bytes = Lots();
  // The camera reads everything late, then closes.
  std::atomic<size_t> received{0};
  std::thread camera([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<uint8_t> buffer(1 << 16);
    for (int i = 0; i < 100000 && received < bytes.size(); ++i) {
      const ssize_t n = ::recv(c.camera, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
    ::shutdown(c.camera, SHUT_RDWR);
  });
  EXPECT_TRUE(f.attempt.SendAll(c.socket, bytes));
  camera.join();
  EXPECT_EQ(received.load(), bytes.size());
  EXPECT_EQ(f.attempt.End(), AttemptEnd::kRunning);
  // The close arrives (possibly seen while waiting for room) and is reported.
  bool closed = false;
  platform::Waitable* objects[] = {&c.socket.Event()};
  for (int i = 0; i < 50 && !closed; ++i) {
    closed = c.socket.Take().Has(platform::kFdClose);
    if (!closed) platform::WaitForAny(objects, 100);
  }
  EXPECT_TRUE(closed);
}

TEST(RtspAttemptSendTest, ACameraThatTakesNothingEndsTheAttempt) {
  // Every look at the tick moves it 2 s: the idle limit passes in a few waits.
  Fixture f(2000);
  Connection c;
  ASSERT_GE(c.camera, 0);
  EXPECT_FALSE(f.attempt.SendAll(c.socket, Lots()));
  EXPECT_EQ(f.attempt.End(), AttemptEnd::kSendFailed);
}

}  // namespace
}  // namespace velo
