#include "control/stream_address.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velo
