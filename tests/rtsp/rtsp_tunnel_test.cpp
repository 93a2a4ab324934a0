// The HTTP tunnel's texts: the cookie, the GET and POST requests, the
// encoded RTSP requests, and the check of the GET reply.

#include "net/rtsp/rtsp_tunnel.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/base64.h"
#include "fuzz/cases/tunnel_cases.h"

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

// The table's replies, and heads that pass the bound.
TEST(RtspTunnelTest, GetReplyCheck) {
  struct Case {
    std::string name;
    std::string reply;
    TunnelReply outcome;
    size_t headerLength;  // when the blank line is in
  };
  std::vector<Case> all;
  for (const cases::TunnelReplyCase& c : cases::kTunnelReplyCases) {
    all.push_back({c.seed, c.reply, c.outcome, c.headerLength});
  }
  const std::string endless(kTunnelMaxReplyHead + 1, 'x');
  all.push_back({"a head that never ends", endless, TunnelReply::kRefused, 0});
  all.push_back({"an accepted head that never ends", "HTTP/1.0 200 OK\r\n" + endless, TunnelReply::kRefused, 0});
  all.push_back({"a blank line behind the bound", "HTTP/1.1 200 OK\r\n" + endless + "\r\n\r\n",
                 TunnelReply::kRefused, 0});
  all.push_back({"a status line that never ends", "HTTP/1.1 200 " + endless, TunnelReply::kRefused, 0});
  for (const Case& c : all) {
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
    for (size_t end = 0; end <= c.reply.size(); ++end) {
      first = CheckTunnelGetReply(Bytes(std::string_view(c.reply).substr(0, end)), &resumedLength, &scan);
      if (first != TunnelReply::kIncomplete) break;
    }
    EXPECT_EQ(first, c.outcome);
    EXPECT_EQ(resumedLength, c.headerLength);
  }
  EXPECT_EQ(CheckTunnelGetReply(Bytes(cases::kTunnelReplyCases[0].reply), nullptr), TunnelReply::kAccepted);
}

// A refusal does not wait for the head: the status line's first wrong byte
// decides, however much the camera sends behind it.
TEST(RtspTunnelTest, RefusalComesAtTheFirstWrongByte) {
  const struct {
    const char* reply;
    size_t decidedAt;  // bytes needed for the refusal
  } cases[] = {
      {"HTTP/1.0 401 Unauthorized\r\n", 10}, {"HTTP/1.1 302 Found\r\n", 10}, {"HTTP/1.2 200 OK\r\n", 8},
      {"RTSP/1.0 200 OK\r\n", 1},            {"HTTP/1.0 2000 OK\r\n", 13},     {"HTTP/1.0 200 O\x01K\r\n", 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const std::string_view reply(c.reply);
    EXPECT_EQ(CheckTunnelGetReply(Bytes(reply.substr(0, c.decidedAt - 1)), nullptr), TunnelReply::kIncomplete);
    EXPECT_EQ(CheckTunnelGetReply(Bytes(reply.substr(0, c.decidedAt)), nullptr), TunnelReply::kRefused);
  }
}

}  // namespace
}  // namespace velo
