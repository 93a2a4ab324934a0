// The wire pieces against GStreamer's RTSP server: its descriptions parsed as
// it sends them now, its interleaved media framed and its sender reports
// answered (our reports decoded by GStreamer's own RTCP parser), and a session
// through the HTTP tunnel built from our GET and POST requests.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "net/rtsp/interleaved_framing.h"
#include "net/rtp/rtcp_receiver_report.h"
#include "net/rtp/rtp_sequence_tracker.h"
#include "net/rtsp/rtsp_tunnel.h"
#include "net/rtsp/sdp.h"
#include "tests/rtp/scripted_rtcp_context.h"
#include "tests/support/command_output.h"
#include "tests/support/loopback.h"
#include "tests/support/named_peer.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

using Connection = test::LoopbackConnection;

// One parsed RTSP reply: the numeric status from the status line, each header by its lowered name
// (a repeated header keeps only its last value), and exactly Content-Length bytes of body.
struct Reply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Lowers ASCII letters one byte at a time, going through unsigned char so bytes above 127 don't
// reach tolower as negative values; header lookups below rely on this.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One RTSP reply from the front of `buffer` (removed from it), waiting at most
// five seconds for it.
std::optional<Reply> ReadReply(Connection& connection, Bytes& buffer) {
  // The whole buffer is parsed again on each pass, so a reply split over several receives is only
  // taken once its header block and its whole body are there.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    const std::string text(buffer.begin(), buffer.end());
    const size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos) {
      Reply reply;
      std::istringstream lines(text.substr(0, end));
      std::string line;
      std::getline(lines, line);
      // Anything other than an RTSP/1.0 status line at the front, such as a '$' frame or an HTTP
      // reply, ends the read with no reply.
      if (line.rfind("RTSP/1.0 ", 0) != 0) return std::nullopt;
      // The nine characters of "RTSP/1.0 " are skipped, so "RTSP/1.0 200 OK" gives 200.
      reply.status = std::atoi(line.c_str() + 9);
      while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ') ++value;
        // Spaces after the colon are skipped, so "Session: 12ab;timeout=60" is stored as
        // "12ab;timeout=60" under "session".
        reply.headers[Lower(line.substr(0, colon))] = line.substr(value);
      }
      // Without a Content-Length the body is taken as empty.
      const size_t length = reply.headers.count("content-length") ? std::stoul(reply.headers["content-length"]) : 0;
      // For a header block ending at offset 40 with a length of 100, the buffer needs 144 bytes:
      // 40 for the headers, 4 for the blank line and 100 for the body.
      if (text.size() >= end + 4 + length) {
        reply.body = text.substr(end + 4, length);
        // Only this reply is removed; any bytes after it, such as interleaved media that follows
        // PLAY, stay in the buffer for the caller.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(end + 4 + length));
        return reply;
      }
    }
    // A false return from Receive ends the wait early with no reply.
    if (!connection.Receive(buffer, 100)) return std::nullopt;
  }
  return std::nullopt;
}

// The RTSP requests of one session; `send` writes them as the transport
// needs (plain, or Base64 on the tunnel's POST connection).
class Session {
 public:
  Session(std::string url, std::function<bool(const std::string&)> send) : url_(std::move(url)), send_(send) {}

  bool Request(const std::string& method, const std::string& url, const std::string& lines) {
    // CSeq is raised before use, so a session's first request carries CSeq 1. Each header in
    // `lines` must end with CRLF, because only the final CRLF that ends the request is added here.
    const std::string request = method + " " + url + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
                                "\r\nUser-Agent: RaziraDeruvo\r\n" + lines + "\r\n";
    return send_(request);
  }

  // DESCRIBE, SETUP of the video track interleaved on channels 0-1, PLAY;
  // replies read from `replies`.
  ::testing::AssertionResult Play(Connection& replies, Bytes& buffer, SessionDescription* sdp) {
    if (!Request("DESCRIBE", url_, "Accept: application/sdp\r\n")) return ::testing::AssertionFailure() << "send";
    auto describe = ReadReply(replies, buffer);
    if (!describe || describe->status != 200) return ::testing::AssertionFailure() << "DESCRIBE";
    *sdp = ParseSdp(describe->body);
    // The SETUP and PLAY URLs are built on the Content-Base header, for example the base followed
    // by "stream=0" for the track.
    const std::string base = describe->headers["content-base"];
    if (!Request("SETUP", base + sdp->video.control, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")) {
      return ::testing::AssertionFailure() << "send";
    }
    auto setup = ReadReply(replies, buffer);
    if (!setup || setup->status != 200) return ::testing::AssertionFailure() << "SETUP";
    // Only the session id is sent back, cut at ';', so "12ab;timeout=60" becomes "12ab".
    const std::string session = setup->headers["session"].substr(0, setup->headers["session"].find(';'));
    if (!Request("PLAY", base, "Session: " + session + "\r\n")) return ::testing::AssertionFailure() << "send";
    auto play = ReadReply(replies, buffer);
    if (!play || play->status != 200) return ::testing::AssertionFailure() << "PLAY";
    return ::testing::AssertionSuccess();
  }

 private:
  std::string url_;
  std::function<bool(const std::string&)> send_;
  int cseq_ = 0;
};

std::string Hex(std::span<const uint8_t> bytes) {
  std::string out;
  // Two hex digits and the terminating NUL fit in three bytes.
  char digits[3];
  for (const uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

// Our report as GStreamer's RTCP parser reads it (tests/rtsp/rtcp_decode.py);
// nothing where the parser cannot be run.
std::optional<std::string> DecodeWithGStreamer(std::span<const uint8_t> report) {
  // The report travels as a hex argument, and the parser's error output is merged into the text
  // compared by the test.
  return test::CommandOutput("/usr/bin/python3 " + test::SourcePath("tests/rtsp/rtcp_decode.py").string() + " " +
                             Hex(report) + " 2>&1");
}

// Reads four bytes in network order starting at `at`. The caller must make sure that at + 4 does
// not pass the end of the span.
uint32_t Be32(std::span<const uint8_t> p, size_t at) {
  return uint32_t{p[at]} << 24 | uint32_t{p[at + 1]} << 16 | uint32_t{p[at + 2]} << 8 | p[at + 3];
}

class RtspWirePeerTest : public ::testing::Test {
 protected:
  // One peer serves every test in the suite. It is created once here and deleted in
  // TearDownTestSuite.
  static void SetUpTestSuite() { camera_ = new test::NamedPeer("rtsp-wire"); }
  static void TearDownTestSuite() {
    delete camera_;
    camera_ = nullptr;
  }
  void SetUp() override {
    // When the peer could not be brought up, each test is skipped with the peer's own explanation.
    if (!camera_->Ready()) GTEST_SKIP() << camera_->Problem();
  }
  static std::string Url(const std::string& path) {
    return "rtsp://127.0.0.1:" + std::to_string(camera_->Port()) + path;
  }

  // The mounts: /h264=h264+aac16, /mpeg4=mpeg4+pcma, /jpeg=jpeg+pcmu,
  // /g726=h264+g726, /l16=jpeg+l16 (tests/peers/peer_fixture.py).
  static inline test::NamedPeer* camera_ = nullptr;
};

TEST_F(RtspWirePeerTest, DescriptionsAsTheServerSendsThem) {
  struct Case {
    const char* mount;
    VideoCodec codec;
    bool config;  // parameter sets or MPEG-4 configuration expected
    int32_t frameRate;
    int32_t audioFormat;
    bool aacConfig;
  };
  // Frame rates are in thousandths of a frame per second (30000 is 30 fps). The audio codes follow
  // the table tested in sdp_test.cpp: 13 is AAC at 16 kHz, 0 PCMA, 1 PCMU, 4 G.726-32 and 7 L16 at
  // 8 kHz.
  const Case cases[] = {
      {"/h264", VideoCodec::kH264, true, 30000, 13, true},   {"/mpeg4", VideoCodec::kMpeg4, true, 15000, 0, false},
      {"/jpeg", VideoCodec::kJpeg, false, 15000, 1, false},  {"/g726", VideoCodec::kH264, true, 30000, 4, false},
      {"/l16", VideoCodec::kJpeg, false, 15000, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mount);
    Connection connection(camera_->Port());
    ASSERT_TRUE(connection.Open());
    // Each mount gets a fresh connection and a single bare DESCRIBE, with no Session object.
    ASSERT_TRUE(connection.Send("DESCRIBE " + Url(c.mount) + " RTSP/1.0\r\nCSeq: 0\r\nAccept: application/sdp\r\n\r\n"));
    Bytes buffer;
    const auto reply = ReadReply(connection, buffer);
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->status, 200);
    const SessionDescription sdp = ParseSdp(reply->body);
    EXPECT_TRUE(sdp.video.present);
    EXPECT_EQ(sdp.video.codec, c.codec);
    EXPECT_EQ(!sdp.video.config.empty(), c.config);
    // The config holds only the parameter's value, never the rest of the fmtp list.
    EXPECT_EQ(sdp.video.config.find(';'), std::string::npos);
    EXPECT_EQ(sdp.video.frameRate, c.frameRate);
    EXPECT_EQ(sdp.video.control, "stream=0");
    EXPECT_TRUE(SdpAddressIsUnset(sdp.VideoDestination()));
    EXPECT_TRUE(sdp.audio.present);
    EXPECT_EQ(sdp.audio.format, c.audioFormat);
    EXPECT_EQ(sdp.audio.hasAacConfig, c.aacConfig);
    EXPECT_EQ(sdp.audio.control, "stream=1");
  }
}

// RTP and RTCP interleaved in the RTSP connection: every frame framed, the
// camera's sender report answered on its channel with a report GStreamer's
// own parser reads back with our figures.
TEST_F(RtspWirePeerTest, InterleavedMediaAndReceiverReports) {
  Connection connection(camera_->Port());
  ASSERT_TRUE(connection.Open());
  Session session(Url("/h264"), [&](const std::string& r) { return connection.Send(r); });
  Bytes buffer;
  SessionDescription sdp;
  ASSERT_TRUE(session.Play(connection, buffer, &sdp));

  RtpSequenceTracker tracker;
  test::ScriptedRtcpContext context({0x5EED0001}, "wirepeer");
  // 90000 is the RTP clock rate of the video track, and the scripted context supplies our SSRC and
  // CNAME.
  RtcpReceiverReport rtcp(90000, context);
  int rtpFrames = 0, otherFrames = 0;
  std::optional<Bytes> senderReport, answer;
  uint32_t highestWhenAnswered = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  // Sender reports come every 3-6 s; after answering, a second of media shows
  // the server keeps the session.
  std::optional<Clock::time_point> stopAt;
  bool open = true;
  // The loop ends when the camera closes the connection, after 15 s overall, or one second after
  // the answer has been sent.
  while (open && Clock::now() < deadline && (!stopAt || Clock::now() < *stopAt)) {
    open = connection.Receive(buffer, 100);
    // ParseInterleaved returns how many bytes it consumed. A partial frame at the end stays in the
    // buffer and is completed by the next receive.
    const size_t used = ParseInterleaved(buffer, [&](uint8_t channel, std::span<const uint8_t> payload) {
      if (channel == 0) {
        ++rtpFrames;
        // An ASSERT inside the lambda returns only from the lambda, so a short packet skips the
        // checks that follow for that frame alone.
        ASSERT_GE(payload.size(), 12u);
        // The top two bits of the first byte are the RTP version (2), and the low seven bits of
        // the second byte are the payload type, with the marker bit masked off.
        EXPECT_EQ(payload[0] >> 6, 2);
        EXPECT_EQ(payload[1] & 0x7F, 96);
        EXPECT_EQ(tracker.Track(payload) & (RtpSequenceTracker::kGap | RtpSequenceTracker::kOtherSsrc), 0u);
      } else if (channel == 1 && !answer) {
        senderReport = Bytes(payload.begin(), payload.end());
        const auto report = rtcp.Answer(payload, tracker);
        answer = Bytes(report.begin(), report.end());
        // The answer's highest sequence number is the one at this moment, while the tracker keeps
        // moving as more media arrives.
        highestWhenAnswered = tracker.HighestSequence();
        const auto frame = FrameInterleaved(1, report);
        EXPECT_TRUE(connection.Send(frame));
        stopAt = Clock::now() + std::chrono::seconds(1);
      } else if (channel != 1) {
        ++otherFrames;
      }
    });
    // Consumed frames are dropped only after parsing, so the spans handed to the lambda stay valid
    // while it runs.
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(used));
  }
  EXPECT_TRUE(open) << "the camera closed the connection";
  EXPECT_GT(rtpFrames, 30);
  EXPECT_EQ(otherFrames, 0);  // only the video track was set up
  ASSERT_TRUE(answer.has_value()) << "no sender report within 15 s";
  // 28 bytes is the smallest sender report: a 4-byte header, the sender's SSRC and 20 bytes of
  // sender info. Packet type 200 marks it as a sender report.
  ASSERT_GE(senderReport->size(), 28u);
  EXPECT_EQ((*senderReport)[1], 200);
  EXPECT_EQ(rtcp.CameraSsrc(), tracker.Ssrc());

  const uint32_t ours = 0x5EED0001;
  // The SSRC of the report's sender follows the 4-byte RTCP header.
  EXPECT_EQ(Be32(*answer, 4), ours);
  const std::optional<std::string> decoded = DecodeWithGStreamer(*answer);
  // Where the script cannot run, only the checks above are made.
  if (!decoded) return;
  const std::string cname = "wirepeer";
  std::ostringstream expected;
  // The expected lsr is the middle 32 bits of the sender report's NTP timestamp: the timestamp
  // starts at byte 8, so these bits are bytes 10 to 13.
  expected << "valid=1\n"
           << "RR ssrc=" << ours << " blocks=1\n"
           << "block ssrc=" << tracker.Ssrc() << " fraction=0 lost=0 highest=" << highestWhenAnswered
           << " jitter=0 lsr=" << Be32(*senderReport, 10) << " dlsr=0\n"
           << "SDES ssrc=" << ours << " items=1 entry=1 type=1 cname=" << cname << "\n";
  EXPECT_EQ(*decoded, expected.str());
}

// A whole session through the HTTP tunnel: our GET is accepted, our POST
// carries the Base64 requests, replies and '$' frames come on the GET side.
TEST_F(RtspWirePeerTest, SessionThroughTheHttpTunnel) {
  const std::string cookie = MakeSessionCookie();
  Connection get(camera_->Port());
  ASSERT_TRUE(get.Open());
  // The GET and POST are tied together by the same cookie, and all replies and media come back on
  // the GET connection.
  ASSERT_TRUE(get.Send(TunnelGetRequest("/h264", cookie)));
  Bytes buffer;
  size_t headerLength = 0;
  TunnelReply verdict = TunnelReply::kIncomplete;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  // A false return from Receive while the reply is still incomplete fails the test at once.
  while (verdict == TunnelReply::kIncomplete && Clock::now() < deadline) {
    ASSERT_TRUE(get.Receive(buffer, 100));
    verdict = CheckTunnelGetReply(buffer, &headerLength);
  }
  ASSERT_EQ(verdict, TunnelReply::kAccepted) << std::string(buffer.begin(), buffer.end());
  // Only the HTTP reply's header is removed, so any RTSP bytes that arrived with it stay for
  // ReadReply.
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(headerLength));

  Connection post(camera_->Port());
  ASSERT_TRUE(post.Open());
  ASSERT_TRUE(post.Send(TunnelPostRequest("/h264", cookie)));
  // Each request is encoded for the POST connection, while Play reads its replies from the GET
  // connection through the same buffer.
  Session session(Url("/h264"), [&](const std::string& r) { return post.Send(TunnelEncodeRequest(r)); });
  SessionDescription sdp;
  ASSERT_TRUE(session.Play(get, buffer, &sdp));
  EXPECT_EQ(sdp.video.codec, VideoCodec::kH264);

  int rtpFrames = 0;
  const auto mediaDeadline = Clock::now() + std::chrono::seconds(10);
  // The count only covers version-2 packets of at least 12 bytes on channel 0, and it stops at 20.
  while (rtpFrames < 20 && Clock::now() < mediaDeadline) {
    ASSERT_TRUE(get.Receive(buffer, 100));
    const size_t used = ParseInterleaved(buffer, [&](uint8_t channel, std::span<const uint8_t> payload) {
      if (channel == 0 && payload.size() >= 12 && (payload[0] >> 6) == 2) ++rtpFrames;
    });
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(used));
  }
  EXPECT_GE(rtpFrames, 20);
}

}  // namespace
}  // namespace velo
