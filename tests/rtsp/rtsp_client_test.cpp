// The RTSP client on its own against GStreamer's RTSP server: how attempts
// end and resume (authentication, a camera that goes away, one that hangs),
// the watchdog, receiver reports, and that no thread outlives a Stop. The
// timing cases run the client on a clock five times faster than the wall
// clock: the limits themselves are tested on a simulated clock in
// attempt_policy_test.cpp, these only show that the client keeps them.
// The cameras are the named peers "rtsp-client*" (tests/peers/
// peer_fixture.py), killed, started again and paused through their launcher.

#include "session/rtsp_camera_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "net/connection_settings.h"
#include "platform/sync.h"
#include "tests/support/named_peer.h"
#include "tests/support/thread_count.h"

namespace velo {
namespace {

using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return condition();
}

// A tick running `speed` times faster than the wall clock, from 0.
class FastClock {
 public:
  explicit FastClock(uint32_t speed) : speed_(speed) {}
  uint32_t Now() const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
    return static_cast<uint32_t>(elapsed.count()) * speed_;
  }
  RtspStreamDriver::Clock Clock() const {
    return {.tick = [this] { return Now(); }, .random = {}};
  }

 private:
  uint32_t speed_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The user and password of the cameras behind authentication.
constexpr char kUser[] = "viewer";
constexpr char kPassword[] = "s3cret pass";

// A client of one stream type against one mount, touched by a helper thread
// the way the window's timer does, unless the test says otherwise.
class Session {
 public:
  Session(const test::NamedPeer& camera, ConnectionType type, const std::string& path, bool touch = true,
          const std::string& user = "", const std::string& password = "", RtspStreamDriver::Clock clock = {}) {
    settings_.SetHost("127.0.0.1");
    settings_.rtspPort = camera.Port();
    settings_.streamPath = path;
    settings_.streamType = type;
    settings_.user = user;
    settings_.password = password;
    client_ = std::make_unique<RtspCameraClient>(settings_, live_, &facts_, nullptr, &display_, nullptr, nullptr,
                                                 std::move(clock));
    if (touch) {
      toucher_ = std::thread([this] {
        while (!done_.Wait(200)) client_->Touch();
      });
    }
    EXPECT_TRUE(client_->Start());
  }
  ~Session() {
    done_.Set();
    if (toucher_.joinable()) toucher_.join();
    client_->Stop();
  }
  RtspCameraClient& client() { return *client_; }
  LiveSwitches& live() { return live_; }
  StreamFacts& facts() { return facts_; }

 private:
  ConnectionSettings settings_;
  LiveSwitches live_;
  StreamFacts facts_;
  platform::Event display_{platform::Event::Mode::kManualReset};
  platform::Event done_{platform::Event::Mode::kManualReset};
  std::unique_ptr<RtspCameraClient> client_;
  std::thread toucher_;
};

// A camera with the /jpeg mount: "rtsp-client" (shared), "-digest" and
// "-basic" behind kUser and kPassword, and one for each case that kills or
// pauses its camera ("-restart", "-hang").
class RtspClientTest : public testing::Test {
 protected:
  void StartCamera(const std::string& name = "rtsp-client") {
    camera_ = std::make_unique<test::NamedPeer>(name);
    if (!camera_->Ready()) GTEST_SKIP() << camera_->Problem();
  }

  std::unique_ptr<test::NamedPeer> camera_;
};

TEST_F(RtspClientTest, AuthenticationRightAndWrong) {
  struct Case {
    const char* scheme;
    const char* password;
    bool plays;
  };
  for (const Case c : {Case{"digest", kPassword, true}, Case{"basic", kPassword, true}, Case{"digest", "wrong", false},
                       Case{"basic", "wrong", false}}) {
    SCOPED_TRACE(std::string(c.scheme) + " " + c.password);
    StartCamera(std::string("rtsp-client-") + c.scheme);
    if (IsSkipped()) return;
    Session session(*camera_, 4, "/jpeg", true, kUser, c.password);
    if (c.plays) {
      EXPECT_TRUE(WaitUntil([&] { return session.client().PictureCount() > 2; }, 8s));
      EXPECT_EQ(session.client().Attempts(), 1);
      // What the description announced reached the stream facts.
      const StreamInfo info = session.facts().Info();
      EXPECT_TRUE(info.hasVideo);
      EXPECT_EQ(info.videoCodec, VideoCodec::kJpeg);
      EXPECT_GT(info.frameRate, 0);
    } else {
      // One answer to the challenge, refused again: an RTSP error, and the
      // next attempt only after the long pause.
      EXPECT_TRUE(WaitUntil([&] { return session.client().LastEnd() == AttemptEnd::kRtspError; }, 8s));
      std::this_thread::sleep_for(1s);
      EXPECT_EQ(session.client().Attempts(), 1);
      EXPECT_EQ(session.client().PictureCount(), 0);
    }
  }
}

TEST_F(RtspClientTest, ComesBackAfterTheCameraRestarts) {
  StartCamera("rtsp-client-restart");
  if (IsSkipped()) return;
  const FastClock clock(5);
  Session session(*camera_, 4, "/jpeg", true, "", "", clock.Clock());
  ASSERT_TRUE(WaitUntil([&] { return session.client().PictureCount() > 2; }, 8s));
  ASSERT_EQ(camera_->Command("kill"), "");
  ASSERT_TRUE(WaitUntil([&] { return session.client().LastEnd() == AttemptEnd::kClosed; }, 3s));
  const uint32_t closedAt = clock.Now();
  // On the same port, as a camera that comes back.
  ASSERT_EQ(camera_->Command("start"), "");
  const int32_t before = session.client().PictureCount();
  // The pause after a closed connection is 5 to 9 seconds (on the fast clock).
  ASSERT_TRUE(WaitUntil([&] { return session.client().PictureCount() > before + 2; }, 10s));
  EXPECT_GE(clock.Now() - closedAt, 5000u);
  EXPECT_EQ(session.client().Attempts(), 2);
}

TEST_F(RtspClientTest, ACameraThatHangsEndsTheAttemptAfterTenSeconds) {
  StartCamera("rtsp-client-hang");
  if (IsSkipped()) return;
  const FastClock clock(5);
  Session session(*camera_, 4, "/jpeg", true, "", "", clock.Clock());
  ASSERT_TRUE(WaitUntil([&] { return session.client().PictureCount() > 2; }, 8s));
  ASSERT_EQ(camera_->Command("pause"), "");
  const uint32_t stoppedAt = clock.Now();
  const bool ended = WaitUntil([&] { return session.client().LastEnd() == AttemptEnd::kNoData; }, 6s);
  const uint32_t took = clock.Now() - stoppedAt;
  EXPECT_EQ(camera_->Command("resume"), "");
  ASSERT_TRUE(ended);
  // The limit runs from the last packet read, which comes a frame interval or
  // more (a camera slowed by a busy machine) before the camera is stopped:
  // this only shows the attempt is not ended early. The exact limit is the
  // attempt policy's table test.
  EXPECT_GE(took, 8000u);
}

TEST_F(RtspClientTest, WithoutTouchTheClientEndsItself) {
  StartCamera();
  if (IsSkipped()) return;
  const FastClock clock(5);
  Session session(*camera_, 4, "/jpeg", false, "", "", clock.Clock());
  // The first pictures come before the 6.6 s (1.3 s of wall time) are over,
  // or the client is gone already: either shows the thread ran.
  WaitUntil([&] { return session.client().PictureCount() > 0 || !session.client().Running(); }, 6s);
  EXPECT_TRUE(WaitUntil([&] { return !session.client().Running(); }, 4s));
  EXPECT_GE(clock.Now(), 6600u);
}

TEST_F(RtspClientTest, QuickStopAndStartLeaveNoThreadBehind) {
  StartCamera();
  if (IsSkipped()) return;
  // A thread started and ended first: threads a run-time starts with the
  // process's first one (the thread sanitizer's own) count in the baseline.
  std::thread([] {}).join();
  const size_t baseline = test::ThreadCount();
  for (ConnectionType type : {0, 4, 8, 0, 4, 8}) {
    for (int i = 0; i < 3; ++i) {
      Session session(*camera_, type, "/jpeg");
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + 90 * i));
    }
  }
  {
    Session session(*camera_, 4, "/jpeg");
    EXPECT_TRUE(WaitUntil([&] { return session.client().PictureCount() > 0; }, 8s));
  }
  EXPECT_TRUE(WaitUntil([&] { return test::ThreadCount() == baseline; }, 2s))
      << test::ThreadCount() << " vs " << baseline;
}

TEST_F(RtspClientTest, FactsAndSwitchesAreSharedWithThePageWhileItStreams) {
  StartCamera();
  if (IsSkipped()) return;
  Session session(*camera_, 4, "/jpeg");
  // The page and the window at work while the client describes and plays:
  // volume changes, the shown size written back, the facts read.
  std::atomic<bool> done{false};
  std::thread page([&] {
    for (int i = 0; i < 20000 && !done.load(); ++i) {
      session.live().SetSpeakerVolume(i % 101);
      session.facts().SetVideoSize(640, 480);
      (void)session.facts().Info();
      (void)session.facts().TakeReceivedFrames();
      std::this_thread::sleep_for(1ms);
    }
  });
  EXPECT_TRUE(WaitUntil([&] { return session.client().PictureCount() > 10; }, 8s));
  done = true;
  page.join();
  EXPECT_EQ(session.facts().Info().videoCodec, VideoCodec::kJpeg);
}

TEST_F(RtspClientTest, ReceiverReportsAnswerTheSenderReports) {
  StartCamera();
  if (IsSkipped()) return;
  // UDP unicast and TCP interleaved each answer the camera's RTCP.
  for (ConnectionType type : {0, 4}) {
    SCOPED_TRACE(type);
    Session session(*camera_, type, "/jpeg");
    EXPECT_TRUE(WaitUntil([&] { return session.client().ReportsSent() > 0; }, 9s));
    EXPECT_GT(session.client().PictureCount(), 10);
  }
}

}  // namespace
}  // namespace velo
