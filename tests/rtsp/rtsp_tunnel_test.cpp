// The HTTP tunnel's texts: the cookie, the GET and POST requests, the
// encoded RTSP requests, and the check of the GET reply.

#include "net/rtsp/rtsp_tunnel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/base64.h"

namespace velo {
namespace {

std::span<const uint8_t> Bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(RtspTunnelTest, CookiesAreTwentyLowerCaseHexDigitsAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string cookie = MakeSessionCookie();
    ASSERT_EQ(cookie.size(), 20u);
    for (const char c : cookie) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << cookie;
    seen.insert(cookie);
  }
  // Clients started in the same second must not share a tunnel.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(RtspTunnelTest, RequestTexts) {
  EXPECT_EQ(TunnelGetRequest("/live.sdp", "0123456789abcdef0123"),
            "GET /live.sdp HTTP/1.0\r\n"
            "User-Agent: RaziraDeruvo\r\n"
            "x-sessioncookie: 0123456789abcdef0123\r\n"
            "Accept: application/x-rtsp-tunnelled\r\n"
            "Pragma: no-cache\r\n"
            "Cache-Control: no-cache\r\n"
            "\r\n");
  EXPECT_EQ(TunnelPostRequest("/live.sdp", "0123456789abcdef0123"),
            "POST /live.sdp HTTP/1.0\r\n"
            "User-Agent: RaziraDeruvo\r\n"
            "x-sessioncookie: 0123456789abcdef0123\r\n"
            "Content-Type: application/x-rtsp-tunnelled\r\n"
            "Pragma: no-cache\r\n"
            "Cache-Control: no-cache\r\n"
            "Content-Length: 32767\r\n"
            "\r\n");
}

// A path from the page cannot end the request line and write headers.
TEST(RtspTunnelTest, ControlCharactersCannotAddHeaders) {
  const std::string get = TunnelGetRequest("/a\r\nX-Evil: 1\r\n", "c\r\nd");
  EXPECT_EQ(get.find("\r\nX-Evil"), std::string::npos);
  EXPECT_EQ(get.substr(0, get.find("\r\n")), "GET /aX-Evil: 1 HTTP/1.0");
  EXPECT_NE(get.find("x-sessioncookie: cd\r\n"), std::string::npos);
}

// Requests with their Authorization line are encoded whole; the camera
// decodes the stream of them back to the same text.
TEST(RtspTunnelTest, EncodedRequestsDecodeToTheText) {
  const std::string describe =
      "DESCRIBE rtsp://cam/live.sdp RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n"
      "User-Agent: RaziraDeruvo\r\nAuthorization: Basic dmlld2VyOnNlY3JldA==\r\n\r\n";
  const std::string encoded = TunnelEncodeRequest(describe);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  const auto decoded = Base64Decode(encoded);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), describe);
}

TEST(RtspTunnelTest, GetReplyCheck) {
  struct Case {
    const char* name;
    std::string reply;
    TunnelReply outcome;
    size_t headerLength;  // when the blank line is in
  };
  const std::string gst =
      "HTTP/1.0 200 OK\r\nServer: GStreamer RTSP Server\r\nConnection: close\r\n"
      "Cache-Control: no-store\r\nPragma: no-cache\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n";
  const std::string endless(kTunnelMaxReplyHead + 1, 'x');
  const Case cases[] = {
      {"GStreamer's reply", gst, TunnelReply::kAccepted, gst.size()},
      {"reply with the RTSP reply behind it", gst + "RTSP/1.0 200 OK\r\n", TunnelReply::kAccepted, gst.size()},
      {"status line only", "HTTP/1.0 200 OK\r\n\r\n", TunnelReply::kAccepted, 19},
      {"bare line feeds end the head", "HTTP/1.0 200 OK\r\nServer: x\n\n", TunnelReply::kAccepted, 28},
      // A refusing status line is known before its head ends, whatever follows.
      {"HTTP/1.1", "HTTP/1.1 200 OK\r\n\r\n", TunnelReply::kRefused, 0},
      {"another status", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n",
       TunnelReply::kRefused, 0},
      {"another status, head not ended", "HTTP/1.0 4", TunnelReply::kRefused, 0},
      {"a longer reason", "HTTP/1.0 200 OK then\r\n\r\n", TunnelReply::kRefused, 0},
      {"lower case", "http/1.0 200 ok\r\n\r\n", TunnelReply::kRefused, 0},
      {"no blank line yet", "HTTP/1.0 200 OK\r\nServer: x\r\n", TunnelReply::kIncomplete, 0},
      {"status line begun", "HTTP/1.0 20", TunnelReply::kIncomplete, 0},
      {"nothing yet", "", TunnelReply::kIncomplete, 0},
      {"a head that never ends", endless, TunnelReply::kRefused, 0},
      {"an accepted head that never ends", "HTTP/1.0 200 OK\r\n" + endless, TunnelReply::kRefused, 0},
      {"a blank line behind the bound", "HTTP/1.0 200 OK\r\n" + endless + "\r\n\r\n", TunnelReply::kRefused, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t length = 0;
    EXPECT_EQ(CheckTunnelGetReply(Bytes(c.reply), &length), c.outcome);
    EXPECT_EQ(length, c.headerLength);
    // Checked again at every byte as it arrives, resuming the search: the
    // same verdict once the whole reply is in, and the first verdict other
    // than kIncomplete never changes.
    size_t scan = 0;
    size_t resumedLength = 0;
    TunnelReply first = TunnelReply::kIncomplete;
    TunnelReply last = TunnelReply::kIncomplete;
    for (size_t end = 0; end <= c.reply.size(); ++end) {
      last = CheckTunnelGetReply(Bytes(std::string_view(c.reply).substr(0, end)), &resumedLength, &scan);
      if (first == TunnelReply::kIncomplete) first = last;
      if (first != TunnelReply::kIncomplete) break;
    }
    EXPECT_EQ(first, c.outcome);
    EXPECT_EQ(resumedLength, c.headerLength);
  }
  EXPECT_EQ(CheckTunnelGetReply(Bytes(gst), nullptr), TunnelReply::kAccepted);
}

}  // namespace
}  // namespace velo
