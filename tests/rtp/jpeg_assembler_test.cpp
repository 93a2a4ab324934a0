// JPEG over RTP: the RFC 2435 header and table rules, and whole frames
// rebuilt from packets this test makes out of libjpeg's own files. A rebuilt
// file must carry the same quantisation tables as the encoder used and decode
// to the very same pixels.

#include "net/rtp/jpeg_assembler.h"

#include <gtest/gtest.h>

#include "tests/rtp/jpeg_test_codec.h"
#include "tests/rtp/rtp_builder.h"

namespace velo {
namespace {

using namespace test;

TEST(Rfc2435, MainHeaderFields) {
  const auto h = ParseRfc2435Header(Bytes{7, 0x01, 0x02, 0x03, 1, 60, 80, 60});
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->typeSpecific, 7);
  EXPECT_EQ(h->fragmentOffset, 0x010203u);
  EXPECT_EQ(h->type, 1);
  EXPECT_EQ(h->q, 60);
  EXPECT_EQ(h->width, 640);
  EXPECT_EQ(h->height, 480);
  EXPECT_EQ(h->headerBytes, 8);
  const auto r = ParseRfc2435Header(Bytes{0, 0, 0, 0, 65, 60, 80, 60, 0x01, 0x00, 0xFF, 0xFF});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->restartInterval, 256);
  EXPECT_EQ(r->headerBytes, 12);
  EXPECT_FALSE(ParseRfc2435Header(Bytes{0, 0, 0, 0, 65, 60, 80, 60, 0x01}).has_value());
  EXPECT_FALSE(ParseRfc2435Header(Bytes{0, 0, 0, 0, 1, 60, 80}).has_value());
}

TEST(Rfc2435, TableHeaders) {
  struct Case {
    const char* name;
    Bytes rest;
    bool ok;
    int32_t length;
  };
  Bytes two(4 + 128, 9);
  two[0] = 0;
  two[1] = 0;
  two[2] = 0;
  two[3] = 128;
  Bytes one(4 + 64, 9);
  one[3] = 64;
  one[0] = one[1] = one[2] = 0;
  Bytes cut = two;
  cut.resize(100);
  Bytes wide = two;
  wide[1] = 3;  // 16-bit tables
  Bytes odd = two;
  odd[3] = 100;
  const Case cases[] = {
      {"two tables", two, true, 128},         {"one table for both", one, true, 64},
      {"tables not repeated", {0, 0, 0, 0}, true, 0}, {"length past the packet", cut, false, 0},
      {"16-bit precision", wide, false, 0},   {"length of no table size", odd, false, 0},
      {"header cut", {0, 0, 0}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto t = ParseRfc2435Tables(c.rest);
    ASSERT_EQ(t.has_value(), c.ok);
    if (t) {
      EXPECT_EQ(t->length, c.length);
    }
  }
}

TEST(Rfc2435, TablesFromQ) {
  QuantTable luma;
  QuantTable chroma;
  MakeRfc2435Tables(50, luma, chroma);  // scale 100: the example tables
  EXPECT_EQ(luma[0], 16);
  EXPECT_EQ(luma[63], 99);
  EXPECT_EQ(chroma[0], 17);
  MakeRfc2435Tables(0, luma, chroma);  // clamped to 1: scale 5000, entries capped
  EXPECT_EQ(luma[0], 255);
  MakeRfc2435Tables(127, luma, chroma);  // clamped to 99: scale 2, entries at least 1
  EXPECT_EQ(luma[0], 1);
  EXPECT_EQ(chroma[63], 2);
}

TEST(Rfc2435, HeadersRefuseWhatTheyCannotDescribe) {
  QuantTable t{};
  ByteBuffer out;
  EXPECT_FALSE(MakeRfc2435Headers(2, 64, 64, t, t, 0, out));
  EXPECT_FALSE(MakeRfc2435Headers(1, 0, 64, t, t, 0, out));
  EXPECT_FALSE(MakeRfc2435Headers(129, 64, 64, t, t, 0, out));
  EXPECT_TRUE(MakeRfc2435Headers(65, 2040, 2040, t, t, 4, out));
}

// Q below 128: the tables come from Q alone. Every quality, both sampling
// types and a restart interval give back libjpeg's own file, pixel for pixel.
TEST(JpegAssembler, RebuildsFilesFromQAsTheEncoderMadeThem) {
  struct Case {
    int quality;
    bool yuv420;
    int restartRows;
  };
  const Case cases[] = {{50, true, 0}, {10, true, 0}, {1, true, 0}, {75, false, 0}, {99, true, 0}, {80, true, 1}};
  const int width = 176;
  const int height = 144;
  const Bytes rgb = TestPicture(width, height);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << (c.yuv420 ? " 4:2:0" : " 4:2:2")
                                    << " restart rows " << c.restartRows);
    const Bytes original = EncodeJpeg(rgb, width, height, {c.quality, c.yuv420, c.restartRows});
    const JpegParts parts = Split(original);
    ASSERT_EQ(parts.tables.size(), 2u);
    JpegFrameHeader header;
    header.type = static_cast<uint8_t>((c.yuv420 ? 1 : 0) + (parts.restartInterval ? 64 : 0));
    header.q = static_cast<uint8_t>(c.quality);
    header.width = width;
    header.height = height;
    header.restartInterval = parts.restartInterval;
    uint16_t sequence = 1;
    JpegAssembler a;
    const auto frames = Feed(a, Packetize(header, parts.scan, 700, sequence, 1000));
    ASSERT_EQ(frames.size(), 1u);
    const JpegParts rebuilt = Split(frames[0]);
    EXPECT_EQ(rebuilt.tables, parts.tables) << "the tables made from Q differ from the encoder's";
    EXPECT_EQ(rebuilt.restartInterval, parts.restartInterval);
    EXPECT_EQ(frames[0][frames[0].size() - 2], 0xFF);
    EXPECT_EQ(frames[0].back(), 0xD9);
    ExpectSamePicture(original, frames[0]);
  }
}

// Q 128-255: the tables travel in the frame's first packet (GStreamer sends
// Q 255 this way), or are left out when they did not change.
TEST(JpegAssembler, InBandTablesAndTheirReuse) {
  const int width = 160;
  const int height = 120;
  const Bytes original = EncodeJpeg(TestPicture(width, height), width, height, {85, true, 0});
  const JpegParts parts = Split(original);
  JpegFrameHeader header{1, 255, width, height, 0, &parts.tables};
  uint16_t sequence = 1;
  JpegAssembler a;
  auto packets = Packetize(header, parts.scan, 1000, sequence, 0);
  header.inbandTables = nullptr;  // the second frame leaves them out
  const auto second = Packetize(header, parts.scan, 1000, sequence, 3000);
  packets.insert(packets.end(), second.begin(), second.end());
  const auto frames = Feed(a, packets);
  ASSERT_EQ(frames.size(), 2u);
  ExpectSamePicture(original, frames[0]);
  EXPECT_EQ(frames[0], frames[1]);
  EXPECT_EQ(a.HeaderBuilds(), 1) << "unchanged parameters reuse the headers";
  // Without tables ever sent for this Q the frame cannot be rebuilt.
  JpegAssembler fresh;
  uint16_t s2 = 1;
  header.q = 200;
  EXPECT_TRUE(Feed(fresh, Packetize(header, parts.scan, 1000, s2, 0)).empty());
  EXPECT_EQ(fresh.Dropped(), 1);
}

TEST(JpegAssembler, ALostPacketLosesItsFrameOnly) {
  const int width = 160;
  const int height = 120;
  const Bytes original = EncodeJpeg(TestPicture(width, height), width, height, {60, true, 0});
  const JpegParts parts = Split(original);
  JpegFrameHeader header{1, 60, width, height, 0, nullptr};
  uint16_t sequence = 65533;  // across the wrap
  std::vector<std::vector<Bytes>> frames;
  for (int i = 0; i < 4; ++i) frames.push_back(Packetize(header, parts.scan, 400, sequence, 3000u * i));
  ASSERT_GE(frames[1].size(), 3u);

  struct Case {
    const char* name;
    int frame;       // whose packet is changed
    size_t packet;
    bool drop;       // lose it (a sequence gap) or rewrite its offset (a hole without a gap)
    int completed;   // frames out of the four
  };
  const Case cases[] = {
      {"middle packet lost", 1, 1, true, 3},
      {"first packet lost", 1, 0, true, 3},
      {"marker packet lost", 1, frames[1].size() - 1, true, 3},
      {"offset hole without a sequence gap", 2, 1, false, 3},
      {"nothing lost", 0, 0, false, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegAssembler a;
    std::vector<Bytes> packets;
    for (int f = 0; f < 4; ++f) {
      for (size_t p = 0; p < frames[static_cast<size_t>(f)].size(); ++p) {
        Bytes packet = frames[static_cast<size_t>(f)][p];
        if (f == c.frame && p == c.packet && std::string_view(c.name) != "nothing lost") {
          if (c.drop) continue;
          packet[12 + 3] ^= 0x10;  // a wrong fragment offset
        }
        packets.push_back(packet);
      }
    }
    const auto got = Feed(a, packets);
    EXPECT_EQ(static_cast<int>(got.size()), c.completed);
    for (const auto& frame : got) EXPECT_EQ(frame, got[0]) << "only whole frames come out";
  }
}

TEST(JpegAssembler, RefusesBadInput) {
  JpegAssembler a;
  uint16_t sequence = 1;
  // Shorter than the JPEG header.
  EXPECT_EQ(a.OnPacket(MakeRtp({.sequence = sequence++, .marker = true}, {0, 0, 0, 0, 1, 50, 20}), 0),
            RtpAssembly::kIgnored);
  // Type 3 is not defined; a zero width cannot be described.
  for (const Bytes& payload : {Bytes{0, 0, 0, 0, 3, 50, 20, 15, 1, 2, 3}, Bytes{0, 0, 0, 0, 1, 50, 0, 15, 1, 2, 3}}) {
    EXPECT_EQ(a.OnPacket(MakeRtp({.sequence = sequence++, .marker = true}, payload), 0), RtpAssembly::kUsed);
  }
  EXPECT_EQ(a.Dropped(), 2);
  // A frame that grows past the limit is dropped, and the next one is whole.
  const Bytes chunk(60000, 0x11);
  JpegFrameHeader header{1, 50, 64, 64, 0, nullptr};
  Bytes big(JpegAssembler::kMaxFrameBytes, 0x11);
  const auto packets = Packetize(header, big, 60000, sequence, 0);
  EXPECT_TRUE(Feed(a, packets).empty());
  EXPECT_EQ(a.Dropped(), 3);
  const auto small = Packetize(header, Bytes(100, 0x22), 60000, sequence, 3000);
  EXPECT_EQ(Feed(a, small).size(), 1u);
}

}  // namespace
}  // namespace velo
