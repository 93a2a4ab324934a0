// The picture size read from a stream's own headers, over the case table
// shared with the fuzz seeds: real H.264 parameter sets of several profiles,
// chroma formats and interlacing, synthetic ones for the fields real
// encoders rarely send (scaling lists, picture order cycles, escaped bytes,
// cropping, values past 32 bits), MPEG-4 configurations and JPEG files
// whose segments must be walked rather than searched.

#include "media/picture_headers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/limits.h"
#include "fuzz/cases/picture_header_cases.h"

namespace velo::media {
namespace {

using cases::PictureHeaderKind;

std::optional<PictureSize> Parse(PictureHeaderKind kind, std::span<const uint8_t> bytes) {
  switch (kind) {
    case PictureHeaderKind::kH264Sps:
      return ParseH264SpsSize(bytes);
    case PictureHeaderKind::kH264Frame:
      return H264FramePictureSize(bytes);
    case PictureHeaderKind::kMpeg4Frame:
      return Mpeg4FramePictureSize(bytes);
    case PictureHeaderKind::kJpeg:
      return JpegPictureSize(bytes);
    case PictureHeaderKind::kH265Sps:
      return ParseH265SpsSize(bytes);
    case PictureHeaderKind::kH265Frame:
      return H265FramePictureSize(bytes);
  }
  return std::nullopt;
}

TEST(PictureHeaders, TheCaseTable) {
  for (const auto& c : cases::kPictureHeaderCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = cases::FromHex(c.hex);
    const std::optional<PictureSize> got = Parse(c.kind, bytes);
    ASSERT_EQ(got.has_value(), c.size.has_value()) << (got ? std::to_string(got->width) + "x" + std::to_string(got->height) : "none");
    if (got) {
      EXPECT_EQ(got->width, c.size->width);
      EXPECT_EQ(got->height, c.size->height);
    }
  }
}

// Every cut of a real SPS and a real JPEG head: a size only when the bytes
// that carry it are all there, and then the right one. No read strays past
// the cut (the sanitizer builds watch that).
TEST(PictureHeaders, EveryTruncationIsRefusedOrRight) {
  const std::vector<uint8_t> sps = cases::FromHex("67640028acd940780227e5c044000003000400000300c83c60c658");
  for (size_t n = 0; n <= sps.size(); ++n) {
    const auto got = ParseH264SpsSize(std::span(sps).first(n));
    if (got) {
      EXPECT_EQ(*got, (PictureSize{1920, 1080})) << n;
    }
  }
  EXPECT_FALSE(ParseH264SpsSize(std::span(sps).first(8)).has_value());
  const std::vector<uint8_t> jpeg = cases::FromHex("ffd8 ffc00011 08 01e0 0280 03 012200 021101 031101 ffd9");
  for (size_t n = 0; n <= jpeg.size(); ++n) {
    const auto got = JpegPictureSize(std::span(jpeg).first(n));
    EXPECT_EQ(got.has_value(), n >= 21) << n;
    if (got) {
      EXPECT_EQ(*got, (PictureSize{640, 480})) << n;
    }
  }
}

// The SPS as the RTP assembler stores it from the SDP (behind a four-byte
// start code) reads the same inside a frame.
// Two SPS units in one frame, the second announcing sides of about 2^33
// and 2^32 (more than 64 bits hold as an area): the larger is found without
// the comparison overflowing (a find of the fuzz target).
TEST(PictureHeaders, AreasBeyondSixtyFourBitsCompareAsTheLargest) {
  EXPECT_EQ((PictureSize{INT64_MAX / 2, 4}).Area(), INT64_MAX);
  EXPECT_EQ((PictureSize{0, 5}).Area(), 0);
  EXPECT_EQ((PictureSize{1920, 1080}).Area(), 1920 * 1080);
  const std::vector<uint8_t> frame = {
      0x01, 0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x0d, 0xd9, 0x01, 0x60, 0xb6, 0x00, 0x00, 0x03, 0x00, 0x04,
      0x00, 0x00, 0x03, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x3e, 0xda, 0x00, 0x00, 0x00, 0x02, 0x01, 0xb0, 0x11,
      0x00, 0x00, 0x03, 0x00, 0x01, 0x00, 0x00, 0x03, 0x32, 0x0f, 0x08, 0x04, 0x2a, 0x00, 0x00, 0x00, 0x01, 0x65,
      0x88, 0x84, 0x00, 0x33, 0xff};
  const auto size = H264FramePictureSize(frame);
  ASSERT_TRUE(size);
  EXPECT_GT(size->width, limits::kMaxPictureDimension);
}

TEST(PictureHeaders, AnSpsFromTheDescriptionInFrontOfAnIdrPicture) {
  std::vector<uint8_t> frame = {0, 0, 0, 1};
  const std::vector<uint8_t> sps = cases::FromHex("6742c03eda0010000201b011000003000100000300320f08042a");
  frame.insert(frame.end(), sps.begin(), sps.end());
  for (const uint8_t b : {0, 0, 0, 1, 0x68, 0xce, 0x3c, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84}) frame.push_back(b);
  const auto got = H264FramePictureSize(frame);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (PictureSize{16384, 4096}));
}

TEST(PictureHeaders, Mpeg4VideoObjectLayerFields) {
  // GStreamer's avenc_mpeg4 configuration (see the MPEG-4 assembler tests).
  const std::vector<uint8_t> config = cases::FromHex(
      "000001b001000001b58913000001000000012000c48d8ffffd0a041e1463000001b24c61766335392e33372e313030");
  const auto vol = ParseMpeg4VideoObjectLayer(config);
  ASSERT_TRUE(vol.has_value());
  EXPECT_TRUE(vol->rectangular);
  EXPECT_EQ(vol->width, 320);
  EXPECT_EQ(vol->height, 240);
  EXPECT_GT(vol->timeIncrementResolution, 0u);
}

}  // namespace
}  // namespace velo::media
