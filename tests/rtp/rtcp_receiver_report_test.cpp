// Our receiver report: its 52 bytes against the layout, the loss figures over
// a series of intervals, the jitter estimate over sender reports, the CNAME.

#include "net/rtp/rtcp_receiver_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/byte_reader.h"
#include "tests/rtp/scripted_rtcp_context.h"

namespace velo {
namespace {

using Bytes = std::vector<uint8_t>;
using test::ScriptedRtcpContext;

void Track(RtpSequenceTracker& tracker, uint32_t sequence, uint32_t ssrc = 0x0A0B0C0D) {
  const Bytes header{0x80, 96, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence), 0, 0, 0, 0,
                     static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16),
                     static_cast<uint8_t>(ssrc >> 8), static_cast<uint8_t>(ssrc)};
  tracker.Track(header);
}

// Feeds first..last inclusive, wrapping at 65536.
void TrackRun(RtpSequenceTracker& tracker, uint32_t first, uint32_t last) {
  for (uint32_t s = first;; s = (s + 1) & 0xFFFF) {
    Track(tracker, s);
    if (s == last) break;
  }
}

uint32_t Be32(std::span<const uint8_t> b, size_t at) { return ReadU32(b, at).value_or(0); }

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A sender report (RFC 3550, 6.4.1) without report blocks, 28 bytes,
// optionally followed by an SDES as servers send it.
Bytes SenderReport(uint32_t ssrc, uint32_t ntpHigh, uint32_t ntpLow, uint32_t rtpTime, bool withSdes = true) {
  Bytes b(28, 0);
  b[0] = 0x80;
  b[1] = 200;
  b[3] = 6;
  Put32(b, 4, ssrc);
  Put32(b, 8, ntpHigh);
  Put32(b, 12, ntpLow);
  Put32(b, 16, rtpTime);
  Put32(b, 20, 1234);  // packet count
  Put32(b, 24, 99999);  // octet count
  if (withSdes) {
    const Bytes sdes{0x81, 202, 0, 3, 0, 0, 0, 0, 1, 3, 'g', 's', 't', 0};
    b.insert(b.end(), sdes.begin(), sdes.end());
    Put32(b, 32, ssrc);
  }
  return b;
}

const Bytes kReceiverReportOfOthers{0x80, 201, 0, 1, 1, 2, 3, 4};

TEST(RtcpReceiverReportTest, LayoutByteByByte) {
  RtpSequenceTracker tracker;
  TrackRun(tracker, 100, 101);
  TrackRun(tracker, 103, 105);  // 102 lost
  ScriptedRtcpContext context;
  RtcpReceiverReport rtcp(90000, context);
  const auto report =
      rtcp.Answer(SenderReport(0x11223344, 0xAABBCCDD, 0xEEFF0011, 0x00010000), tracker, 1000, 0x55667788, "camhost");
  const Bytes expected{
      0x81, 201, 0x00, 0x07,              // V=2, one block, RR, 7 words follow
      0x55, 0x66, 0x77, 0x88,             // our SSRC
      0x11, 0x22, 0x33, 0x44,             // the camera's SSRC from its SR
      0x02,                               // fraction lost: 1 of 105 expected, x256
      0x00, 0x00, 0x01,                   // cumulative lost
      0x00, 0x00, 0x00, 0x69,             // cycles 0, highest 105
      0x00, 0x00, 0x00, 0x00,             // jitter: not estimated from one SR
      0xCC, 0xDD, 0xEE, 0xFF,             // LSR: middle of the NTP time
      0x00, 0x00, 0x00, 0x00,             // DLSR: answered as it arrived
      0x81, 202, 0x00, 0x04,              // V=2, one chunk, SDES, 4 words follow
      0x55, 0x66, 0x77, 0x88,             // our SSRC
      0x01, 0x07,                         // CNAME, 7 characters
      'c',  'a',  'm',  'h',  'o', 's', 't', 0, 0, 0};
  EXPECT_EQ(Bytes(report.begin(), report.end()), expected);

  // Another RTCP packet half a second later: the SR values stay, the delay
  // since that SR is counted in 1/65536 s (ms x 65).
  TrackRun(tracker, 106, 110);
  const auto next = rtcp.Answer(kReceiverReportOfOthers, tracker, 1500, 0x55667788, "camhost");
  const Bytes again(next.begin(), next.end());
  EXPECT_EQ(Bytes(again.begin() + 8, again.begin() + 12), (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(again[12], 0);  // 5 expected, none lost
  EXPECT_EQ(Bytes(again.begin() + 24, again.begin() + 32), (Bytes{0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x00, 0x7E, 0xF4}));
}

TEST(RtcpReceiverReportTest, WhatCountsAsSenderReport) {
  const Bytes bare = SenderReport(0x01020304, 1, 2, 3, false);
  struct Case {
    const char* name;
    Bytes packet;
    uint32_t cameraSsrc;
  };
  const Case cases[] = {
      {"SR with SDES", SenderReport(0x01020304, 1, 2, 3), 0x01020304},
      {"bare SR of 28 bytes", bare, 0x01020304},
      {"SR cut to 27 bytes", Bytes(bare.begin(), bare.end() - 1), 0},
      {"receiver report", kReceiverReportOfOthers, 0},
      {"empty", {}, 0},
      {"one byte", {0x80}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpSequenceTracker tracker;
    ScriptedRtcpContext context;
  RtcpReceiverReport rtcp(90000, context);
    const auto report = rtcp.Answer(c.packet, tracker, 0, 7, "h");
    EXPECT_EQ(rtcp.CameraSsrc(), c.cameraSsrc);
    EXPECT_EQ(report[1], 201);
  }
}

// Loss over consecutive intervals (RFC 3550, A.3): each report covers what
// arrived since the one before.
TEST(RtcpReceiverReportTest, FractionLostPerInterval) {
  struct Run {
    uint32_t first, last;
  };
  struct Case {
    const char* name;
    std::vector<Run> runs;
    uint8_t fraction;
    uint32_t cumulative, cycles, highest;
  };
  const Case cases[] = {
      {"first 100 packets, none lost", {{0, 99}}, 0, 0, 0, 99},
      {"25 of 100 lost", {{100, 149}, {175, 199}}, 64, 25, 0, 199},
      {"nothing arrived", {}, 0, 25, 0, 199},
      {"a wrap without loss", {{200, 65535}, {0, 9}}, 0, 25, 1, 9},
      {"10 of 20 lost", {{20, 29}}, 128, 35, 1, 29},
      {"an old packet only", {{25, 25}}, 0, 35, 1, 29},
      {"a wrap with loss: 0 to 4 lost of 65516", {{30, 65535}, {5, 9}}, 0, 40, 2, 9},
      {"50 of 150 lost", {{10, 59}, {110, 159}}, 85, 90, 2, 159},
  };
  RtpSequenceTracker tracker;
  ScriptedRtcpContext context;
  RtcpReceiverReport rtcp(90000, context);
  uint64_t now = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Run& run : c.runs) TrackRun(tracker, run.first, run.last);
    const auto r = rtcp.Answer(kReceiverReportOfOthers, tracker, now += 5000, 1, "h");
    EXPECT_EQ(r[12], c.fraction);
    EXPECT_EQ(uint32_t{r[13]} << 16 | uint32_t{r[14]} << 8 | r[15], c.cumulative);
    EXPECT_EQ(uint32_t{r[16]} << 8 | r[17], c.cycles);
    EXPECT_EQ(uint32_t{r[18]} << 8 | r[19], c.highest);
  }
}

// The wrap-with-loss rule of the tracker counts losses on its own terms; the
// report's figures stay within their fields whatever they are.
TEST(RtcpReceiverReportTest, LossFiguresStayInTheirFields) {
  RtpSequenceTracker tracker;
  Track(tracker, 0);
  ScriptedRtcpContext context;
  RtcpReceiverReport rtcp(8000, context);
  rtcp.Answer(kReceiverReportOfOthers, tracker, 0, 1, "h");
  // Two packets per cycle, 65000 apart: about 65539 lost each time.
  for (int i = 0; i < 130; ++i) {
    Track(tracker, 65000);
    Track(tracker, 5);
  }
  Track(tracker, 6);
  ASSERT_GT(tracker.Lost(), 0x7FFFFFu);
  const auto r = rtcp.Answer(kReceiverReportOfOthers, tracker, 1000, 1, "h");
  EXPECT_EQ(r[12], 255);  // nearly all lost
  EXPECT_EQ((Bytes{r[13], r[14], r[15]}), (Bytes{0x7F, 0xFF, 0xFF}));  // clamped, not wrapped
}

// RFC 3550's estimator over sender reports: D compares the camera's RTP clock
// with our arrival clock between two reports; J += (|D| - J) / 16.
TEST(RtcpReceiverReportTest, JitterOverSenderReports) {
  struct Step {
    uint32_t rtpTime;  // the SR's RTP time; 0xFFFFFFFF: a packet that is no SR
    uint64_t arrivalMs;
    uint32_t jitter;
  };
  struct Case {
    const char* name;
    uint32_t clock;
    std::vector<Step> steps;
  };
  constexpr uint32_t kNoSr = 0xFFFFFFFF;
  const Case cases[] = {
      {"video: steady, then 1600 ticks early, then steady, then 500 ms late", 90000,
       {{0, 0, 0}, {90000, 1000, 0}, {181600, 2000, 100}, {271600, 3000, 94}, {361600, 4500, 2900}}},
      {"a packet that is no SR between two SRs changes nothing", 90000,
       {{1000, 0, 0}, {kNoSr, 400, 0}, {91000, 1000, 0}, {kNoSr, 1700, 0}, {182600, 2000, 100}}},
      {"the RTP time wraps between two reports", 90000, {{0xFFFEA070, 0, 0}, {0x00000000, 1000, 0}}},
      {"audio at 8000 Hz", 8000, {{0, 0, 0}, {8000, 1000, 0}, {16160, 2000, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtpSequenceTracker tracker;
    ScriptedRtcpContext context;
  RtcpReceiverReport rtcp(c.clock, context);
    for (const Step& s : c.steps) {
      const Bytes packet = s.rtpTime == kNoSr ? kReceiverReportOfOthers : SenderReport(9, 0, 0, s.rtpTime);
      const auto r = rtcp.Answer(packet, tracker, s.arrivalMs, 1, "h");
      EXPECT_EQ(rtcp.Jitter(), s.jitter) << "at " << s.arrivalMs << " ms";
      EXPECT_EQ(uint32_t{r[20]} << 24 | uint32_t{r[21]} << 16 | uint32_t{r[22]} << 8 | r[23], s.jitter);
    }
  }
}

TEST(RtcpReceiverReportTest, CanonicalName) {
  struct Case {
    std::string computer;
    std::string sent;
  };
  const Case cases[] = {
      {"", std::string(RtcpReceiverReport::kDefaultName)},
      {"pc", "pc"},
      {"ten-chars!", "ten-chars!"},
      {"workstation-042", "workstatio"},  // 15 characters: the first 10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.computer);
    RtpSequenceTracker tracker;
    ScriptedRtcpContext context;
  RtcpReceiverReport rtcp(90000, context);
    const auto r = rtcp.Answer({}, tracker, 0, 1, c.computer);
    ASSERT_EQ(r[40], 1);
    ASSERT_EQ(r[41], c.sent.size());
    EXPECT_EQ(std::string(r.begin() + 42, r.begin() + 42 + r[41]), c.sent);
    EXPECT_TRUE(std::all_of(r.begin() + 42 + r[41], r.end(), [](uint8_t b) { return b == 0; }));
  }
  EXPECT_EQ(RtcpReceiverReport::kDefaultName.size(), 9u);
}

TEST(RtcpReceiverReportTest, OurSsrc) {
  RtpSequenceTracker tracker;
  // Given explicitly, it is used unless it is the camera's.
  ScriptedRtcpContext context;
  RtcpReceiverReport given(90000, context);
  auto r = given.Answer(SenderReport(0x12345678, 0, 0, 0), tracker, 0, 0x12345678, "h");
  const Bytes ours(r.begin(), r.begin() + 8);
  EXPECT_NE(Bytes(ours.begin() + 4, ours.end()), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_EQ(Bytes(ours.begin() + 4, ours.end()), Bytes(r.begin() + 36, r.begin() + 40));  // RR and SDES agree

  // Drawn from the context: one SSRC for the session, a new one after Reset,
  // another when the camera's is the same; a source that keeps giving the
  // camera's SSRC does not hold the thread.
  struct Case {
    const char* name;
    std::vector<uint32_t> drawn;
    uint32_t cameraSsrc;
    uint32_t first, afterReset;
  };
  const Case cases[] = {
      {"distinct", {0x11111111, 0x22222222}, 0x0BADCAFE, 0x11111111, 0x22222222},
      {"collision draws again", {0x0BADCAFE, 0x33333333, 0x44444444}, 0x0BADCAFE, 0x33333333, 0x44444444},
      {"a source stuck on the camera's", {0x0BADCAFE}, 0x0BADCAFE, ~0x0BADCAFEu, ~0x0BADCAFEu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRtcpContext scripted(c.drawn, "named");
    RtcpReceiverReport chosen(90000, scripted);
    scripted.nowMs = 1000;
    const auto first = chosen.Answer(SenderReport(c.cameraSsrc, 0, 0, 0), tracker);
    EXPECT_EQ(Be32(first, 4), c.first);
    EXPECT_EQ(Be32(first, 36), c.first);
    scripted.nowMs = 2000;
    const auto second = chosen.Answer(SenderReport(c.cameraSsrc, 0, 0, 90000), tracker);
    EXPECT_EQ(Be32(second, 4), c.first) << "the SSRC stays for the session";
    EXPECT_EQ(std::string(second.begin() + 42, second.begin() + 47), "named");
    chosen.Reset();
    const auto afterReset = chosen.Answer(SenderReport(c.cameraSsrc, 0, 0, 0), tracker);
    EXPECT_EQ(Be32(afterReset, 4), c.afterReset);
    EXPECT_EQ(chosen.Jitter(), 0u);
    EXPECT_LE(scripted.ssrcsDrawn, 12);
  }
}

}  // namespace
}  // namespace velo
