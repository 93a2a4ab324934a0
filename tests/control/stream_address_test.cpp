#include "control/stream_address.h"

#include <gtest/gtest.h>

#include "net/connection_settings.h"

namespace velo {
namespace {

TEST(StreamAddressTest, SplitsAddresses) {
  struct Case {
    const char* url;
    const char* host;
    int32_t port;
    const char* path;
  };
  const Case cases[] = {
      {"rtsp://192.168.0.10:554/live.sdp", "192.168.0.10", 554, "/live.sdp"},
      {"192.168.0.10", "192.168.0.10", -1, ""},
      {"rtsp://[fe80::1]:554/", "fe80::1", 554, "/"},
      {"[fe80::1]", "fe80::1", -1, ""},
      // Unbracketed IPv6 is cut at its first colon; the rest reads as port 0.
      {"fe80::1", "fe80", 0, ""},
      {"camera.example.\n", "camera.example", -1, ""},
      {"http://camera:abc/x", "camera", 0, "/x"},
      {"10.0.0.5/video.cgi", "10.0.0.5", -1, "/video.cgi"},
      {"anything://host:8554/a/b?c=d", "host", 8554, "/a/b?c=d"},
      {"host:-5", "host", -5, ""},
      {"host: 99x", "host", 99, ""},
      {"", "", -1, ""},
      {"://", "", -1, ""},
      {"[::1]:99999999999", "::1", INT32_MAX, ""},  // saturates instead of overflowing
  };
  for (const auto& c : cases) {
    const StreamAddress a = ParseStreamAddress(c.url);
    EXPECT_EQ(a.host, c.host) << c.url;
    EXPECT_EQ(a.port, c.port) << c.url;
    EXPECT_EQ(a.path, c.path) << c.url;
  }
}

TEST(ConnectionTypeTest, PathsNamesAndFamilies) {
  struct Case {
    ConnectionType type;
    const char* path;
    bool playable;
    const char* label;
  };
  const Case cases[] = {
      {0, "/jpeg", true, "UDP (UNICAST)"},         {1, "/mpeg4", true, "UDP (UNICAST)"},
      {2, "/", true, "TCP (HTTP_JPEG)"},           {3, "/", false, ""},
      {8, "/jpeg", true, "TCP (RTSP_OVER_HTTP)"},  {11, "/", false, ""},
      {12, "/h264", true, "TCP (RTSP_H264)"},      {16, "/", false, ""},
      {19, "/h264_2", true, "TCP (RTSP_OVER_HTTP)"}, {20, "/", false, ""},
      {-1, "/", false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(DefaultStreamPath(c.type), c.path) << c.type;
    EXPECT_EQ(IsPlayableType(c.type), c.playable) << c.type;
    EXPECT_STREQ(TransportLabel(c.type), c.label) << c.type;
  }
  EXPECT_EQ(StreamShortName(2, "/video.cgi"), "jpeg");
  EXPECT_EQ(StreamShortName(17, "//h264_2"), "h264_2");
  EXPECT_EQ(StreamShortName(12, "/"), "");
  for (ConnectionType t = 0; t < kConnectionTypeCount; ++t) {
    const int families = IsH264Type(t) + IsMpeg4Type(t) + IsJpegType(t);
    EXPECT_EQ(families, t == 11 || t == 16 ? 0 : 1) << t;  // 3 counts as MPEG-4, as the window expects
  }

  ConnectionSettings settings;
  settings.SetHost("fe80::1");
  EXPECT_EQ(settings.urlHost, "[fe80::1]");
  settings.SetHost("cam.local");
  EXPECT_EQ(settings.urlHost, "cam.local");
}

}  // namespace
}  // namespace velo
