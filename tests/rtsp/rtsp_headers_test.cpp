// The RTSP header values: each case of the shared table parsed, built back
// and parsed again, and the fields the client reads from the common ones.

#include "net/rtsp/rtsp_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fuzz/cases/rtsp_cases.h"

namespace velo {
namespace {

using cases::RtspHeaderKind;

// The parse and build of one kind, as text in and text out.
std::optional<std::string> RoundTrip(RtspHeaderKind kind, std::string_view value) {
  // Each kind is parsed and its result built back into text; a failed Parse breaks out of the
  // switch and falls through to nullopt.
  switch (kind) {
    case RtspHeaderKind::kTransport:
      if (const auto h = TransportHeader::Parse(value)) return h->Build();
      break;
    case RtspHeaderKind::kSession:
      if (const auto h = SessionHeader::Parse(value)) return h->Build();
      break;
    case RtspHeaderKind::kContentBase:
      if (const auto h = ContentBaseHeader::Parse(value)) return h->Build();
      break;
    case RtspHeaderKind::kRtpInfo:
      if (const auto h = RtpInfoHeader::Parse(value)) return h->Build();
      break;
  }
  return std::nullopt;
}

TEST(RtspHeaders, ParseAndBuildTable) {
  for (const auto& c : cases::kRtspHeaderCases) {
    SCOPED_TRACE(c.seed);
    const auto built = RoundTrip(c.kind, c.value);
    // A case with no built text is one the parser must refuse.
    if (c.built == nullptr) {
      // The streamed message is evaluated only when the expectation fails, that is when a value
      // was built, so it shows that value.
      EXPECT_FALSE(built.has_value()) << *built;
      continue;
    }
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(*built, c.built);
    // Built text must be a fixed point: parsing and building it again yields the same text.
    EXPECT_EQ(RoundTrip(c.kind, *built), *built) << "a built value parses to itself";
  }
}

TEST(RtspHeaders, FieldsTheClientReads) {
  const auto multicast = TransportHeader::Parse("RTP/AVP;multicast;destination=224.3.0.1;ttl=16;port=5000-5001");
  ASSERT_TRUE(multicast.has_value());
  EXPECT_EQ(multicast->delivery, TransportHeader::Delivery::kMulticast);
  EXPECT_EQ(multicast->destination, "224.3.0.1");
  EXPECT_EQ(multicast->port, (PortPair{5000, 5001}));
  EXPECT_EQ(multicast->ttl, 16);
  EXPECT_FALSE(multicast->interleaved.has_value());

  const auto unicast = TransportHeader::Parse("RTP/AVP;unicast;client_port=5000-5001;source=192.0.2.7;server_port=7000-7001");
  ASSERT_TRUE(unicast.has_value());
  EXPECT_EQ(unicast->source, "192.0.2.7");
  // The whole parsed header, source included, compares equal after a build and a second parse.
  EXPECT_EQ(TransportHeader::Parse(unicast->Build()), unicast);

  const auto single = TransportHeader::Parse("RTP/AVP/TCP;interleaved=4");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->protocol, "RTP/AVP/TCP");
  // A single channel number fills the first of the pair and leaves -1 as the second.
  EXPECT_EQ(single->interleaved, (PortPair{4, -1}));

  // The leading space is dropped from the id, and the timeout is read after the semicolon.
  const auto session = SessionHeader::Parse(" 5XbCdE;timeout=60");
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->id, "5XbCdE");
  EXPECT_EQ(session->timeoutSeconds, 60);
  // An id one character over kMaxIdLength makes Parse fail.
  EXPECT_FALSE(SessionHeader::Parse(std::string(SessionHeader::kMaxIdLength + 1, 'a')).has_value());

  const auto info = RtpInfoHeader::Parse("url=rtsp://cam/a;seq=17;rtptime=9000,url=rtsp://cam/b");
  ASSERT_TRUE(info.has_value());
  ASSERT_EQ(info->streams.size(), 2u);
  EXPECT_EQ(info->streams[0], (RtpInfoHeader::Stream{"rtsp://cam/a", 17, 9000}));
  // A stream with only a url leaves seq and rtptime empty.
  EXPECT_EQ(info->streams[1], (RtpInfoHeader::Stream{"rtsp://cam/b", std::nullopt, std::nullopt}));
  std::string many;
  // Twenty entries with a trailing comma; the test expects Parse to succeed and keep only
  // kMaxStreams of them.
  for (int i = 0; i < 20; ++i) many += "url=u" + std::to_string(i) + ",";
  EXPECT_EQ(RtpInfoHeader::Parse(many)->streams.size(), RtpInfoHeader::kMaxStreams);
}

TEST(RtspHeaders, HeaderValueLookup) {
  // The lookup must match "session" whatever its case, end at a bare \n, skip "Session-X" and
  // accept an empty value.
  const std::string_view head = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nsession: abc\nSession-X: no\r\nEmpty:\r\n\r\n";
  bool found = false;
  // The value keeps the space that follows the colon.
  EXPECT_EQ(RtspHeaderValue(head, "Session", &found), " abc");
  EXPECT_TRUE(found);
  EXPECT_EQ(RtspHeaderValue(head, "Empty", &found), "");
  EXPECT_TRUE(found);
  // An absent header also gives an empty string, so only `found` tells it apart from "Empty".
  EXPECT_EQ(RtspHeaderValue(head, "Transport", &found), "");
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace velo
