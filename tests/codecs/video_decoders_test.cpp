// The decoders on real frames made by ffmpeg's encoders from its colour-bar
// pattern, compared with ffmpeg's own decode of the same frames.

#include "media/video_decoders.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <cstdlib>
#include <optional>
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

// Bytes the C heap has handed out and not had back (FFmpeg allocates through
// it). Null under a sanitizer, whose allocator the count does not see, and
// on Windows, where FFmpeg's DLLs allocate from the system's C library and
// not from the one linked into this program.
std::optional<size_t> HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(_WIN32)
  return std::nullopt;
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  return std::nullopt;
#endif
#endif
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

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
    for (Codec codec : {Codec::kJpeg, Codec::kH264, Codec::kMpeg4}) ASSERT_NE(codecs_.Video(codec), nullptr);
  }
  void TearDown() override { DeinterlaceSwitch() = false; }

  EncodedClip Clip(Codec codec, int width, int height, int frames = 1) {
    auto clip = test::MakeClip(folder_.path(), codec, width, height, frames);
    EXPECT_TRUE(clip.has_value()) << "ffmpeg could not make the clip";
    return clip.value_or(EncodedClip{});
  }

  // The library's decoders, as their own types where a test reaches past
  // the common face.
  BaseDecoder& Video(Codec codec) { return *codecs_.Video(codec); }
  JpegDecoder& Jpeg() { return dynamic_cast<JpegDecoder&>(Video(Codec::kJpeg)); }
  H264Decoder& H264() { return dynamic_cast<H264Decoder&>(Video(Codec::kH264)); }
  Mpeg4Decoder& Mpeg4() { return dynamic_cast<Mpeg4Decoder&>(Video(Codec::kMpeg4)); }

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
    JpegDecoder& jpeg = Jpeg();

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

// x265's stream (each key frame behind its VPS, SPS and PPS) through the
// H.265 decoder, at a size the conformance window crops: the picture has the
// stream's own size and matches the source.
TEST_F(DecoderTest, H265DecodesAClipAtACroppedSize) {
  ASSERT_NE(codecs_.Video(Codec::kH265), nullptr);
  if (codecs_.api().avcodec_find_decoder(AV_CODEC_ID_HEVC) == nullptr) {
    GTEST_SKIP() << "the FFmpeg loaded has no H.265 decoder";
  }
  const EncodedClip clip = Clip(Codec::kH265, 642, 362, 5);
  ASSERT_EQ(clip.frames.size(), 5u);
  BaseDecoder& hevc = Video(Codec::kH265);
  ASSERT_TRUE(hevc.Reopen());
  int pictures = 0;
  for (const auto& frame : clip.frames) pictures += hevc.Decode(frame, nullptr) >= 0;
  EXPECT_GE(pictures, 4);
  std::vector<uint8_t> buffer(BgrImageSize(642, 362), kSentinel);
  BitmapInfoHeader header;
  ASSERT_EQ(hevc.GetPicture(buffer, &header), 362);
  EXPECT_EQ(header.biWidth, 642);
  ExpectBars(buffer, 642, 362, 14);
  ExpectPaddingUntouched(buffer, 642, 362);
}

// H.265 decodes on its caller's thread up to 1920 × 1088 (the library's
// wavefront threads cost more processor time than they save there) and on
// the library's threads above; the size comes with the key frame, which
// reopens the decoder when the choice changes. H.264 keeps its threads.
TEST_F(DecoderTest, ThreadsFollowTheCodecAndThePictureSize) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core: every decoder runs alone";
  struct Case {
    Codec codec;
    int width, height;
    bool threaded;
  };
  for (const Case c : {Case{Codec::kH265, 1280, 720, false}, Case{Codec::kH265, 2560, 1440, true},
                       Case{Codec::kH265, 1920, 1080, false}, Case{Codec::kH264, 1280, 720, true}}) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.codec) << " " << c.width << "x" << c.height);
    const EncodedClip clip = Clip(c.codec, c.width, c.height, 2);
    ASSERT_FALSE(clip.frames.empty());
    auto& decoder = dynamic_cast<ThreadedDecoder&>(Video(c.codec));
    ASSERT_TRUE(decoder.Reopen());
    int pictures = 0;
    for (const auto& frame : clip.frames) pictures += decoder.Decode(frame, nullptr) >= 0;
    EXPECT_EQ(pictures, 2);
    EXPECT_EQ(decoder.ThreadCount() > 1, c.threaded) << decoder.ThreadCount() << " threads";
  }
}

TEST_F(DecoderTest, JpegScalesToTheTargetSize) {
  const EncodedClip clip = Clip(Codec::kJpeg, 640, 480);
  ASSERT_FALSE(clip.frames.empty());
  JpegDecoder& jpeg = Jpeg();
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
  JpegDecoder& jpeg = Jpeg();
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
  JpegDecoder& jpeg = Jpeg();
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

// Converting straight into a window's rows, inside a margin and with a
// stride of the window's, gives the very picture a buffer gets, and writes
// nothing outside the room the window gives each row.
TEST_F(DecoderTest, PicturesConvertStraightIntoAWindowsRows) {
  const EncodedClip jpegClip = Clip(Codec::kJpeg, 640, 480);
  const EncodedClip h264Clip = Clip(Codec::kH264, 320, 240);
  ASSERT_FALSE(jpegClip.frames.empty());
  ASSERT_FALSE(h264Clip.frames.empty());
  ASSERT_EQ(Jpeg().Decode(jpegClip.frames[0], nullptr), 0);
  ASSERT_GT(H264().Decode(h264Clip.frames[0], nullptr, true), 0);

  enum class Room { kPictureOnly, kDirect, kWindow };
  struct Case {
    Codec codec;
    int width, height;  // the target
    Room room;
  };
  const Case cases[] = {
      {Codec::kJpeg, 640, 480, Room::kWindow},      {Codec::kJpeg, 636, 476, Room::kPictureOnly},
      {Codec::kJpeg, 636, 476, Room::kDirect},      {Codec::kJpeg, 21, 17, Room::kPictureOnly},
      {Codec::kJpeg, 1281, 721, Room::kWindow},     {Codec::kH264, 320, 240, Room::kPictureOnly},
      {Codec::kH264, 317, 239, Room::kDirect},      {Codec::kH264, 160, 90, Room::kWindow},
      {Codec::kH264, 168, 90, Room::kDirect},       {Codec::kH264, 320, 240, Room::kDirect},
  };
  constexpr int kLeft = 5;
  constexpr int kTop = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.codec == Codec::kJpeg ? "jpeg " : "h264 ") << c.width << "x" << c.height
                                    << " room " << static_cast<int>(c.room));
    BaseDecoder& decoder = Video(c.codec);
    auto into = [&](const PixelTarget& target) { return decoder.GetPictureInto(target, c.width, c.height); };
    std::vector<uint8_t> buffer(BgrImageSize(c.width, c.height));
    BitmapInfoHeader header;
    ASSERT_EQ(decoder.GetPicture(buffer, &header, c.width, c.height), c.height);

    const size_t room = c.room == Room::kPictureOnly ? static_cast<size_t>(c.width) * 3
                        : c.room == Room::kDirect    ? DirectRowBytes(c.width)
                                                     : DirectRowBytes(c.width) + 30;
    const size_t stride = (kLeft * 3 + room + 4) / 4 * 4;
    const int rows = c.height + 2 * kTop;
    std::vector<uint8_t> window(stride * rows, kSentinel);
    uint8_t* top = window.data() + kTop * stride + kLeft * 3;
    ASSERT_EQ(into({top, static_cast<ptrdiff_t>(stride), room}), c.height);

    const size_t bufferStride = BgrStride(c.width);
    for (int y = 0; y < rows; ++y) {
      for (size_t i = 0; i < stride; ++i) {
        const uint8_t byte = window[y * stride + i];
        const bool inPicture = y >= kTop && y < kTop + c.height && i >= kLeft * 3 && i < kLeft * 3 + c.width * 3u;
        const bool inRoom = y >= kTop && y < kTop + c.height && i >= kLeft * 3 && i < kLeft * 3 + room;
        if (inPicture) {
          const size_t at = (c.height - 1 - (y - kTop)) * bufferStride + (i - kLeft * 3);
          ASSERT_EQ(byte, buffer[at]) << "row " << y << " byte " << i;
        } else if (!inRoom) {
          ASSERT_EQ(byte, kSentinel) << "row " << y << " byte " << i << " is outside the room";
        }
      }
    }
  }

  // Targets the conversion cannot serve write nothing.
  std::vector<uint8_t> window(4096, kSentinel);
  EXPECT_EQ(Jpeg().GetPictureInto({window.data(), 64 * 3, 64 * 3 - 1}, 64, 8), 0);
  EXPECT_EQ(Jpeg().GetPictureInto({nullptr, 64 * 3, 64 * 3}, 64, 8), 0);
  EXPECT_EQ(Jpeg().GetPictureInto({window.data(), 64 * 3, 64 * 3}, 0, 8), 0);
  EXPECT_EQ(Jpeg().GetPictureInto({window.data(), 64 * 3, 64 * 3}, kMaxPictureDimension + 1, 1), 0);
  for (uint8_t byte : window) ASSERT_EQ(byte, kSentinel);
}

// Resizing keeps the bars where they belong: every edge between two bars
// lies, in the resized picture, where the source's edge maps to (within a
// pixel), for shrinking a little (a window's border), a lot, and enlarging.
TEST_F(DecoderTest, ResizedPicturesKeepTheBarsEdgesInPlace) {
  struct Case {
    Codec codec;
    int sourceWidth, sourceHeight, width, height;
  };
  const Case cases[] = {{Codec::kJpeg, 640, 480, 636, 476},
                        {Codec::kJpeg, 1280, 720, 320, 180},
                        {Codec::kH264, 320, 240, 641, 361},
                        {Codec::kH264, 1280, 720, 1276, 716}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x"
                                    << c.height);
    const EncodedClip clip = Clip(c.codec, c.sourceWidth, c.sourceHeight);
    ASSERT_FALSE(clip.frames.empty());
    std::vector<uint8_t> native(BgrImageSize(c.sourceWidth, c.sourceHeight));
    std::vector<uint8_t> resized(BgrImageSize(c.width, c.height));
    BitmapInfoHeader header;
    BaseDecoder& decoder = Video(c.codec);
    ASSERT_GE(decoder.Decode(clip.frames[0], nullptr, /*serialise=*/true), 0);
    ASSERT_EQ(decoder.GetPicture(native, &header), c.sourceHeight);
    ASSERT_EQ(decoder.GetPicture(resized, &header, c.width, c.height), c.height);
    ExpectBars(resized, c.width, c.height, 14);
    // Between the centres of two neighbouring bars, the first pixel nearer
    // the right bar's colour than the left one's (a third of the way down).
    auto edges = [](const std::vector<uint8_t>& picture, int width, int height) {
      std::vector<double> found;
      for (int bar = 0; bar + 1 < 7; ++bar) {
        for (int x = (2 * bar + 1) * width / 14; x <= (2 * bar + 3) * width / 14; ++x) {
          const Rgb p = BottomUpPixel(picture, BgrStride(width), height, x, height / 3);
          if (MaxChannelDiff(p, test::kSmpteBars[bar + 1]) < MaxChannelDiff(p, test::kSmpteBars[bar])) {
            found.push_back(x);
            break;
          }
        }
      }
      return found;
    };
    const std::vector<double> sourceEdges = edges(native, c.sourceWidth, c.sourceHeight);
    const std::vector<double> resizedEdges = edges(resized, c.width, c.height);
    ASSERT_EQ(sourceEdges.size(), 6u);
    ASSERT_EQ(resizedEdges.size(), sourceEdges.size());
    const double scale = static_cast<double>(c.width) / c.sourceWidth;
    for (size_t i = 0; i < sourceEdges.size(); ++i) {
      EXPECT_NEAR(resizedEdges[i], sourceEdges[i] * scale, 1.0 + scale / 2) << "edge " << i;
    }
  }
}

// A region (a zoomed part) is cut from the planes and only it is scaled to
// the target: the three middle bars, their left edge off the chroma grid,
// fill the whole target, a third each; a JPEG decoded at a fraction is cut
// at that fraction. A region outside the picture writes nothing.
TEST_F(DecoderTest, ARegionAloneIsScaledToTheTarget) {
  struct Case {
    Codec codec;
    int drawnWidth, drawnHeight;  // the size the JPEG is decoded for (-1: its own)
    int reduction;
  };
  const Case cases[] = {{Codec::kH264, -1, -1, 0}, {Codec::kJpeg, -1, -1, 0}, {Codec::kJpeg, 600, 360, 1}};
  constexpr int kWidth = 1280;
  constexpr int kHeight = 720;
  constexpr int kTargetWidth = 300;
  constexpr int kTargetHeight = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.codec == Codec::kJpeg ? "jpeg" : "h264") << " reduced " << c.reduction);
    const EncodedClip clip = Clip(c.codec, kWidth, kHeight);
    ASSERT_FALSE(clip.frames.empty());
    BaseDecoder& decoder = Video(c.codec);
    decoder.SetDrawnSize(c.drawnWidth, c.drawnHeight);
    ASSERT_GE(decoder.Decode(clip.frames[0], nullptr, /*serialise=*/true), 0);
    EXPECT_EQ(decoder.Reduction(), c.reduction);
    // Bars 2 to 4 of 7, down to half the height (above the lower strips).
    const PictureRegion region{2 * kWidth / 7 + 1, 11, 3 * kWidth / 7 - 1, kHeight / 2 - 11};
    const size_t stride = BgrStride(kTargetWidth);
    std::vector<uint8_t> window(stride * kTargetHeight, kSentinel);
    const PixelTarget bottomUp{window.data() + stride * (kTargetHeight - 1), -static_cast<ptrdiff_t>(stride),
                               stride};
    ASSERT_EQ(decoder.GetPictureInto(bottomUp, kTargetWidth, kTargetHeight, &region), kTargetHeight);
    for (int bar = 0; bar < 3; ++bar) {
      for (const int y : {kTargetHeight / 4, 3 * kTargetHeight / 4}) {
        const int x = (2 * bar + 1) * kTargetWidth / 6;
        const Rgb got = BottomUpPixel(window, stride, kTargetHeight, x, y);
        EXPECT_LE(MaxChannelDiff(got, test::kSmpteBars[2 + bar]), 14) << "bar " << 2 + bar << " at " << x << "," << y;
      }
    }
    const PictureRegion outside{kWidth - 10, 0, 11, 10};
    std::vector<uint8_t> untouched(stride * kTargetHeight, kSentinel);
    const PixelTarget rows{untouched.data(), static_cast<ptrdiff_t>(stride), stride};
    EXPECT_EQ(decoder.GetPictureInto(rows, kTargetWidth, kTargetHeight, &outside), 0);
    for (uint8_t byte : untouched) ASSERT_EQ(byte, kSentinel);
    decoder.SetDrawnSize(-1, -1);
  }
}

// A JPEG drawn at least 2, 4 or 8 times smaller each way is decoded at that
// fraction; the decoder still reports the picture's own size, the picture
// drawn is right, and asking for the own size again (a snapshot) decodes it
// whole.
TEST_F(DecoderTest, JpegDecodesAtTheFractionItIsDrawnAt) {
  struct Case {
    int sourceWidth, sourceHeight, drawnWidth, drawnHeight;
    int reduction;
    int decodedWidth, decodedHeight;  // the picture kept, converted at its own size
  };
  const Case cases[] = {
      {1280, 720, 640, 360, 1, 640, 360},   // exactly half
      {1280, 720, 641, 360, 0, 1280, 720},  // a pixel more than half: no reduction
      {1280, 720, 640, 480, 0, 1280, 720},  // half as wide but not half as high
      {1280, 720, 320, 180, 2, 320, 180},
      {1280, 720, 100, 50, 3, 160, 90},     // an eighth at most
      {1281, 721, 320, 180, 2, 321, 181},   // odd sides round up
      {1280, 720, -1, -1, 0, 1280, 720},    // the own size asked for
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " drawn at " << c.drawnWidth << "x"
                                    << c.drawnHeight);
    const EncodedClip clip = Clip(Codec::kJpeg, c.sourceWidth, c.sourceHeight);
    ASSERT_FALSE(clip.frames.empty());
    JpegDecoder& jpeg = Jpeg();
    jpeg.SetDrawnSize(c.drawnWidth, c.drawnHeight);
    BitmapInfoHeader header;
    ASSERT_EQ(jpeg.Decode(clip.frames[0], &header), 0);
    EXPECT_EQ(header.biWidth, c.sourceWidth);
    EXPECT_EQ(header.biHeight, c.sourceHeight);
    EXPECT_EQ(jpeg.Reduction(), c.reduction);
    std::vector<uint8_t> kept(BgrImageSize(c.sourceWidth, c.sourceHeight));
    ASSERT_EQ(jpeg.GetPicture(kept, &header), c.decodedHeight);
    EXPECT_EQ(header.biWidth, c.decodedWidth);
    if (c.drawnWidth > 0) {
      std::vector<uint8_t> drawn(BgrImageSize(c.drawnWidth, c.drawnHeight));
      ASSERT_EQ(jpeg.GetPicture(drawn, &header, c.drawnWidth, c.drawnHeight), c.drawnHeight);
      ExpectBars(drawn, c.drawnWidth, c.drawnHeight, 14);
    }
    // The snapshot's way: the same JPEG again at its own size.
    jpeg.SetDrawnSize(-1, -1);
    ASSERT_EQ(jpeg.Decode(clip.frames[0], nullptr), 0);
    EXPECT_EQ(jpeg.Reduction(), 0);
    ASSERT_EQ(jpeg.GetPicture(kept, &header), c.sourceHeight);
    EXPECT_LT(MeanDiff(kept, clip), 3.0);
  }
}

// A lossless JPEG cannot be decoded reduced: it is decoded whole, and so are
// the stream's later ones, until the decoder is reopened.
TEST_F(DecoderTest, LosslessJpegIsDecodedWholeWhenDrawnSmaller) {
  const std::filesystem::path path = folder_.path() / "lossless.jpg";
  ASSERT_TRUE(test::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "smptebars=size=640x480", "-frames:v", "1", "-c:v", "ljpeg", "-pix_fmt", "yuvj420p",
                                path.string()},
                               20000));
  const Bytes lossless = test::ReadFileBytes(path);
  const EncodedClip baseline = Clip(Codec::kJpeg, 640, 480);
  ASSERT_FALSE(baseline.frames.empty());
  JpegDecoder& jpeg = Jpeg();
  jpeg.SetDrawnSize(160, 120);
  BitmapInfoHeader header;
  std::vector<uint8_t> kept(BgrImageSize(640, 480));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(jpeg.Decode(lossless, &header), 0);
    EXPECT_EQ(jpeg.Reduction(), 0);
    ASSERT_EQ(jpeg.GetPicture(kept, &header), 480);
    ExpectBars(kept, 640, 480, 14);
  }
  // No longer tried on this stream, not even for a JPEG that could be.
  ASSERT_EQ(jpeg.Decode(baseline.frames[0], &header), 0);
  EXPECT_EQ(jpeg.Reduction(), 0);
  ASSERT_TRUE(jpeg.Reopen());
  ASSERT_EQ(jpeg.Decode(baseline.frames[0], &header), 0);
  EXPECT_EQ(jpeg.Reduction(), 2);
}

TEST_F(DecoderTest, CorruptJpegIsADroppedFrameAndKeepsThePicture) {
  const EncodedClip clip = Clip(Codec::kJpeg, 320, 240);
  ASSERT_FALSE(clip.frames.empty());
  JpegDecoder& jpeg = Jpeg();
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
  H264Decoder& h264 = H264();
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
  H264Decoder& h264 = H264();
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
    EXPECT_TRUE(Jpeg().Reopen());
    EXPECT_EQ(Jpeg().Decode(jpegClip.frames[0], nullptr), 0);
    EXPECT_TRUE(H264().Reopen());
    // A fresh decoder has no reference pictures: the P picture alone is lost
    // (concealed or dropped), the IDR then decodes.
    H264().Decode(h264Clip.frames[1], nullptr, true);
    EXPECT_GT(H264().Decode(h264Clip.frames[0], nullptr, true), 0);
  }
  std::vector<uint8_t> buffer(BgrImageSize(320, 240));
  BitmapInfoHeader header;
  EXPECT_EQ(H264().GetPicture(buffer, &header), 240);
  ExpectBars(buffer, 320, 240, 12);
}

// A large stream's pictures and the buffers sized by them (slots, scaler
// pictures, the codec's reference pictures) are let go when the session ends,
// and the decoders then decode as before.
TEST_F(DecoderTest, ReleasedDecodersHoldNoPictureMemory) {
  constexpr int kWidth = 3840;
  constexpr int kHeight = 2160;
  constexpr size_t kPicture = size_t{kWidth} * kHeight * 3 / 2;  // one 4:2:0 picture
  std::vector<uint8_t> buffer(BgrImageSize(kWidth / 2, kHeight / 2));
  for (Codec codec : {Codec::kJpeg, Codec::kH264, Codec::kMpeg4}) {
    SCOPED_TRACE(static_cast<int>(codec));
    const EncodedClip clip = Clip(codec, kWidth, kHeight, 2);
    ASSERT_EQ(clip.frames.size(), 2u);
    BaseDecoder& decoder = Video(codec);
    const auto decodeAll = [&] {
      BitmapInfoHeader header;
      for (const Bytes& frame : clip.frames) EXPECT_GE(decoder.Decode(frame, nullptr, /*serialise=*/true), 0);
      // A resize builds the converter's own picture as well.
      return decoder.GetPicture(buffer, &header, kWidth / 2, kHeight / 2);
    };
    const std::optional<size_t> before = HeapInUse();
    ASSERT_EQ(decodeAll(), kHeight / 2);
    const std::optional<size_t> playing = HeapInUse();
    codecs_.ReleasePictures();
    const std::optional<size_t> released = HeapInUse();
    if (before && playing && released) {
      EXPECT_GT(*playing, *before + kPicture);  // the pictures were held
      EXPECT_LT(*released, *before + kPicture / 4) << "held while playing: " << (*playing - *before);
    }
    int width = -1;
    int height = -1;
    H264().GetPictureSize(width, height);
    EXPECT_EQ(width, 0);
    BitmapInfoHeader header;
    EXPECT_EQ(Mpeg4().GetPicture(buffer, &header), 0);
    EXPECT_EQ(Jpeg().GetPicture(buffer, &header), 0);
    EXPECT_EQ(decodeAll(), kHeight / 2);  // the next session decodes as before
    codecs_.ReleasePictures();
  }
}

// Two streams on a budget with room for one at 320x240: the second is
// refused before the library sees a frame (no picture, nothing held) until
// the first stream ends and gives its share back.
TEST_F(DecoderTest, AStreamPastThePictureBudgetIsRefusedUntilAnotherEnds) {
  for (Codec codec : {Codec::kJpeg, Codec::kH264, Codec::kMpeg4}) {
    SCOPED_TRACE(static_cast<int>(codec));
    const EncodedClip clip = Clip(codec, 320, 240, 1);
    ASSERT_EQ(clip.frames.size(), 1u);
    const int32_t pictures = codec == Codec::kJpeg ? kJpegDecoderPictures : kTwoSlotDecoderPictures;
    const uint64_t share = uint64_t{320} * 240 * 3 * static_cast<uint64_t>(pictures);
    PictureBudget budget(share + share / 2);
    const auto make = [&] {
      std::unique_ptr<BaseDecoder> decoder = MakeVideoDecoder(codec, codecs_.api(), codecs_.ffmpegLock(), budget);
      EXPECT_TRUE(decoder->Open());
      return decoder;
    };
    const std::unique_ptr<BaseDecoder> first = make();
    const std::unique_ptr<BaseDecoder> second = make();
    std::vector<uint8_t> buffer(BgrImageSize(320, 240));
    const auto rows = [&](BaseDecoder& decoder) {
      BitmapInfoHeader header;
      return decoder.GetPicture(buffer, &header);
    };
    EXPECT_GE(first->Decode(clip.frames[0], nullptr), 0);
    EXPECT_EQ(budget.InUse(), share);
    EXPECT_EQ(second->Decode(clip.frames[0], nullptr), -1);
    EXPECT_TRUE(second->PicturesRefused());
    EXPECT_FALSE(first->PicturesRefused());
    EXPECT_EQ(rows(*second), 0);
    EXPECT_EQ(budget.InUse(), share);

    first->ReleasePictures();
    EXPECT_EQ(budget.InUse(), 0u);
    EXPECT_GE(second->Decode(clip.frames[0], nullptr), 0);
    EXPECT_EQ(rows(*second), 240);
    EXPECT_EQ(budget.InUse(), share);
    second->ReleasePictures();
    EXPECT_FALSE(second->PicturesRefused());
    EXPECT_EQ(budget.InUse(), 0u);
  }
}

// A camera's 16384x4096 pictures (past 8192 a side, yet exactly the pixel
// count the library itself allows) are refused from their headers: the
// library never allocates for them, and a stream that fits decodes after.
TEST_F(DecoderTest, OversizedPicturesAreRefusedBeforeTheLibraryAllocates) {
  struct Case {
    const char* name;
    std::vector<std::string> encoder;
    bool jpeg;
  };
  const Case cases[] = {
      {"H.264", {"-c:v", "libx264", "-preset", "ultrafast", "-f", "h264"}, false},
      {"JPEG", {"-c:v", "mjpeg", "-q:v", "31", "-f", "mjpeg"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path path = folder_.path() / (std::string("huge-") + (c.jpeg ? "jpeg" : "h264"));
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "color=c=gray:size=16384x4096", "-frames:v", "1"};
    argv.insert(argv.end(), c.encoder.begin(), c.encoder.end());
    argv.push_back(path.string());
    ASSERT_TRUE(test::RunProgram(argv, 120000));
    const Bytes frame = test::ReadFileBytes(path);
    ASSERT_FALSE(frame.empty());
    const EncodedClip good = Clip(c.jpeg ? Codec::kJpeg : Codec::kH264, 320, 240, 1);
    ASSERT_EQ(good.frames.size(), 1u);

    BaseDecoder& decoder = Video(c.jpeg ? Codec::kJpeg : Codec::kH264);
    const std::optional<size_t> before = HeapInUse();
    const int decoded = decoder.Decode(frame, nullptr, /*serialise=*/true);
    const std::optional<size_t> after = HeapInUse();
    EXPECT_LT(decoded, 0);
    EXPECT_TRUE(decoder.PicturesRefused());
    EXPECT_TRUE(codecs_.PicturesRefused());
    EXPECT_EQ(decoder.PictureShare(), 0u);
    // One 4:2:0 picture of that size is 96 MiB.
    if (before && after && *after > *before) {
      EXPECT_LT(*after - *before, size_t{16} << 20);
    }

    // The stream that fits is decoded; the session still knows a size was refused.
    EXPECT_GE(decoder.Decode(good.frames[0], nullptr, /*serialise=*/true), 0);
    EXPECT_TRUE(codecs_.PicturesRefused());
    codecs_.ReleasePictures();
    EXPECT_FALSE(codecs_.PicturesRefused());
  }
}

TEST_F(DecoderTest, Mpeg4FramesDecodeAndConvert) {
  const EncodedClip clip = Clip(Codec::kMpeg4, 352, 288, 5);
  ASSERT_EQ(clip.frames.size(), 5u);
  Mpeg4Decoder& mpeg4 = Mpeg4();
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

  H264Decoder& h264 = H264();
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

  Mpeg4Decoder& mpeg4 = Mpeg4();
  EXPECT_EQ(mpeg4.Decode(noise, nullptr), -1);
  for (const Bytes& frame : mpeg4Clip.frames) EXPECT_GT(mpeg4.Decode(frame, nullptr), 0);
  EXPECT_EQ(mpeg4.Decode(noise, nullptr), -1);
  EXPECT_EQ(mpeg4.GetPicture(buffer, &header), 240);
  ExpectBars(buffer, 320, 240, 12);
}

TEST_F(DecoderTest, DeinterlacedPicturesKeepTheirColours) {
  const EncodedClip clip = Clip(Codec::kH264, 320, 240, 2);
  ASSERT_EQ(clip.frames.size(), 2u);
  H264Decoder& h264 = H264();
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
  H264Decoder& h264 = H264();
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
