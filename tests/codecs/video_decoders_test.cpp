// The decoders on real frames made by ffmpeg's encoders from its colour-bar
// pattern, compared with ffmpeg's own decode of the same frames.

#include "media/video_decoders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <thread>

#include "common/process_switches.h"
#include "media/codec_library.h"
#include "platform/clock.h"
#include "tests/codecs/encoded_frames.h"
#include "tests/support/process.h"

namespace velo::media {
namespace {

using test::Bytes;
using test::Codec;
using test::EncodedClip;
using test::Rgb;

constexpr uint8_t kSentinel = 0xAB;

// The pixel at (x, y from the top) of a bottom-up BGR picture.
Rgb BottomUpPixel(const std::vector<uint8_t>& buffer, size_t stride, int height, int x, int y) {
  const uint8_t* p = buffer.data() + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3;
  return {p[2], p[1], p[0]};
}

Rgb TopDownPixel(const Bytes& bgr, int width, int x, int y) {
  const uint8_t* p = bgr.data() + (static_cast<size_t>(y) * width + x) * 3;
  return {p[2], p[1], p[0]};
}

int MaxChannelDiff(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The colour bars sit in the top two thirds; their centres are flat colour.
void ExpectBars(const std::vector<uint8_t>& buffer, int width, int height, int tolerance) {
  const size_t stride = BgrStride(width);
  for (int bar = 0; bar < 7; ++bar) {
    const int x = (2 * bar + 1) * width / 14;
    const Rgb got = BottomUpPixel(buffer, stride, height, x, height / 3);
    EXPECT_LE(MaxChannelDiff(got, test::kSmpteBars[bar]), tolerance)
        << "bar " << bar << " at " << x << "," << height / 3 << ": got " << got.r << "," << got.g << "," << got.b;
  }
}

// Mean absolute difference over every channel of every pixel, our bottom-up
// picture against ffmpeg's top-down one: catches a flipped, shifted or
// miscoloured picture anywhere, not only at the bars.
double MeanDiff(const std::vector<uint8_t>& buffer, const EncodedClip& clip) {
  const size_t stride = BgrStride(clip.width);
  double sum = 0;
  for (int y = 0; y < clip.height; ++y) {
    for (int x = 0; x < clip.width; ++x) {
      const Rgb a = BottomUpPixel(buffer, stride, clip.height, x, y);
      const Rgb b = TopDownPixel(clip.referenceBgr, clip.width, x, y);
      sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    }
  }
  return sum / (3.0 * clip.width * clip.height);
}

// Every padding byte at the end of each row is untouched.
void ExpectPaddingUntouched(const std::vector<uint8_t>& buffer, int width, int height) {
  const size_t stride = BgrStride(width);
  for (int row = 0; row < height; ++row) {
    for (size_t i = static_cast<size_t>(width) * 3; i < stride; ++i) {
      ASSERT_EQ(buffer[row * stride + i], kSentinel) << "row " << row;
    }
  }
}

class DecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_NE(codecs_.jpeg(), nullptr);
    ASSERT_NE(codecs_.h264(), nullptr);
    ASSERT_NE(codecs_.mpeg4(), nullptr);
  }
  void TearDown() override { DeinterlaceSwitch() = false; }

  EncodedClip Clip(Codec codec, int width, int height, int frames = 1) {
    auto clip = test::MakeClip(folder_.path(), codec, width, height, frames);
    EXPECT_TRUE(clip.has_value()) << "ffmpeg could not make the clip";
    return clip.value_or(EncodedClip{});
  }

  test::TempDir folder_{"velo-codecs"};
  CodecLibrary codecs_;
};

TEST_F(DecoderTest, JpegDecodesToBottomUpPaddedBgrAtSeveralSizes) {
  struct Size {
    int width, height;
  };
  // 641 wide: a stride of 1924 bytes, one padding byte per row.
  for (const Size size : {Size{320, 240}, Size{641, 361}, Size{1280, 720}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    const EncodedClip clip = Clip(Codec::kJpeg, size.width, size.height);
    ASSERT_FALSE(clip.frames.empty());
    JpegDecoder& jpeg = *codecs_.jpeg();

    BitmapInfoHeader decoded;
    ASSERT_EQ(jpeg.Decode(clip.frames[0], &decoded), 0);
    EXPECT_EQ(decoded.biWidth, size.width);
    EXPECT_EQ(decoded.biHeight, size.height);
    EXPECT_EQ(decoded.biSizeImage, static_cast<uint32_t>(size.width * size.height * 3));

    const size_t stride = BgrStride(size.width);
    std::vector<uint8_t> buffer(stride * size.height + 16, kSentinel);
    BitmapInfoHeader header;
    EXPECT_EQ(jpeg.GetPicture(buffer, &header), size.height);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, size.width);
    EXPECT_EQ(header.biHeight, size.height);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, kBiRgb);
    EXPECT_EQ(header.biSizeImage, stride * size.height);

    ExpectBars(buffer, size.width, size.height, 12);
    EXPECT_LT(MeanDiff(buffer, clip), 2.0);
    ExpectPaddingUntouched(buffer, size.width, size.height);
    for (size_t i = stride * size.height; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], kSentinel);
  }
  EXPECT_EQ(BgrStride(641), 1924u);
}

TEST_F(DecoderTest, JpegScalesToTheTargetSize) {
  const EncodedClip clip = Clip(Codec::kJpeg, 640, 480);
  ASSERT_FALSE(clip.frames.empty());
  JpegDecoder& jpeg = *codecs_.jpeg();
  ASSERT_EQ(jpeg.Decode(clip.frames[0], nullptr), 0);

  struct Case {
    int targetWidth, targetHeight, width, height;
  };
  // Either side of -1 means the source size.
  for (const Case c : {Case{320, 240, 320, 240}, Case{641, 200, 641, 200}, Case{1280, 960, 1280, 960},
                       Case{-1, 240, 640, 480}, Case{320, -1, 640, 480}}) {
    SCOPED_TRACE(testing::Message() << c.targetWidth << "x" << c.targetHeight);
    std::vector<uint8_t> buffer(BgrImageSize(c.width, c.height), kSentinel);
    BitmapInfoHeader header;
    EXPECT_EQ(jpeg.GetPicture(buffer, &header, c.targetWidth, c.targetHeight), c.height);
    EXPECT_EQ(header.biWidth, c.width);
    EXPECT_EQ(header.biHeight, c.height);
    EXPECT_EQ(header.biSizeImage, BgrImageSize(c.width, c.height));
    ExpectBars(buffer, c.width, c.height, 14);
    ExpectPaddingUntouched(buffer, c.width, c.height);
  }
}

TEST_F(DecoderTest, ScalerIsRebuiltOnlyWhenASizeChanges) {
  const EncodedClip small = Clip(Codec::kJpeg, 320, 240);
  const EncodedClip large = Clip(Codec::kJpeg, 641, 361);
  ASSERT_FALSE(small.frames.empty());
  ASSERT_FALSE(large.frames.empty());
  JpegDecoder& jpeg = *codecs_.jpeg();
  std::vector<uint8_t> buffer(BgrImageSize(641, 361));
  BitmapInfoHeader header;

  ASSERT_EQ(jpeg.Decode(small.frames[0], nullptr), 0);
  EXPECT_EQ(jpeg.GetPicture(buffer, &header), 240);  // the first call always builds
  EXPECT_EQ(jpeg.GetPicture(buffer, &header), 240);
  EXPECT_EQ(jpeg.ScalerRebuilds(), 1);

  // The stream changes resolution: picked up at the next conversion.
  ASSERT_EQ(jpeg.Decode(large.frames[0], nullptr), 0);
  EXPECT_EQ(jpeg.GetPicture(buffer, &header), 361);
  EXPECT_EQ(header.biWidth, 641);
  EXPECT_EQ(jpeg.ScalerRebuilds(), 2);
  ExpectBars(buffer, 641, 361, 12);
  EXPECT_LT(MeanDiff(buffer, large), 2.0);

  // A new target size rebuilds; asking again for it does not.
  EXPECT_EQ(jpeg.GetPicture(buffer, &header, 320, 180), 180);
  EXPECT_EQ(jpeg.GetPicture(buffer, &header, 320, 180), 180);
  EXPECT_EQ(jpeg.ScalerRebuilds(), 3);
}

TEST_F(DecoderTest, SmallBufferIsLeftUntouchedAndHeaderTellsTheSizeNeeded) {
  const EncodedClip clip = Clip(Codec::kJpeg, 320, 240);
  ASSERT_FALSE(clip.frames.empty());
  JpegDecoder& jpeg = *codecs_.jpeg();
  ASSERT_EQ(jpeg.Decode(clip.frames[0], nullptr), 0);

  std::vector<uint8_t> buffer(BgrImageSize(320, 240) - 1, kSentinel);
  BitmapInfoHeader header;
  EXPECT_EQ(jpeg.GetPicture(buffer, &header), 0);
  EXPECT_EQ(header.biSizeImage, BgrImageSize(320, 240));
  for (uint8_t byte : buffer) ASSERT_EQ(byte, kSentinel);

  // Absurd targets are refused, not allocated.
  EXPECT_EQ(jpeg.GetPicture(buffer, &header, kMaxPictureDimension + 1, 100), 0);
  EXPECT_EQ(header.biSizeImage, 0u);
}

TEST_F(DecoderTest, CorruptJpegIsADroppedFrameAndKeepsThePicture) {
  const EncodedClip clip = Clip(Codec::kJpeg, 320, 240);
  ASSERT_FALSE(clip.frames.empty());
  JpegDecoder& jpeg = *codecs_.jpeg();
  std::vector<uint8_t> buffer(BgrImageSize(320, 240));
  BitmapInfoHeader header;

  // No picture yet: nothing converted, an empty header.
  EXPECT_EQ(jpeg.GetPicture(buffer, &header), 0);
  EXPECT_EQ(header.biWidth, 0);

  ASSERT_EQ(jpeg.Decode(clip.frames[0], nullptr), 0);

  const Bytes& good = clip.frames[0];
  std::mt19937 random(7);
  Bytes noise(4096);
  for (auto& byte : noise) byte = static_cast<uint8_t>(random());
  // Noise framed by start and end markers gets as far as the decoder.
  Bytes framedNoise = {0xFF, 0xD8};
  framedNoise.insert(framedNoise.end(), noise.begin(), noise.end());
  framedNoise.insert(framedNoise.end(), {0xFF, 0xD9});
  // The entropy-coded data cut short, end marker put back.
  Bytes cutScan(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2));
  cutScan.insert(cutScan.end(), {0xFF, 0xD9});

  const std::vector<std::pair<const char*, Bytes>> corrupt = {
      {"empty", {}},
      {"truncated", Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(good.size() / 2))},
      {"headers only", Bytes(good.begin(), good.begin() + 200)},
      {"noise", noise},
      {"framed noise", framedNoise},
  };
  for (const auto& [name, frame] : corrupt) {
    EXPECT_EQ(jpeg.Decode(frame, nullptr), -1) << name;
  }
  // A scan cut short decodes or not as the library decides, but never crashes.
  jpeg.Decode(cutScan, nullptr);

  // The last good picture is still there.
  ASSERT_EQ(jpeg.Decode(good, nullptr), 0);
  EXPECT_EQ(jpeg.GetPicture(buffer, &header), 240);
  ExpectBars(buffer, 320, 240, 12);
}

TEST(JpegFraming, CompleteFramesHaveStartAndEndMarkers) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool complete;
  };
  const Case cases[] = {
      {"minimal", {0xFF, 0xD8, 0xFF, 0xD9}, true},
      {"line break after the end", {0xFF, 0xD8, 0x00, 0xFF, 0xD9, '\r', '\n'}, true},
      {"no start marker", {0x00, 0xD8, 0xFF, 0xD9}, false},
      {"no end marker", {0xFF, 0xD8, 0x01, 0x02, 0x03}, false},
      {"too short", {0xFF, 0xD8, 0xD9}, false},
      {"zero padding of any length", [] {
         Bytes b = {0xFF, 0xD8, 0xFF, 0xD9};
         b.resize(4000, 0);
         return b;
       }(), true},
      {"end marker far from the end", [] {
         Bytes b = {0xFF, 0xD8, 0xFF, 0xD9};
         b.resize(200, 0x55);
         return b;
       }(), false},
      {"only padding after the start", {0xFF, 0xD8, 0x00, 0x00, 0x00}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCompleteJpeg(c.bytes), c.complete) << c.name;
}

TEST_F(DecoderTest, H264AccessUnitsDecodeOneInOneOutIntoAlternatingSlots) {
  const EncodedClip clip = Clip(Codec::kH264, 640, 480, 10);
  ASSERT_EQ(clip.frames.size(), 10u);
  H264Decoder& h264 = *codecs_.h264();
  h264.Reopen();

  std::vector<uint8_t> buffer(BgrImageSize(640, 480), kSentinel);
  BitmapInfoHeader header;
  EXPECT_EQ(h264.GetPicture(buffer, &header), 0);  // nothing decoded yet
  int width = -1;
  int height = -1;
  h264.GetPictureSize(width, height);
  EXPECT_EQ(width, 0);

  for (size_t i = 0; i < clip.frames.size(); ++i) {
    const int selector = h264.Selector();
    BitmapInfoHeader decoded;
    EXPECT_EQ(h264.Decode(clip.frames[i], &decoded, /*serialise=*/true), static_cast<int>(clip.frames[i].size()))
        << "access unit " << i;
    EXPECT_EQ(h264.Selector(), selector ^ 1);
    EXPECT_EQ(decoded.biWidth, 640);
    EXPECT_EQ(decoded.biHeight, 480);
    EXPECT_EQ(decoded.biSizeImage, 640u * 480 * 3);
  }
  h264.GetPictureSize(width, height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);

  EXPECT_EQ(h264.GetPicture(buffer, &header), 480);
  EXPECT_EQ(header.biSizeImage, BgrImageSize(640, 480));
  ExpectBars(buffer, 640, 480, 12);
  EXPECT_LT(MeanDiff(buffer, clip), 2.5);

  std::vector<uint8_t> half(BgrImageSize(321, 240), kSentinel);
  EXPECT_EQ(h264.GetPicture(half, &header, 321, 240), 240);
  ExpectBars(half, 321, 240, 14);
  ExpectPaddingUntouched(half, 321, 240);
}

TEST_F(DecoderTest, H264ResolutionChangeMidStreamIsPickedUp) {
  // A camera switching profiles sends new parameter sets with its next IDR.
  const EncodedClip small = Clip(Codec::kH264, 320, 240, 2);
  const EncodedClip large = Clip(Codec::kH264, 640, 360, 2);
  ASSERT_EQ(small.frames.size(), 2u);
  ASSERT_EQ(large.frames.size(), 2u);
  H264Decoder& h264 = *codecs_.h264();
  std::vector<uint8_t> buffer(BgrImageSize(640, 360));
  BitmapInfoHeader header;

  for (const Bytes& frame : small.frames) ASSERT_GT(h264.Decode(frame, nullptr, true), 0);
  EXPECT_EQ(h264.GetPicture(buffer, &header), 240);
  for (const Bytes& frame : large.frames) ASSERT_GT(h264.Decode(frame, nullptr, true), 0);
  EXPECT_EQ(h264.GetPicture(buffer, &header), 360);
  EXPECT_EQ(header.biWidth, 640);
  EXPECT_EQ(h264.ScalerRebuilds(), 2);
  ExpectBars(buffer, 640, 360, 12);
  EXPECT_LT(MeanDiff(buffer, large), 2.5);
}

TEST_F(DecoderTest, ReopenedDecodersDecodeAgain) {
  const EncodedClip jpegClip = Clip(Codec::kJpeg, 320, 240);
  const EncodedClip h264Clip = Clip(Codec::kH264, 320, 240, 2);
  ASSERT_FALSE(jpegClip.frames.empty());
  ASSERT_EQ(h264Clip.frames.size(), 2u);
  for (int round = 0; round < 3; ++round) {
    EXPECT_TRUE(codecs_.jpeg()->Reopen());
    EXPECT_EQ(codecs_.jpeg()->Decode(jpegClip.frames[0], nullptr), 0);
    EXPECT_TRUE(codecs_.h264()->Reopen());
    // A fresh decoder has no reference pictures: the P picture alone is lost
    // (concealed or dropped), the IDR then decodes.
    codecs_.h264()->Decode(h264Clip.frames[1], nullptr, true);
    EXPECT_GT(codecs_.h264()->Decode(h264Clip.frames[0], nullptr, true), 0);
  }
  std::vector<uint8_t> buffer(BgrImageSize(320, 240));
  BitmapInfoHeader header;
  EXPECT_EQ(codecs_.h264()->GetPicture(buffer, &header), 240);
  ExpectBars(buffer, 320, 240, 12);
}

TEST_F(DecoderTest, Mpeg4FramesDecodeAndConvert) {
  const EncodedClip clip = Clip(Codec::kMpeg4, 352, 288, 5);
  ASSERT_EQ(clip.frames.size(), 5u);
  Mpeg4Decoder& mpeg4 = *codecs_.mpeg4();
  BaseDecoder& base = mpeg4;  // the decode thread holds it as a BaseDecoder
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    EXPECT_EQ(base.Decode(clip.frames[i], nullptr), static_cast<int>(clip.frames[i].size())) << "frame " << i;
  }
  std::vector<uint8_t> buffer(BgrImageSize(352, 288), kSentinel);
  BitmapInfoHeader header;
  EXPECT_EQ(mpeg4.GetPicture(buffer, &header), 288);
  EXPECT_EQ(header.biWidth, 352);
  ExpectBars(buffer, 352, 288, 12);
  EXPECT_LT(MeanDiff(buffer, clip), 2.5);

  std::vector<uint8_t> scaled(BgrImageSize(176, 144));
  EXPECT_EQ(mpeg4.GetPicture(scaled, &header, 176, 144), 144);
  ExpectBars(scaled, 176, 144, 14);
}

TEST_F(DecoderTest, CorruptVideoFramesAreDroppedWithoutChangingThePicture) {
  const EncodedClip h264Clip = Clip(Codec::kH264, 320, 240, 3);
  const EncodedClip mpeg4Clip = Clip(Codec::kMpeg4, 320, 240, 3);
  ASSERT_EQ(h264Clip.frames.size(), 3u);
  ASSERT_EQ(mpeg4Clip.frames.size(), 3u);
  std::mt19937 random(11);
  Bytes noise(2048);
  for (auto& byte : noise) byte = static_cast<uint8_t>(random());

  H264Decoder& h264 = *codecs_.h264();
  // A first access unit cut in half: the picture never completes.
  const Bytes& idr = h264Clip.frames[0];
  EXPECT_EQ(h264.Decode(Bytes(idr.begin(), idr.begin() + static_cast<ptrdiff_t>(idr.size() / 2)), nullptr, true),
            -1);
  EXPECT_EQ(h264.Decode(noise, nullptr, true), -1);
  EXPECT_EQ(h264.Decode({}, nullptr, true), -1);
  EXPECT_EQ(h264.Decode(Bytes(kMaxEncodedFrameBytes + 1), nullptr, true), -1);

  // After a fresh start the stream decodes, and noise afterwards leaves the
  // latest picture as it was.
  h264.Reopen();
  for (const Bytes& frame : h264Clip.frames) EXPECT_GT(h264.Decode(frame, nullptr, true), 0);
  const int selector = h264.Selector();
  EXPECT_EQ(h264.Decode(noise, nullptr, true), -1);
  EXPECT_EQ(h264.Selector(), selector);
  std::vector<uint8_t> buffer(BgrImageSize(320, 240));
  BitmapInfoHeader header;
  EXPECT_EQ(h264.GetPicture(buffer, &header), 240);
  ExpectBars(buffer, 320, 240, 12);

  Mpeg4Decoder& mpeg4 = *codecs_.mpeg4();
  EXPECT_EQ(mpeg4.Decode(noise, nullptr), -1);
  for (const Bytes& frame : mpeg4Clip.frames) EXPECT_GT(mpeg4.Decode(frame, nullptr), 0);
  EXPECT_EQ(mpeg4.Decode(noise, nullptr), -1);
  EXPECT_EQ(mpeg4.GetPicture(buffer, &header), 240);
  ExpectBars(buffer, 320, 240, 12);
}

TEST_F(DecoderTest, DeinterlacedPicturesKeepTheirColours) {
  const EncodedClip clip = Clip(Codec::kH264, 320, 240, 2);
  ASSERT_EQ(clip.frames.size(), 2u);
  H264Decoder& h264 = *codecs_.h264();
  for (const Bytes& frame : clip.frames) ASSERT_GT(h264.Decode(frame, nullptr, true), 0);
  DeinterlaceSwitch() = true;
  std::vector<uint8_t> buffer(BgrImageSize(320, 240));
  BitmapInfoHeader header;
  EXPECT_EQ(h264.GetPicture(buffer, &header), 240);
  // The bars are vertically flat, so the line filter leaves them as they are.
  ExpectBars(buffer, 320, 240, 12);
  EXPECT_LT(MeanDiff(buffer, clip), 3.0);
}

// The decoding thread and the render thread at once: the slots keep them
// apart (run under the sanitizers to see it).
TEST_F(DecoderTest, DecodingAndConvertingOnTwoThreads) {
  const EncodedClip clip = Clip(Codec::kH264, 320, 240, 10);
  ASSERT_EQ(clip.frames.size(), 10u);
  H264Decoder& h264 = *codecs_.h264();
  std::atomic<bool> done{false};
  std::thread decoding([&] {
    for (int round = 0; round < 3; ++round) {
      h264.Reopen();
      for (const Bytes& frame : clip.frames) h264.Decode(frame, nullptr, /*serialise=*/round == 1);
    }
    done = true;
  });
  std::vector<uint8_t> buffer(BgrImageSize(320, 240));
  const uint32_t start = platform::TickCount();
  int converted = 0;
  while (!done && !platform::TickExpired(platform::TickCount(), start, 30000)) {
    BitmapInfoHeader header;
    const int rows = h264.GetPicture(buffer, &header, (converted & 1) ? 160 : -1, (converted & 1) ? 120 : -1);
    if (rows > 0) {
      EXPECT_EQ(header.biHeight, rows);
      ++converted;
    }
  }
  decoding.join();
  EXPECT_TRUE(done);
  BitmapInfoHeader header;
  EXPECT_EQ(h264.GetPicture(buffer, &header), 240);
  ExpectBars(buffer, 320, 240, 12);
}

}  // namespace
}  // namespace velo::media
