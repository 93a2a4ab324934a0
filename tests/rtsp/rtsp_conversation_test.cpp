/*
 * Drives RtspConversation by hand, with no sockets: Begin picks a state, Request gives the text to
 * send in that state, and HandleReply reads a reply out of a ByteBuffer, returns an Outcome and
 * moves the state on. Each test feeds reply texts in the order a camera would send them. It then
 * checks the next request's lines, the values taken from the replies (session, base URL, channels,
 * groups, sources) and the state reached. The helpers build the target, the DESCRIBE reply and the
 * buffer the same way for each case.
 */
#include "net/rtsp/rtsp_conversation.h"

#include "net/http/http_framing.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fuzz/cases/rtsp_cases.h"

namespace velo {
namespace {

constexpr char kH264Sdp[] =
    "v=0\r\n"
    "o=- 1 1 IN IP4 127.0.0.1\r\n"
    "s=Session streamed with GStreamer\r\n"
    "t=0 0\r\n"
    "a=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=framerate:30\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtkA,aMuMsg==;profile-level-id=42c01e\r\n"
    "a=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "c=IN IP4 0.0.0.0\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=control:stream=1\r\n";

std::string DescribeReply(const std::string& sdp, const std::string& base = "rtsp://cam:8554/live/") {
  return "RTSP/1.0 200 OK\r\nCSeq: 0\r\nContent-Type: application/sdp\r\nContent-Base: " + base +
         "\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

RtspTarget Target(const std::string& host = "cam", const std::string& user = "") {
  RtspTarget target;
  target.urlHost = host;
  target.streamPath = "/live";
  target.user = user;
  target.password = "secret";
  return target;
}

// Append takes an int32_t length; every text fed here is far below that range.
void Feed(ByteBuffer& buffer, const std::string& text) {
  ASSERT_TRUE(buffer.Append(text.data(), static_cast<int32_t>(text.size())));
}

// A fixed random source keeps Digest answers reproducible.
HttpAuth::RandomSource FixedRandom() {
  return [] { return 0x1234u; };
}

TEST(RtspConversation, WholeUnicastSessionAgainstRequestTexts) {
  RtspConversation rtsp(RtspTransport::kUdp, Target());
  // Each stream takes an RTP port and the next one for RTCP: video asks 6300-6301 and audio
  // 6302-6303.
  rtsp.SetClientPorts(6300, 6302);
  rtsp.Begin(RtspState::kDescribe);
  EXPECT_EQ(rtsp.Request(),
            "DESCRIBE rtsp://cam/live RTSP/1.0\r\nCSeq: 0\r\nAccept: application/sdp\r\n"
            "User-Agent: RaziraDeruvo\r\n\r\n");

  // The body arrives in pieces: nothing happens before its last byte.
  ByteBuffer buffer;
  const std::string reply = DescribeReply(kH264Sdp);
  // Pieces of 37 bytes cover every byte but the last. The final piece is cut to reply.size() - 1 -
  // i, so one byte is always held back. Each call must still report kIncomplete, because the body
  // is short of its Content-Length.
  for (size_t i = 0; i + 1 < reply.size(); i += 37) {
    Feed(buffer, reply.substr(i, std::min<size_t>(37, reply.size() - 1 - i)));
    ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kIncomplete) << i;
  }
  // Only with the last byte does the whole description parse; the reply is then taken from the
  // buffer as a whole (checked on the next lines).
  Feed(buffer, reply.substr(reply.size() - 1));
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kDescribed);
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(rtsp.BaseUrl(), "rtsp://cam:8554/live/");
  EXPECT_EQ(rtsp.State(), RtspState::kSetupVideo);
  // The SETUP URL is the Content-Base followed by the track's control value.
  EXPECT_EQ(rtsp.Request(),
            "SETUP rtsp://cam:8554/live/stream=0 RTSP/1.0\r\nCSeq: 1\r\n"
            "Transport: RTP/AVP;unicast;client_port=6300-6301\r\nUser-Agent: RaziraDeruvo\r\n\r\n");

  // The ";timeout=60" after the session id is not part of the id that later requests carry.
  Feed(buffer, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: 5XbCdE;timeout=60\r\n\r\n");
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kSend);
  EXPECT_EQ(rtsp.Session(), "5XbCdE");
  EXPECT_EQ(rtsp.State(), RtspState::kSetupAudio);
  // The Session line must follow the Transport line; find allows whatever follows it.
  EXPECT_NE(rtsp.Request().find("SETUP rtsp://cam:8554/live/stream=1 RTSP/1.0\r\nCSeq: 2\r\n"
                                "Transport: RTP/AVP;unicast;client_port=6302-6303\r\nSession: 5XbCdE\r\n"),
            std::string::npos);

  // The media come from the RTSP server unless a SETUP reply names a source.
  EXPECT_EQ(rtsp.MediaSource(), "");
  // A "source=" in the Transport line names the media sender; the server_port part is not what
  // MediaSource reports.
  Feed(buffer,
       "RTSP/1.0 200 OK\r\nCSeq: 2\r\nSession: 5XbCdE;timeout=60\r\n"
       "Transport: RTP/AVP;unicast;client_port=6302-6303;source=192.0.2.7;server_port=7002-7003\r\n\r\n");
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kSend);
  EXPECT_EQ(rtsp.MediaSource(), "192.0.2.7");
  EXPECT_EQ(rtsp.State(), RtspState::kPlay);
  // PLAY goes to the base URL, with CSeq 3 after DESCRIBE and the two SETUPs.
  EXPECT_EQ(rtsp.Request(),
            "PLAY rtsp://cam:8554/live/ RTSP/1.0\r\nCSeq: 3\r\nSession: 5XbCdE\r\n"
            "Range: npt=0.000-\r\nUser-Agent: RaziraDeruvo\r\n\r\n");

  // Interleaved media right behind the PLAY reply stays in the buffer.
  Feed(buffer, "RTSP/1.0 200 OK\r\nCSeq: 3\r\nRTP-Info: url=x\r\n\r\n" + std::string("$\x00\x00\x02XY", 6));
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kHandled);
  EXPECT_EQ(rtsp.State(), RtspState::kPlaying);
  ASSERT_EQ(rtsp.RtpInfo().streams.size(), 1u);
  EXPECT_EQ(rtsp.RtpInfo().streams[0].url, "x");
  EXPECT_EQ(buffer.Length(), 6);
  EXPECT_EQ(buffer.Data()[0], '$');
  // Once playing, the request is a GET_PARAMETER on the base URL within the same session.
  EXPECT_NE(rtsp.Request().find("GET_PARAMETER rtsp://cam:8554/live/ RTSP/1.0\r\nCSeq: 4\r\n"
                                "Session: 5XbCdE\r\n"),
            std::string::npos);
}

TEST(RtspConversation, SetupUrlsTransportsAndHosts) {
  struct Case {
    const char* name;
    RtspTransport transport;
    std::string host;
    std::string base;     // Content-Base ("" none)
    std::string control;  // the video track's control value
    std::string expectedLine;
    std::string expectedTransport;
  };
  // Content-Base is used only when the control is relative. With no base, the stream URL plus '/'
  // is the prefix. An IPv6 host keeps its brackets.
  const Case cases[] = {
      {"tcp, relative control", RtspTransport::kTcp, "cam", "rtsp://cam/live/", "trackID=1",
       "SETUP rtsp://cam/live/trackID=1 RTSP/1.0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"},
      {"http, absolute control used unchanged", RtspTransport::kHttp, "cam", "rtsp://cam/live/",
       "rtsp://10.0.0.9/other/track1", "SETUP rtsp://10.0.0.9/other/track1 RTSP/1.0",
       "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"},
      {"multicast, no base: stream URL and '/'", RtspTransport::kMulticast, "cam", "", "video",
       "SETUP rtsp://cam/live/video RTSP/1.0", "Transport: RTP/AVP;multicast"},
      {"IPv6 host in brackets", RtspTransport::kTcp, "[fe80::1]", "", "v",
       "SETUP rtsp://[fe80::1]/live/v RTSP/1.0", "Transport: RTP/AVP/TCP;unicast;interleaved=0-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtspConversation rtsp(c.transport, Target(c.host));
    rtsp.Begin(RtspState::kDescribe);
    const std::string describe = rtsp.Request();
    EXPECT_EQ(describe.substr(0, describe.find("\r\n")), "DESCRIBE rtsp://" + c.host + "/live RTSP/1.0");
    // One video track, so the first SETUP is the one examined.
    const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:" + c.control + "\r\n";
    std::string reply = "RTSP/1.0 200 OK\r\nCSeq: 0\r\n";
    // Extra spaces around the Content-Base value must not reach the SETUP URL.
    if (!c.base.empty()) reply += "Content-Base:  " + c.base + " \r\n";
    reply += "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    ByteBuffer buffer;
    Feed(buffer, reply);
    ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kDescribed);
    const std::string request = rtsp.Request();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), c.expectedLine);
    EXPECT_NE(request.find("\r\n" + c.expectedTransport + "\r\n"), std::string::npos) << request;
  }
}

TEST(RtspConversation, AuthenticationIsRetriedOncePerConnection) {
  // A user name and a fixed random source, so the Digest answer has a known shape.
  RtspConversation rtsp(RtspTransport::kTcp, Target("cam", "admin"), FixedRandom());
  rtsp.Begin(RtspState::kDescribe);
  EXPECT_EQ(rtsp.Request().find("Authorization"), std::string::npos);
  ByteBuffer buffer;
  Feed(buffer,
       "RTSP/1.0 401 Unauthorized\r\nCSeq: 0\r\n"
       "WWW-Authenticate: Digest realm=\"GStreamer RTSP Server\", nonce=\"abc123\"\r\n\r\n");
  // The first 401 of a connection with a user is answered: the state stays kDescribe and the same
  // DESCRIBE is sent again with the next CSeq.
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kSend);
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(rtsp.State(), RtspState::kDescribe);
  const std::string retry = rtsp.Request();
  EXPECT_NE(retry.find("CSeq: 1\r\n"), std::string::npos);
  EXPECT_NE(retry.find("Authorization: Digest username=\"admin\""), std::string::npos) << retry;
  // The Digest uri is the stream path, not the full rtsp URL.
  EXPECT_NE(retry.find("uri=\"/live\""), std::string::npos) << retry;

  // Every later request of the connection carries the line too.
  Feed(buffer, DescribeReply(kH264Sdp));
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kDescribed);
  EXPECT_NE(rtsp.Request().find("Authorization: Digest"), std::string::npos);

  // A second refusal is final.
  Feed(buffer, "RTSP/1.0 401 Unauthorized\r\nCSeq: 2\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n");
  // The second 401 fails the attempt, even with a different scheme. LastStatus keeps the code for
  // the caller.
  EXPECT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kFailed);
  EXPECT_EQ(rtsp.LastStatus(), 401);

  // Without a user name there is nothing to answer with.
  RtspConversation anonymous(RtspTransport::kTcp, Target());
  anonymous.Begin(RtspState::kDescribe);
  ByteBuffer other;
  // This reply also has no CSeq; the anonymous conversation fails on the 401 either way.
  Feed(other, "RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n");
  EXPECT_EQ(anonymous.HandleReply(other), RtspConversation::Outcome::kFailed);
}

TEST(RtspConversation, RepliesInEachState) {
  // The shared reply cases give, for each seed, the start state, the reply text, the outcome
  // expected and the state after it.
  for (const auto& c : cases::kRtspReplyCases) {
    SCOPED_TRACE(c.seed);
    RtspConversation rtsp(RtspTransport::kMulticast, Target());
    rtsp.Begin(c.state);
    ByteBuffer buffer;
    Feed(buffer, c.reply);
    EXPECT_EQ(rtsp.HandleReply(buffer), c.outcome);
    EXPECT_EQ(rtsp.State(), c.after);
  }
}

TEST(RtspConversation, VideoDisabledWithoutAudioGoesToTeardown) {
  RtspTarget target = Target();
  target.videoEnabled = false;
  RtspConversation rtsp(RtspTransport::kUdp, target);
  rtsp.Begin(RtspState::kDescribe);
  ByteBuffer buffer;
  // The only track is video and video is off, so there is nothing to SETUP. The conversation goes
  // straight to TEARDOWN, which is sent to the Content-Base.
  Feed(buffer, DescribeReply("v=0\r\nm=video 0 RTP/AVP 26\r\na=control:v\r\n"));
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kDescribed);
  EXPECT_EQ(rtsp.State(), RtspState::kTeardown);
  const std::string teardown = rtsp.Request();
  EXPECT_EQ(teardown.substr(0, teardown.find("\r\n")), "TEARDOWN rtsp://cam:8554/live/ RTSP/1.0");
}

// The request lines of a whole conversation without a Content-Base: every
// URL names the server's port unless it is RTSP's own, and TEARDOWN goes to
// the address PLAY used.
TEST(RtspConversation, RequestUrlsNameTheServersPort) {
  struct Case {
    std::string host;
    uint16_t port;
    std::string server;
  };
  // Port 554 is left out of the URL; 8554 and 80 are written, and after an IPv6 host the port
  // follows the closing bracket.
  const Case cases[] = {{"cam", 554, "rtsp://cam"}, {"cam", 8554, "rtsp://cam:8554"}, {"[::1]", 80, "rtsp://[::1]:80"}};
  const std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n";
  // Without a Content-Base, the SETUP URL is built from the stream URL plus '/' plus the control
  // value.
  const std::string describeReply =
      "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
  const auto firstLine = [](const std::string& request) { return request.substr(0, request.find("\r\n")); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    RtspTarget target = Target(c.host);
    target.port = c.port;
    RtspConversation rtsp(RtspTransport::kMulticast, target);
    // The audio DESCRIBE names "/audio" on the server. BeginStreamConnection then turns to the
    // target's stream path.
    rtsp.Begin(RtspState::kDescribeAudio);
    EXPECT_EQ(firstLine(rtsp.Request()), "DESCRIBE " + c.server + "/audio RTSP/1.0");
    rtsp.BeginStreamConnection();
    EXPECT_EQ(firstLine(rtsp.Request()), "DESCRIBE " + c.server + "/live RTSP/1.0");
    ByteBuffer buffer;
    Feed(buffer, describeReply);
    ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kDescribed);
    EXPECT_EQ(firstLine(rtsp.Request()), "SETUP " + c.server + "/live/v RTSP/1.0");
    // SetState jumps ahead without replies, so PLAY and TEARDOWN URLs are shown to use the same
    // prefix.
    rtsp.SetState(RtspState::kPlay);
    EXPECT_EQ(firstLine(rtsp.Request()), "PLAY " + c.server + "/live/ RTSP/1.0");
    rtsp.SetState(RtspState::kTeardown);
    EXPECT_EQ(firstLine(rtsp.Request()), "TEARDOWN " + c.server + "/live/ RTSP/1.0");
  }
}

TEST(RtspConversation, MulticastGroupFromSetupReplies) {
  RtspConversation rtsp(RtspTransport::kMulticast, Target());
  rtsp.Begin(RtspState::kDescribe);
  ByteBuffer buffer;
  Feed(buffer, DescribeReply(kH264Sdp));
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kDescribed);
  EXPECT_TRUE(rtsp.MulticastFromSetup());
  Feed(buffer,
       "RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: RTP/AVP;multicast;destination=224.3.0.1;ttl=16;port=5000-5001;"
       "mode=\"PLAY\"\r\nSession: abc\r\n\r\n");
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kSend);
  Feed(buffer,
       "RTSP/1.0 200 OK\r\nCSeq: 2\r\nTransport: RTP/AVP;multicast;destination=224.3.0.2;port=5002-5003\r\n"
       "Session: abc\r\n\r\n");
  // After the audio SETUP the conversation stops at kMulticastSetup, not kPlay, returning kHandled
  // rather than kSend.
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kHandled);
  EXPECT_EQ(rtsp.State(), RtspState::kMulticastSetup);
  EXPECT_EQ(rtsp.VideoDestination(), "224.3.0.1");
  // The port is the first of the named pair: 5000 from "5000-5001".
  EXPECT_EQ(rtsp.VideoMulticastPort(), 5000);
  EXPECT_EQ(rtsp.AudioDestination(), "224.3.0.2");
  EXPECT_EQ(rtsp.AudioMulticastPort(), 5002);
}

// RFC 2326 12.39: over TCP and the tunnel the server's SETUP reply names the
// channels it sends on. Each stream asks for its pair (audio the pair video's
// reply left free) and takes what the reply names; a pair that cannot be
// used ends the attempt.
TEST(RtspConversation, InterleavedChannelsFromSetupReplies) {
  const auto setupReply = [](int cseq, const std::string& interleaved) {
    // An empty value leaves the interleaved parameter out of the Transport line.
    return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\nTransport: RTP/AVP/TCP;unicast" +
           (interleaved.empty() ? "" : ";interleaved=" + interleaved) + "\r\nSession: abc\r\n\r\n";
  };
  struct Case {
    const char* name;
    RtspTransport transport;
    const char* videoReply;  // the interleaved value of each reply ("": none named)
    const char* audioAsks;   // the audio SETUP's request
    const char* audioReply;
    bool accepted;
    std::array<int32_t, 4> channels;  // video RTP, RTCP, audio RTP, RTCP
  };
  // Audio asks for the first pair that video's reply left free: after "2-3" it asks 0-1. A single
  // named channel leaves RTCP at -1. An overlap with video's channels, a channel past 255 (the
  // frame header holds one byte), or RTP and RTCP on one channel are refused.
  const Case cases[] = {
      {"as asked, not named", RtspTransport::kTcp, "", "interleaved=2-3", "", true, {0, 1, 2, 3}},
      {"as asked, named", RtspTransport::kTcp, "0-1", "interleaved=2-3", "2-3", true, {0, 1, 2, 3}},
      {"the server's own channels", RtspTransport::kTcp, "6-7", "interleaved=2-3", "8-9", true, {6, 7, 8, 9}},
      {"through the tunnel", RtspTransport::kHttp, "6-7", "interleaved=2-3", "8-9", true, {6, 7, 8, 9}},
      {"video takes audio's pair", RtspTransport::kTcp, "2-3", "interleaved=0-1", "", true, {2, 3, 0, 1}},
      {"one channel each", RtspTransport::kTcp, "10", "interleaved=2-3", "11", true, {10, -1, 11, -1}},
      {"audio on video's channels", RtspTransport::kTcp, "6-7", "interleaved=2-3", "7-8", false, {}},
      {"audio where video is", RtspTransport::kTcp, "", "interleaved=2-3", "0-1", false, {}},
      {"past 255", RtspTransport::kTcp, "300-301", "", "", false, {}},
      {"RTP and RTCP on one channel", RtspTransport::kHttp, "4-4", "", "", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtspConversation rtsp(c.transport, Target());
    rtsp.Begin(RtspState::kDescribe);
    ByteBuffer buffer;
    Feed(buffer, DescribeReply(kH264Sdp));
    ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kDescribed);
    // The video SETUP always asks for 0-1 first.
    EXPECT_NE(rtsp.Request().find("interleaved=0-1\r\n"), std::string::npos);
    Feed(buffer, setupReply(1, c.videoReply));
    RtspConversation::Outcome outcome = rtsp.HandleReply(buffer);
    // A refused video reply already returns kFailed, and no audio SETUP follows.
    if (outcome == RtspConversation::Outcome::kSend) {
      EXPECT_NE(rtsp.Request().find(std::string(c.audioAsks) + "\r\n"), std::string::npos);
      Feed(buffer, setupReply(2, c.audioReply));
      outcome = rtsp.HandleReply(buffer);
    }
    EXPECT_EQ(outcome, c.accepted ? RtspConversation::Outcome::kSend : RtspConversation::Outcome::kFailed);
    EXPECT_EQ(rtsp.ChannelsRefused(), !c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(rtsp.State(), RtspState::kPlay);
    const InterleavedChannelMap& map = rtsp.Channels();
    EXPECT_EQ((std::array<int32_t, 4>{map.Channel(MediaChannel::kVideoRtp), map.Channel(MediaChannel::kVideoRtcp),
                                      map.Channel(MediaChannel::kAudioRtp), map.Channel(MediaChannel::kAudioRtcp)}),
              c.channels);
  }
  // A refusal for another reason is not put on the channels.
  RtspConversation rtsp(RtspTransport::kTcp, Target());
  rtsp.Begin(RtspState::kSetupVideo);
  ByteBuffer buffer;
  // A 461 fails the attempt, but ChannelsRefused stays false because no channels were named.
  Feed(buffer, "RTSP/1.0 461 Unsupported transport\r\nCSeq: 1\r\n\r\n");
  EXPECT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kFailed);
  EXPECT_FALSE(rtsp.ChannelsRefused());
}

// Each stream's group and sender after its SETUP reply. Addresses are taken
// in their numeric forms only: a host name as the destination is never
// looked up (the description's 0.0.0.0 stays, which no join takes), nor as
// the source (the RTSP server stays the sender). A source the reply names
// wins over the description's source filter.
TEST(RtspConversation, MulticastGroupsAndSourcesAreNumericOnly) {
  std::string filtered = kH264Sdp;
  // The filter line goes before "a=control:*", so it belongs to the session level and not to a
  // track.
  filtered.insert(filtered.find("a=control:*"), "a=source-filter: incl IN IP4 * 192.0.2.50\r\n");
  struct Case {
    const char* name;
    std::string sdp;
    std::string transport;  // the video SETUP reply's
    const char* destination;
    const char* source;
  };
  const Case cases[] = {
      {"numeric group", kH264Sdp, "destination=239.255.12.1;port=5000-5001", "239.255.12.1", ""},
      {"a host name as the group", kH264Sdp, "destination=localhost;port=5000-5001", "0.0.0.0", ""},
      {"a group with a TTL suffix", kH264Sdp, "destination=239.255.12.1/16;port=5000-5001", "0.0.0.0", ""},
      {"the source the reply names", kH264Sdp, "destination=239.255.12.1;source=10.0.0.9;port=5000-5001",
       "239.255.12.1", "10.0.0.9"},
      {"a host name as the source", kH264Sdp, "destination=239.255.12.1;source=camera.example;port=5000-5001",
       "239.255.12.1", ""},
      {"the description's filter", filtered, "destination=239.255.12.1;port=5000-5001", "239.255.12.1",
       "192.0.2.50"},
      {"the reply over the filter", filtered, "destination=239.255.12.1;source=10.0.0.9;port=5000-5001",
       "239.255.12.1", "10.0.0.9"},
      {"IPv6", kH264Sdp, "destination=ff15::12;source=2001:db8::9;port=5000-5001", "ff15::12", "2001:db8::9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtspConversation rtsp(RtspTransport::kMulticast, Target());
    rtsp.Begin(RtspState::kDescribe);
    ByteBuffer buffer;
    Feed(buffer, DescribeReply(c.sdp));
    ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kDescribed);
    Feed(buffer, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: RTP/AVP;multicast;" + c.transport +
                     "\r\nSession: abc\r\n\r\n");
    ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kSend);
    EXPECT_EQ(rtsp.VideoDestination(), c.destination);
    EXPECT_EQ(rtsp.VideoSource(), c.source);
    EXPECT_EQ(rtsp.VideoMulticastPort(), 5000);
  }

  // A description that names the groups keeps them, and its filter names
  // the sender, whatever the SETUP replies carry as destinations.
  const std::string named =
      "v=0\r\nc=IN IP4 232.1.1.1/16\r\na=source-filter: incl IN IP4 232.1.1.1 192.0.2.10\r\n"
      "m=video 5000 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:v\r\n";
  RtspConversation rtsp(RtspTransport::kMulticast, Target());
  rtsp.Begin(RtspState::kDescribe);
  ByteBuffer buffer;
  Feed(buffer, DescribeReply(named));
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kDescribed);
  EXPECT_FALSE(rtsp.MulticastFromSetup());
  Feed(buffer, "RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: RTP/AVP;multicast;destination=239.9.9.9;port=6000-6001"
               "\r\nSession: abc\r\n\r\n");
  // One track only, so the single SETUP reply already returns kHandled.
  ASSERT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kHandled);
  EXPECT_EQ(rtsp.VideoDestination(), "232.1.1.1");
  EXPECT_EQ(rtsp.VideoMulticastPort(), 5000);
  EXPECT_EQ(rtsp.VideoSource(), "192.0.2.10");
}

TEST(RtspConversation, OversizedRepliesEndTheAttempt) {
  RtspConversation rtsp(RtspTransport::kTcp, Target());
  rtsp.Begin(RtspState::kDescribe);
  ByteBuffer buffer;
  // A head that never ends.
  Feed(buffer, "RTSP/1.0 200 OK\r\n" + std::string(kMaxResponseHeadBytes + 10, 'x'));
  EXPECT_EQ(rtsp.HandleReply(buffer), RtspConversation::Outcome::kFailed);
  // A body the camera says is enormous.
  ByteBuffer second;
  // The declared length fails the reply before any body is awaited. A fresh conversation is used
  // because the first one has already failed.
  Feed(second, "RTSP/1.0 200 OK\r\nContent-Length: 99999999999\r\n\r\nv=0");
  RtspConversation other(RtspTransport::kTcp, Target());
  other.Begin(RtspState::kDescribe);
  EXPECT_EQ(other.HandleReply(second), RtspConversation::Outcome::kFailed);
}

TEST(RtspConversation, PageTextsCannotBreakRequestLines) {
  RtspTarget target = Target("cam\r\nX-Evil: 1");
  target.streamPath = "/live path\r\nX: y";
  RtspConversation rtsp(RtspTransport::kTcp, target);
  rtsp.Begin(RtspState::kDescribe);
  const std::string request = rtsp.Request();
  // The host loses its CR, LF and space ("camX-Evil:1"). The path is percent-encoded (space %20,
  // CR %0D, LF %0A), so neither can start a header line of its own.
  EXPECT_EQ(request.substr(0, request.find("\r\n")), "DESCRIBE rtsp://camX-Evil:1/live%20path%0D%0AX:%20y RTSP/1.0");
}

}  // namespace
}  // namespace velo
