// The motion and face event streams against lighttpd playing scripted CGI
// event streams behind Digest (and Basic) authentication, on loopback.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/http/motion_state.h"
#include "platform/clock.h"
#include "tests/support/events_cgi.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using test::WaitUntil;

// One lighttpd server with the events CGI serves the whole suite; it is built once in
// SetUpTestSuite, and each test is skipped when it could not start.
class EventStreamLighttpdTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<test::EventsCgiServer>(); }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    // GTEST_SKIP in SetUp ends the test before its body runs and marks it skipped rather than
    // failed.
    if (!server_->Ready()) GTEST_SKIP() << "lighttpd with the CGI could not be started: " << server_->Problem();
  }

  // Tests reach a script by giving its name as the query of events.cgi, as "events.cgi?motion"
  // does for "motion".
  static void Script(const std::string& name, const std::vector<std::string>& lines) { server_->Script(name, lines); }
  // Points the settings at the loopback server's HTTP port with the given user and password; empty
  // ones serve the unauthenticated area and one of the refusal cases.
  static ConnectionSettings Settings(const std::string& user, const std::string& password) {
    ConnectionSettings settings;
    settings.SetHost("127.0.0.1");
    settings.httpPort = server_->Port();
    settings.user = user;
    settings.password = password;
    return settings;
  }

  static inline std::unique_ptr<test::EventsCgiServer> server_;
};

// A part is complete when the next delimiter comes: scripts hold a state by
// repeating its part.

// Takes readings until `levels` levels came or the time is up.
MotionState::Reading Collect(MotionState& motion, size_t levels, uint32_t ms) {
  // Keeps the latest enabled flag and sensitivity but appends the levels of every Take, and
  // returns what it has when the time runs out, which may be fewer levels than asked for.
  MotionState::Reading all;
  WaitUntil(
      [&] {
        MotionState::Reading now = motion.Take();
        all.enabled = now.enabled;
        all.sensitivity = now.sensitivity;
        all.levels.insert(all.levels.end(), now.levels.begin(), now.levels.end());
        return all.levels.size() >= levels;
      },
      ms);
  return all;
}

TEST_F(EventStreamLighttpdTest, MotionLevelsSensitivityAndSwitchingBehindAuthentication) {
  Script("motion", {"Enabled=1;Sensitivity=80;Level=45;", "raw Enabled=1;Sensitivity=70;Level=21;",
                    "Enabled=0;Sensitivity=50;Level=30;", "Enabled=1;Sensitivity=60;Level=400;", "hold 10"});
  // The same script is read through the Digest and the Basic area with a password that holds a
  // space; the expected sensitivity 60 is the last part's.
  for (const char* area : {"/digest/", "/basic/"}) {
    SCOPED_TRACE(area);
    MotionState motion("127.0.0.1", std::string(area) + "events.cgi?motion", Settings("viewer", "s3cret pass"));
    ASSERT_TRUE(motion.Start());
    const MotionState::Reading reading = Collect(motion, 4, 8000);
    ASSERT_GE(reading.levels.size(), 4u);
    // The disabled part queues nothing; the too-high level is bounded; the
    // held last part repeats.
    EXPECT_EQ(std::vector<int32_t>(reading.levels.begin(), reading.levels.begin() + 4),
              (std::vector<int32_t>{45, 21, 100, 100}));
    EXPECT_TRUE(reading.enabled);
    EXPECT_EQ(reading.sensitivity, 60);
    EXPECT_EQ(motion.Client().State(), EventStreamClient::ConnectionState::kStreaming);
    EXPECT_EQ(motion.Client().Connections(), 1) << "the 401 is answered on the same connection";
  }
}

TEST_F(EventStreamLighttpdTest, TheStreamIsReopenedWhenTheCameraEndsIt) {
  Script("short", {"Enabled=1;Sensitivity=80;Level=7;"});
  MotionState motion("127.0.0.1", "/digest/events.cgi?short", Settings("viewer", "s3cret pass"));
  ASSERT_TRUE(motion.Start());
  // The script sends one part and ends, so three levels can only come through new connections,
  // each giving the same level 7, which the count of at least three connections confirms.
  const MotionState::Reading reading = Collect(motion, 3, 10000);
  EXPECT_EQ(reading.levels, std::vector<int32_t>(reading.levels.size(), 7));
  EXPECT_GE(reading.levels.size(), 3u);
  EXPECT_GE(motion.Client().Connections(), 3);
}

TEST_F(EventStreamLighttpdTest, RefusedCredentialsGiveNothingAndTheClientKeepsTrying) {
  Script("refused", {"Enabled=1;Sensitivity=80;Level=9;", "hold 5"});
  struct Case {
    const char* user;
    const char* password;
  };
  // A wrong password and an empty user both get no part at all, while the client is still running
  // after 1.5 seconds.
  for (const Case& c : {Case{"viewer", "wrong"}, Case{"", ""}}) {
    SCOPED_TRACE(c.user);
    MotionState motion("127.0.0.1", "/digest/events.cgi?refused", Settings(c.user, c.password));
    ASSERT_TRUE(motion.Start());
    platform::SleepMs(1500);
    EXPECT_TRUE(motion.Take().levels.empty());
    EXPECT_EQ(motion.Client().Parts(), 0);
    EXPECT_TRUE(motion.Client().Running());
  }
}

TEST_F(EventStreamLighttpdTest, AnEndlessPartIsDroppedAndTheStreamGoesOn) {
  Script("endless", {"raw Enabled=1;Level=1;", "noise 300000", "sleep 0.2", "Enabled=1;Sensitivity=80;Level=33;",
                     "hold 10"});
  MotionState motion("127.0.0.1", "/open/events.cgi?endless", Settings("", ""));
  ASSERT_TRUE(motion.Start());
  const MotionState::Reading reading = Collect(motion, 2, 8000);
  ASSERT_GE(reading.levels.size(), 2u);
  // The first level read is 33, so the Level=1 part that the long run of noise follows gives none,
  // and the client counts at least one dropped part.
  EXPECT_EQ(reading.levels[0], 33);
  EXPECT_GE(motion.Client().DroppedParts(), 1);
}

TEST_F(EventStreamLighttpdTest, FaceBoxesAreReplacedAndClearedByEachEvent) {
  Script("faces", {"Enabled=1;_Face=2,0.1_0.2_0.3_0.4,0.5_0.5_0.25_0.25;", "hold 2", "Enabled=1;_Face=0;",
                   "hold 10"});
  FaceState faces("127.0.0.1", "/digest/events.cgi?faces", Settings("viewer", "s3cret pass"));
  ASSERT_TRUE(faces.Start());
  // The first wait sees both boxes of the first part; the second sees them cleared by "_Face=0"
  // while detection stays enabled.
  ASSERT_TRUE(WaitUntil([&] { return !faces.Faces().empty(); }, 5000));
  EXPECT_EQ(faces.Faces(), (std::vector<FaceBox>{{0.1, 0.2, 0.3, 0.4}, {0.5, 0.5, 0.25, 0.25}}));
  EXPECT_TRUE(faces.Enabled());
  ASSERT_TRUE(WaitUntil([&] { return faces.Faces().empty(); }, 5000));
  EXPECT_TRUE(faces.Enabled());
}

}  // namespace
}  // namespace velo
