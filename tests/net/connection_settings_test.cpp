// The connection-type table beyond its rows, and the settings' small rules.

#include "net/connection_settings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velo {
namespace {

// The table is the reference for the types 0-19; what it cannot show is
// how a number outside it is answered: as no stream at all.
TEST(ConnectionTypeTest, NumbersOutsideTheTableAreNoStream) {
  for (const ConnectionType type : {20, 21, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(type);
    const ConnectionTypeInfo& info = TypeInfo(type);
    EXPECT_EQ(info.video, VideoCodec::kNone);
    EXPECT_EQ(info.client, StreamClient::kNone);
    EXPECT_EQ(info.talkBackPath, TalkBackPath::kNone);
    EXPECT_FALSE(info.acceptsTalk);
    EXPECT_FALSE(info.receivesAudio);
    EXPECT_STREQ(info.path, "/");
    EXPECT_STREQ(info.label, "");
    EXPECT_FALSE(IsPlayableType(type));
  }
}

TEST(ConnectionTypeTest, ShortNames) {
  EXPECT_EQ(StreamShortName(2, "/video.cgi"), "jpeg");
  EXPECT_EQ(StreamShortName(17, "//h264_2"), "h264_2");
  EXPECT_EQ(StreamShortName(12, "/"), "");
  EXPECT_EQ(StreamShortName(12, ""), "");
}

TEST(ConnectionSettingsTest, TheUrlHostBracketsIpv6) {
  ConnectionSettings settings;
  settings.SetHost("fe80::1");
  EXPECT_EQ(settings.urlHost, "[fe80::1]");
  settings.SetHost("cam.local");
  EXPECT_EQ(settings.urlHost, "cam.local");
}

TEST(StreamFactsTest, ConfigurationIsCutAndPaddedAndTheCounterIsTaken) {
  StreamFacts facts;
  EXPECT_EQ(facts.Info().udpAudioPort, 7878);
  EXPECT_EQ(facts.Info().videoCodec, VideoCodec::kNone);
  const std::vector<uint8_t> huge(StreamFacts::kConfigurationBytes + 100, 0xAB);
  facts.SetMpeg4Configuration(huge);
  const std::vector<uint8_t> small{1, 2, 3};
  facts.SetMpeg4Configuration(small);
  const StreamFacts::Configuration kept = facts.Mpeg4Configuration();
  EXPECT_EQ(kept[0], 1);
  EXPECT_EQ(kept[2], 3);
  EXPECT_EQ(kept[3], 0) << "what an earlier, longer configuration left is cleared";
  EXPECT_EQ(kept.back(), 0);

  // Counted from several threads, taken whole by one.
  constexpr int kThreads = 4;
  constexpr int kEach = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&facts] {
      for (int i = 0; i < kEach; ++i) facts.AddReceivedFrames(1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(facts.TakeReceivedFrames(), kThreads * kEach);
  EXPECT_EQ(facts.TakeReceivedFrames(), 0);
}

}  // namespace
}  // namespace velo
