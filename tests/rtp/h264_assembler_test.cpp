// The H.264 packet logic on synthetic packets: entering a stream at a key
// frame, FU-A reassembly, parameter sets from the SDP, in-band and from
// STAP-A, loss, and the limits that keep a broken stream bounded.

#include "net/rtp/h264_assembler.h"

#include <gtest/gtest.h>

#include "tests/rtp/rtp_builder.h"

namespace velo {
namespace {

using test::Bytes;
using test::MakeRtp;

constexpr uint8_t kSc[4] = {0, 0, 0, 1};
// SPS and PPS as Base64 in an SDP, and as bytes.
constexpr char kSprop[] = "Z0IAKeKQGQJvyA==,aM48gA==";
const Bytes kSps = {0x67, 0x42, 0x00, 0x29, 0xe2, 0x90, 0x19, 0x02, 0x6f, 0xc8};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};

Bytes WithStartCode(const Bytes& nal) { return test::Concat({kSc, nal}); }

// Feeds packets with consecutive sequence numbers and one timestamp per
// access unit (the marker advances it).
class H264Feed {
 public:
  explicit H264Feed(H264Assembler& a) : a_(a) {}
  int32_t Single(const Bytes& nal, bool marker = false) { return Send(nal, marker); }
  // FU-A fragment of a NAL unit with header `nalHeader`.
  int32_t Fu(uint8_t nalHeader, bool start, bool end, const Bytes& data, bool marker = false) {
    Bytes payload = {static_cast<uint8_t>((nalHeader & 0x60) | 28),
                     static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nalHeader & 0x1F))};
    payload.insert(payload.end(), data.begin(), data.end());
    return Send(payload, marker);
  }
  int32_t Stap(std::initializer_list<Bytes> nals, bool marker = false) {
    Bytes payload = {24};
    for (const auto& nal : nals) {
      payload.push_back(static_cast<uint8_t>(nal.size() >> 8));
      payload.push_back(static_cast<uint8_t>(nal.size()));
      payload.insert(payload.end(), nal.begin(), nal.end());
    }
    return Send(payload, marker);
  }
  void Skip(int packets = 1) { sequence_ = static_cast<uint16_t>(sequence_ + packets); }
  int32_t Send(const Bytes& payload, bool marker, uint32_t ssrc = 0x11223344) {
    const Bytes packet = MakeRtp({.sequence = sequence_++, .timestamp = timestamp_, .marker = marker, .ssrc = ssrc},
                                 payload);
    const int32_t r = a_.OnPacket(packet, 1000);
    if (marker) timestamp_ += 3000;
    return r;
  }
  Bytes Unit() const { return Bytes(a_.Completed().bytes.begin(), a_.Completed().bytes.end()); }
  uint16_t sequence_ = 100;
  uint32_t timestamp_ = 90000;

 private:
  H264Assembler& a_;
};

const Bytes kIdr = {0x65, 0x88, 0x84, 0x21};    // first_mb_in_slice 0
const Bytes kIdrMid = {0x65, 0x44, 0x84, 0x21};  // a later slice of the picture
const Bytes kP = {0x41, 0x9a, 0x22, 0x33};

TEST(H264Assembler, StartsAtTheFirstKeyFrameWithTheSdpParameterSets) {
  H264Assembler a;
  a.SetParameterSets(kSprop);
  EXPECT_EQ(a.Sps().size(), 4 + kSps.size());
  H264Feed feed(a);
  EXPECT_EQ(feed.Single(kP, true), RtpAssembly::kUsed);
  EXPECT_EQ(feed.Single(kIdrMid, true), RtpAssembly::kUsed) << "not the picture's first slice";
  EXPECT_TRUE(a.WaitingForKeyFrame());
  EXPECT_EQ(feed.Single(kIdr, false), RtpAssembly::kUsed);
  ASSERT_EQ(feed.Single(kIdrMid, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Unit(), test::Concat({kSc, kSps, kSc, kPps, kSc, kIdr, kSc, kIdrMid}));
  EXPECT_TRUE(a.Completed().key);
  EXPECT_EQ(a.Completed().timestamp, 90000u + 2 * 3000);
  ASSERT_EQ(feed.Single(kP, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Unit(), WithStartCode(kP));
  EXPECT_FALSE(a.Completed().key);
}

TEST(H264Assembler, FuAReassemblyRebuildsTheNalHeader) {
  H264Assembler a;
  a.SetParameterSets(kSprop);
  H264Feed feed(a);
  // An IDR in three fragments; the indicator's NRI (0x60) and the FU
  // header's type make the NAL header 0x65.
  EXPECT_EQ(feed.Fu(0x65, true, false, {0x88, 0x01}), RtpAssembly::kUsed);
  EXPECT_EQ(feed.Fu(0x65, false, false, {0x02, 0x03}), RtpAssembly::kUsed);
  ASSERT_EQ(feed.Fu(0x65, false, true, {0x04}, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Unit(), test::Concat({kSc, kSps, kSc, kPps, Bytes{0, 0, 0, 1, 0x65, 0x88, 1, 2, 3, 4}}));
  // A fragment whose start was not seen is dropped with its unit.
  EXPECT_EQ(feed.Fu(0x41, false, false, {0x05, 0x06}), RtpAssembly::kUsed);
  ASSERT_EQ(feed.Single(kP, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Unit(), WithStartCode(kP));
}

TEST(H264Assembler, InBandParameterSetsAreStoredNotPassedOn) {
  H264Assembler a;  // no SDP values
  H264Feed feed(a);
  const Bytes sps2 = {0x67, 0x64, 0x00, 0x1f, 0xac};
  EXPECT_EQ(feed.Single(sps2), RtpAssembly::kUsed);  // ends the wait
  EXPECT_FALSE(a.WaitingForKeyFrame());
  EXPECT_EQ(feed.Single(kPps), RtpAssembly::kUsed);
  EXPECT_EQ(Bytes(a.Sps().begin(), a.Sps().end()), WithStartCode(sps2));
  EXPECT_EQ(Bytes(a.Pps().begin(), a.Pps().end()), WithStartCode(kPps));
  ASSERT_EQ(feed.Single(kIdr, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Unit(), test::Concat({kSc, sps2, kSc, kPps, kSc, kIdr}));
}

// GStreamer's payloader sends each IDR picture's SPS and PPS in a STAP-A
// (with the delimiter, SEI and, in its max-stap mode, the picture's first
// slice): a stream whose SDP lacks them still decodes, and no slice is lost.
TEST(H264Assembler, StapAParameterSetsAndSlicesAreTakenTheRestDropped) {
  H264Assembler a;
  H264Feed feed(a);
  const Bytes aud = {0x09, 0xf0};
  const Bytes sei = {0x06, 0x05, 0x01, 0x80};
  EXPECT_EQ(feed.Stap({aud, kSps, kPps, sei}), RtpAssembly::kUsed);
  EXPECT_EQ(Bytes(a.Sps().begin(), a.Sps().end()), WithStartCode(kSps));
  EXPECT_EQ(Bytes(a.Pps().begin(), a.Pps().end()), WithStartCode(kPps));
  EXPECT_TRUE(a.WaitingForKeyFrame());
  EXPECT_EQ(feed.Fu(0x65, true, false, {0x88}), RtpAssembly::kUsed);
  ASSERT_EQ(feed.Fu(0x65, false, true, {0x99}, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Unit(), test::Concat({kSc, kSps, kSc, kPps, Bytes{0, 0, 0, 1, 0x65, 0x88, 0x99}}));
  // The first slice inside the STAP-A, the second one fragmented behind it.
  EXPECT_EQ(feed.Stap({aud, kSps, kPps, sei, kIdr}), RtpAssembly::kUsed);
  EXPECT_EQ(feed.Fu(0x65, true, false, {0x44}), RtpAssembly::kUsed);
  ASSERT_EQ(feed.Fu(0x65, false, true, {0x55}, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Unit(), test::Concat({kSc, kSps, kSc, kPps, kSc, kIdr, Bytes{0, 0, 0, 1, 0x65, 0x44, 0x55}}));
  // A STAP-A with a slice that is not a picture's start does not end a wait.
  H264Assembler waiting;
  H264Feed feed2(waiting);
  EXPECT_EQ(feed2.Stap({kSps, kPps, kIdrMid}, true), RtpAssembly::kUsed);
  EXPECT_TRUE(waiting.WaitingForKeyFrame());
  ASSERT_EQ(feed2.Stap({kSps, kPps, kIdr}, true), RtpAssembly::kFrameComplete);
  // A STAP-A whose sizes run past the packet keeps what came before the
  // bad size and reads nothing beyond it.
  const Bytes sps3 = {0x67, 0x4d, 0x00, 0x33};
  Bytes broken = {24, 0, 4};
  broken.insert(broken.end(), sps3.begin(), sps3.end());
  broken.insert(broken.end(), {0, 200, 0x68, 0x01});
  EXPECT_EQ(feed.Send(broken, false), RtpAssembly::kUsed);
  EXPECT_EQ(Bytes(a.Sps().begin(), a.Sps().end()), WithStartCode(sps3));
  EXPECT_EQ(Bytes(a.Pps().begin(), a.Pps().end()), WithStartCode(kPps));
}

TEST(H264Assembler, SetParameterSetsValues) {
  struct Case {
    const char* name;
    const char* value;
    bool changes;
    size_t ppsBytes;
  };
  const Case cases[] = {
      {"usual", kSprop, true, 4 + 4},
      {"trailing line end", "Z0IAKeKQGQJvyA==,aM48gA==\r\n", true, 4 + 4},
      {"two PPS", "Z0IAKeKQGQJvyA==,aM48gA==,aO48gA==", true, 2 * (4 + 4)},
      {"no comma", "Z0IAKeKQGQJvyAaM48gA==", false, 0},
      {"too short", "Z0IA,aM48", false, 0},
      {"empty", "", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    H264Assembler a;
    a.SetParameterSets(c.value);
    EXPECT_EQ(!a.Sps().empty(), c.changes);
    EXPECT_EQ(a.Pps().size(), c.ppsBytes);
  }
  // Values already in Annex B form are kept as they are; bad Base64 changes
  // nothing of what was stored.
  H264Assembler a;
  a.SetParameterSets("AAAAAWdCACk=,AAAAAWjOPIA=");
  EXPECT_EQ(Bytes(a.Sps().begin(), a.Sps().end()), (Bytes{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x29}));
  a.SetParameterSets("!!!!!!!!!!,????");
  EXPECT_EQ(Bytes(a.Sps().begin(), a.Sps().end()), (Bytes{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x29}));
}

TEST(H264Assembler, LossDropsTheUnitAndWaitsForTheNextKeyFrame) {
  H264Assembler a;
  a.SetParameterSets(kSprop);
  H264Feed feed(a);
  ASSERT_EQ(feed.Single(kIdr, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Fu(0x41, true, false, {1}), RtpAssembly::kUsed);
  feed.Skip();  // the middle fragment is lost
  EXPECT_EQ(feed.Fu(0x41, false, true, {3}, true), RtpAssembly::kUsed);
  EXPECT_TRUE(a.WaitingForKeyFrame());
  EXPECT_EQ(a.Tracker().Lost(), 1u);
  EXPECT_EQ(feed.Single(kP, true), RtpAssembly::kUsed) << "a P picture cannot be decoded now";
  ASSERT_EQ(feed.Fu(0x65, true, true, {0x88, 7}, true), RtpAssembly::kFrameComplete);
  EXPECT_TRUE(a.Completed().key);
  // The packet after a gap may itself end the wait.
  feed.Skip(3);
  ASSERT_EQ(feed.Single(kIdr, true), RtpAssembly::kFrameComplete);
}

TEST(H264Assembler, DropsWhatCannotBeDecodedAndIgnoresForeignOrRepeatedPackets) {
  H264Assembler a;
  a.SetParameterSets(kSprop);
  H264Feed feed(a);
  EXPECT_EQ(feed.Single(kIdr), RtpAssembly::kUsed);
  // SEI, single and fragmented, does not reach the unit.
  EXPECT_EQ(feed.Single({0x06, 0x05, 0x01, 0x80}), RtpAssembly::kUsed);
  EXPECT_EQ(feed.Fu(0x06, true, false, {0x05, 0x10}), RtpAssembly::kUsed);
  EXPECT_EQ(feed.Fu(0x06, false, true, {0x80}), RtpAssembly::kUsed);
  // A repeated packet and another sender's packet change nothing.
  feed.sequence_--;
  EXPECT_EQ(feed.Single({0x41, 0x99, 0x99}), RtpAssembly::kIgnored);
  EXPECT_EQ(feed.Send({0x41, 0x77, 0x77}, true, 0x55555555), RtpAssembly::kIgnored);
  // Too short to carry a NAL unit, but its marker still ends the unit.
  feed.sequence_ = 104;
  ASSERT_EQ(feed.Send({0x09, 0x10}, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Unit(), test::Concat({kSc, kSps, kSc, kPps, kSc, kIdr}));
  // Reserved and interleaved-mode types are dropped.
  for (const uint8_t type : {0, 25, 26, 27, 29, 30, 31}) {
    EXPECT_EQ(feed.Single({type, 1, 2}), RtpAssembly::kUsed) << int{type};
  }
  EXPECT_EQ(a.OnPacket(Bytes{0x80, 96, 0}, 0), RtpAssembly::kIgnored);
}

TEST(H264Assembler, AnAccessUnitWithoutAMarkerIsDroppedAtTheLimit) {
  H264Assembler a;
  a.SetParameterSets(kSprop);
  H264Feed feed(a);
  Bytes chunk(60000, 0x11);
  ASSERT_EQ(feed.Fu(0x65, true, false, {0x88}), RtpAssembly::kUsed);
  int packets = 0;
  while (!a.WaitingForKeyFrame() && packets < 200) {
    feed.Fu(0x65, false, false, chunk);
    ++packets;
  }
  EXPECT_TRUE(a.WaitingForKeyFrame());
  EXPECT_EQ(a.Oversized(), 1);
  EXPECT_EQ(packets, H264Assembler::kMaxAccessUnitBytes / 60000 + 1);
  // The stream picks up again at the next key frame.
  ASSERT_EQ(feed.Single(kIdr, true), RtpAssembly::kFrameComplete);
  EXPECT_LT(a.Completed().bytes.size(), 100u);
}

TEST(H264Assembler, ResetWaitsAgainButKeepsTheParameterSets) {
  H264Assembler a;
  a.SetParameterSets(kSprop);
  H264Feed feed(a);
  ASSERT_EQ(feed.Single(kIdr, true), RtpAssembly::kFrameComplete);
  a.Reset();
  EXPECT_TRUE(a.WaitingForKeyFrame());
  EXPECT_FALSE(a.Sps().empty());
  feed.sequence_ = 5;  // a new sequence after the reset is no gap
  EXPECT_EQ(feed.Single(kP, true), RtpAssembly::kUsed);
  ASSERT_EQ(feed.Single(kIdr, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(a.Tracker().Lost(), 0u);
}

TEST(H264DecodeChecks, DecodableFrames) {
  const struct {
    Bytes frame;
    bool decodable;
  } cases[] = {
      {{0, 0, 0, 1, 0x65}, true},       {{0, 0, 1, 0x41}, true},        {{0, 0, 0, 0, 1, 0x67}, true},
      {{0, 0, 0, 0, 0, 1, 0x65}, false}, {{0, 0, 0, 1, 0x0c}, false},    {{0, 0, 0, 1, 0x60}, false},
      {{0, 0, 1}, false},               {{}, false},                    {{0x65, 0, 0, 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsDecodableH264Frame(c.frame), c.decodable) << ::testing::PrintToString(c.frame);
}

TEST(H264DecodeChecks, ANewParameterHeaderSerialisesTheNextSevenDecodes) {
  H264ParameterWatch watch;
  const Bytes key = test::Concat({kSc, kSps, kSc, kPps, kSc, kIdr});
  const Bytes delta = WithStartCode(kP);
  std::vector<bool> got;
  got.push_back(watch.BeforeDecode(key));
  for (int i = 0; i < 8; ++i) got.push_back(watch.BeforeDecode(delta));
  EXPECT_EQ(got, (std::vector<bool>{true, true, true, true, true, true, true, false, false}));
  // The same header again changes nothing; a new one starts the count again.
  EXPECT_FALSE(watch.BeforeDecode(key));
  const Bytes other = test::Concat({kSc, Bytes{0x67, 0x64, 0, 0x28}, kSc, kPps, kSc, kIdr});
  EXPECT_TRUE(watch.BeforeDecode(other));
}

}  // namespace
}  // namespace velo
