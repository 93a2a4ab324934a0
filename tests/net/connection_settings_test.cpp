// The connection-type table row by row, and the settings' small rules.

#include "net/connection_settings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velo {
namespace {

TEST(ConnectionTypeTest, EveryTypeAsTheTableGivesIt) {
  using enum VideoCodec;
  using enum RtspTransport;
  using C = StreamClient;
  using T = TalkBackPath;
  struct Case {
    ConnectionType type;
    VideoCodec video;
    StreamClient client;
    RtspTransport transport;  // checked for the RTSP client only
    TalkBackPath talkBack;
    bool mic;
    bool mute;
    const char* path;
    const char* label;
  };
  const Case cases[] = {
      {0, kJpeg, C::kRtsp, kUdp, T::kRtp, true, true, "/jpeg", "UDP (UNICAST)"},
      {1, kMpeg4, C::kRtsp, kUdp, T::kRtp, true, true, "/mpeg4", "UDP (UNICAST)"},
      {2, kJpeg, C::kMjpeg, kUdp, T::kNone, false, false, "/", "TCP (HTTP_JPEG)"},
      {3, kNone, C::kNone, kUdp, T::kNone, false, false, "/", ""},
      {4, kJpeg, C::kRtsp, kTcp, T::kHttp, true, true, "/jpeg", "TCP (RTSP_JPEG)"},
      {5, kMpeg4, C::kRtsp, kTcp, T::kHttp, true, true, "/mpeg4", "TCP (RTSP_MPEG)"},
      {6, kJpeg, C::kRtsp, kMulticast, T::kNone, true, true, "/jpeg", "UDP (MULTICAST)"},
      {7, kMpeg4, C::kRtsp, kMulticast, T::kNone, true, true, "/mpeg4", "UDP (MULTICAST)"},
      {8, kJpeg, C::kRtsp, kHttp, T::kHttp, true, true, "/jpeg", "TCP (RTSP_OVER_HTTP)"},
      {9, kMpeg4, C::kRtsp, kHttp, T::kHttp, true, true, "/mpeg4", "TCP (RTSP_OVER_HTTP)"},
      {10, kH264, C::kRtsp, kUdp, T::kRtp, true, true, "/h264", "UDP (UNICAST)"},
      {11, kNone, C::kNone, kUdp, T::kNone, false, false, "/", ""},
      {12, kH264, C::kRtsp, kTcp, T::kHttp, true, true, "/h264", "TCP (RTSP_H264)"},
      {13, kH264, C::kRtsp, kMulticast, T::kNone, true, true, "/h264", "UDP (MULTICAST)"},
      {14, kH264, C::kRtsp, kHttp, T::kHttp, true, true, "/h264", "TCP (RTSP_OVER_HTTP)"},
      {15, kH264, C::kRtsp, kUdp, T::kRtp, true, true, "/h264_2", "UDP (UNICAST)"},
      {16, kNone, C::kNone, kUdp, T::kNone, false, true, "/", ""},
      {17, kH264, C::kRtsp, kTcp, T::kHttp, true, true, "/h264_2", "TCP (RTSP_H264)"},
      {18, kH264, C::kRtsp, kMulticast, T::kNone, true, true, "/h264_2", "UDP (MULTICAST)"},
      {19, kH264, C::kRtsp, kHttp, T::kHttp, true, true, "/h264_2", "TCP (RTSP_OVER_HTTP)"},
      {20, kNone, C::kNone, kUdp, T::kNone, false, false, "/", ""},
      {-1, kNone, C::kNone, kUdp, T::kNone, false, false, "/", ""},
      {INT32_MIN, kNone, C::kNone, kUdp, T::kNone, false, false, "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const ConnectionTypeInfo& info = TypeInfo(c.type);
    EXPECT_EQ(info.video, c.video);
    EXPECT_EQ(info.client, c.client);
    if (c.client == C::kRtsp) {
      EXPECT_EQ(info.transport, c.transport);
    }
    EXPECT_EQ(info.talkBackPath, c.talkBack);
    EXPECT_EQ(info.acceptsTalk, c.mic);
    EXPECT_EQ(info.receivesAudio, c.mute);
    EXPECT_STREQ(info.path, c.path);
    EXPECT_STREQ(info.label, c.label);
    EXPECT_EQ(IsPlayableType(c.type), c.client != C::kNone);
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
