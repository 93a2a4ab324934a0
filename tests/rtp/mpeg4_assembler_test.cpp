// The MPEG-4 part 2 packet logic and configuration parsing on synthetic
// packets and on the configuration GStreamer's encoder announces.

#include "net/rtp/mpeg4_assembler.h"

#include <gtest/gtest.h>

#include "media/picture_headers.h"

#include "tests/rtp/rtp_builder.h"

namespace velo {
namespace {

using test::Bytes;
using test::MakeRtp;

// The fmtp "config" of `videotestsrc ! video/x-raw,width=320,height=240 !
// avenc_mpeg4 ! rtpmp4vpay` (GStreamer 1.22): VOS, VO, VO, VOL, user data.
constexpr char kGstConfig[] =
    "000001b001000001b58913000001000000012000c48d8ffffd0a041e1463000001b24c61766335392e33372e313030";

// The two VOPs differ only in the byte after the start code. The tests below show the assembler
// takes kIVop as a key frame and kPVop as not.
const Bytes kIVop = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30};
const Bytes kPVop = {0, 0, 1, 0xB6, 0x50, 0x20, 0x30};
// Two start-code units that servers place in front of an I-VOP; they are kept in the frame.
const Bytes kVosHeader = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x89};

TEST(Mpeg4Config, FromHexAndTheVideoObjectLayer) {
  const Bytes config = mpeg4::ConfigFromHex(kGstConfig);
  // sizeof counts the terminating NUL, so with an even number of digits, (digits + 1) / 2 is still
  // one byte per digit pair.
  EXPECT_EQ(config.size(), sizeof kGstConfig / 2);
  const auto vol = media::ParseMpeg4VideoObjectLayer(config);
  ASSERT_TRUE(vol.has_value());
  EXPECT_TRUE(vol->rectangular);
  EXPECT_EQ(vol->width, 320);
  EXPECT_EQ(vol->height, 240);

  struct Case {
    const char* name;
    std::string hex;
    size_t bytes;
    bool vol;
  };
  // The announced configuration without its trailing user data, in upper case.
  const std::string upper = "000001B001000001B58913000001000000012000C48D8FFFFD0A041E1463";
  // A bad digit ends the parse: "000001b001" gives 5 bytes before the 'g'. Digits with no visual
  // object sequence start code give nothing, and long input is cut at kMaxConfigBytes.
  const Case cases[] = {
      {"upper case", upper, upper.size() / 2, true},
      {"text before the start code", "xyz" + upper, upper.size() / 2, true},
      {"odd length", upper + "0", upper.size() / 2, true},
      {"stops at a non-hex digit", "000001b001g0", 5, false},
      {"no visual object sequence", "000001200084", 0, false},
      {"empty", "", 0, false},
      {"start code only", "000001b0", 4, false},
      // The VOL cut off before the picture size.
      {"truncated layer", upper.substr(0, upper.size() - 8), upper.size() / 2 - 4, false},
      {"longer than the area", "000001b0" + std::string(2000, 'f'), mpeg4::kMaxConfigBytes, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes got = mpeg4::ConfigFromHex(c.hex);
    EXPECT_EQ(got.size(), c.bytes);
    EXPECT_EQ(media::ParseMpeg4VideoObjectLayer(got).has_value(), c.vol);
  }
}

// Sends packets with consecutive sequence numbers and arrival tick 7. The timestamp moves on by
// 3000 only after a marker packet, so all packets of one frame share it. sequence_ is public so a
// test can skip a number to make a loss.
class Mpeg4Feed {
 public:
  explicit Mpeg4Feed(Mpeg4Assembler& a) : a_(a) {}
  int32_t Send(const Bytes& payload, bool marker) {
    const int32_t r = a_.OnPacket(MakeRtp({.sequence = sequence_++, .timestamp = ts_, .marker = marker}, payload), 7);
    if (marker) ts_ += 3000;
    return r;
  }
  // A copy, so the frame stays the same after later packets.
  Bytes Frame() const { return Bytes(a_.Completed().bytes.begin(), a_.Completed().bytes.end()); }
  uint16_t sequence_ = 65530;  // wraps during the tests
  uint32_t ts_ = 0;

 private:
  Mpeg4Assembler& a_;
};

TEST(Mpeg4Assembler, EntersTheStreamAtAnIntraVop) {
  Mpeg4Assembler a;
  Mpeg4Feed feed(a);
  // A P-VOP before any key frame is taken in but not output, and the assembler keeps waiting.
  EXPECT_EQ(feed.Send(kPVop, true), RtpAssembly::kUsed);
  EXPECT_TRUE(a.WaitingForKeyFrame());
  // The configuration headers in front of an I-VOP (as servers send them).
  EXPECT_EQ(feed.Send(test::Concat({kVosHeader, kIVop}), false), RtpAssembly::kUsed);
  EXPECT_FALSE(a.WaitingForKeyFrame());
  // The marker ends the frame, which holds every payload since the I-VOP, in order.
  ASSERT_EQ(feed.Send({0x44, 0x55}, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Frame(), test::Concat({kVosHeader, kIVop, Bytes{0x44, 0x55}}));
  EXPECT_TRUE(a.Completed().key);
  // The arrival tick is the one Send passed for the frame's packets.
  EXPECT_EQ(a.Completed().arrivalTick, 7u);
  ASSERT_EQ(feed.Send(kPVop, true), RtpAssembly::kFrameComplete);
  EXPECT_FALSE(a.Completed().key);
}

// After a gap, only a frame that starts with an I-VOP ends the wait. Anything else is dropped up
// to its marker and leaves the assembler waiting.
TEST(Mpeg4Assembler, LossWaitsForTheNextIntraVop) {
  struct Case {
    const char* name;
    Bytes gapPacket;
    bool gapMarker;
    int32_t gapResult;
    bool waitsAfter;
  };
  const Case cases[] = {
      // The packet after the hole starts an I frame: used at once.
      {"I-VOP after the gap", kIVop, true, RtpAssembly::kFrameComplete, false},
      {"P-VOP after the gap", kPVop, true, RtpAssembly::kUsed, true},
      // The middle of a frame after the hole: dropped up to its marker.
      {"frame middle after the gap", {0x12, 0x34, 0x56}, false, RtpAssembly::kUsed, true},
      {"marker after the gap", {0x12, 0x34, 0x56}, true, RtpAssembly::kUsed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Mpeg4Assembler a;
    Mpeg4Feed feed(a);
    ASSERT_EQ(feed.Send(kIVop, true), RtpAssembly::kFrameComplete);
    feed.Send(kPVop, false);
    // Skipping one number makes the next packet arrive after a sequence gap.
    feed.sequence_++;  // lost
    EXPECT_EQ(feed.Send(c.gapPacket, c.gapMarker), c.gapResult);
    EXPECT_EQ(a.WaitingForKeyFrame(), c.waitsAfter);
    // Whatever happened, the next I-VOP frame after a marker comes through
    // whole, and a P-VOP alone does not.
    if (!c.gapMarker) feed.Send({0x77}, true);
    // While waiting, a P-VOP frame is taken in but not output.
    EXPECT_EQ(feed.Send(kPVop, true), c.waitsAfter ? RtpAssembly::kUsed : RtpAssembly::kFrameComplete);
    ASSERT_EQ(feed.Send(kIVop, true), RtpAssembly::kFrameComplete);
    EXPECT_EQ(feed.Frame(), kIVop);
  }
}

// No marker ever comes, so 50000-byte chunks pile up. The loop stops as soon as the limit drops
// the frame, and gives up after 100 chunks, about 5 MB.
TEST(Mpeg4Assembler, BoundsAFrameWithoutMarker) {
  Mpeg4Assembler a;
  Mpeg4Feed feed(a);
  ASSERT_EQ(feed.Send(kIVop, false), RtpAssembly::kUsed);
  const Bytes chunk(50000, 0x22);
  for (int i = 0; i < 100 && !a.WaitingForKeyFrame(); ++i) feed.Send(chunk, false);
  EXPECT_EQ(a.Oversized(), 1);
  EXPECT_TRUE(a.WaitingForKeyFrame());
  // This marker ends the dropped frame, so the I-VOP after it starts clean.
  feed.Send(chunk, true);
  ASSERT_EQ(feed.Send(kIVop, true), RtpAssembly::kFrameComplete);
  EXPECT_EQ(feed.Frame(), kIVop);
  // Foreign, repeated and header-only packets.
  EXPECT_EQ(a.OnPacket(MakeRtp({.sequence = feed.sequence_, .ssrc = 9}, kIVop), 0), RtpAssembly::kIgnored);
  EXPECT_EQ(a.OnPacket(MakeRtp({.sequence = static_cast<uint16_t>(feed.sequence_ - 1)}, kIVop), 0),
            RtpAssembly::kIgnored);
  EXPECT_EQ(feed.Send({}, false), RtpAssembly::kIgnored);
}

// Before any picture, an I-VOP without its own headers gets the configuration put in front, and a
// P-VOP is refused. Bytes before the first start code are cut off. A frame without a VOP is
// refused.
TEST(Mpeg4Prepare, WhatTheDecodeThreadPasses) {
  const Bytes config = mpeg4::ConfigFromHex(kGstConfig);
  struct Case {
    const char* name;
    Bytes frame;
    bool hadPicture;
    bool passes;
    Bytes expected;
  };
  const Bytes withHeaders = test::Concat({config, kIVop});
  const Case cases[] = {
      {"first I-VOP gets the configuration", kIVop, false, true, test::Concat({config, kIVop})},
      {"I-VOP with its own headers", withHeaders, false, true, withHeaders},
      {"garbage before the start code is cut", test::Concat({Bytes{9, 9}, kIVop}), true, true, kIVop},
      {"P-VOP before the first picture", kPVop, false, false, {}},
      {"P-VOP after it", kPVop, true, true, kPVop},
      {"no VOP", kVosHeader, true, false, {}},
      {"no start code", {1, 2, 3, 4, 5}, true, false, {}},
      {"empty", {}, true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBuffer out;
    EXPECT_EQ(PrepareMpeg4Frame(c.frame, c.hadPicture, config, out), c.passes);
    // The output is compared only when the frame passes.
    if (c.passes) {
      EXPECT_EQ(Bytes(out.View().begin(), out.View().end()), c.expected);
    }
  }
}

}  // namespace
}  // namespace velo
