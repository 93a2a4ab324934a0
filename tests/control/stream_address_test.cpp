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

TEST(StreamAddressTest, UserInformationIsTakenOffTheHost) {
  struct Case {
    const char* url;
    const char* host;
    int32_t port;
    const char* path;
    bool hasUserInfo;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"rtsp://admin:secret@10.0.0.5:8554/live", "10.0.0.5", 8554, "/live", true, "admin", "secret"},
      {"rtsp://admin@camera/h264", "camera", -1, "/h264", true, "admin", ""},
      {"admin:@[fe80::1]:554", "fe80::1", 554, "", true, "admin", ""},
      // The last '@' ends the user information; encoded characters decode,
      // except control characters.
      {"rtsp://a%40b:p@ss:w%3Ard@host", "host", -1, "", true, "a@b", "p@ss:w:rd"},
      {"rtsp://u:%0D%0Ax%zz@host", "host", -1, "", true, "u", "%0D%0Ax%zz"},
      {"@host", "host", -1, "", true, "", ""},
      // An '@' in the path is the path's.
      {"rtsp://host/a@b", "host", -1, "/a@b", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const StreamAddress a = ParseStreamAddress(c.url);
    EXPECT_EQ(a.host, c.host);
    EXPECT_EQ(a.port, c.port);
    EXPECT_EQ(a.path, c.path);
    EXPECT_EQ(a.hasUserInfo, c.hasUserInfo);
    EXPECT_EQ(a.user, c.user);
    EXPECT_EQ(a.password, c.password);
  }
}

}  // namespace
}  // namespace velo
