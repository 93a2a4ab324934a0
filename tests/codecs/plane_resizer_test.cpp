// The downscaler of one plane: its taps, the 2 × 2 averaging, and what a
// resize keeps (flat planes, ramps, the bytes past each row).

#include "media/plane_resizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velo::media {
namespace {

constexpr uint8_t kGuard = 0xCD;

TEST(PlaneResizerTaps, CentresMapOntoCentres) {
  struct Case {
    int source, target, index;
    PlaneResizer::Tap tap;
  };
  const Case cases[] = {
      {5, 5, 3, {3, 4, 64, 0}},     // the same size: each pixel itself
      {4, 2, 0, {0, 1, 32, 32}},    // a half: the mean of a pair
      {4, 2, 1, {2, 3, 32, 32}},
      {3, 2, 0, {0, 1, 48, 16}},    // 1.5: a quarter of the way from 0 to 1
      {3, 2, 1, {1, 2, 16, 48}},
      {1920, 1280, 0, {0, 1, 48, 16}},
      {1920, 1280, 1279, {1918, 1919, 16, 48}},
      {2, 1, 0, {0, 1, 32, 32}},
      {1, 1, 0, {0, 0, 64, 0}},     // one pixel: the edge repeats
      {7, 3, 2, {5, 6, 43, 21}},    // (5·7/3 - 1) / 2 = 5.333…
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " to " << c.target << " pixel " << c.index);
    std::vector<PlaneResizer::Tap> taps;
    PlaneResizer::TwoTaps(c.source, c.target, taps);
    ASSERT_EQ(taps.size(), static_cast<size_t>(c.target));
    const PlaneResizer::Tap& tap = taps[static_cast<size_t>(c.index)];
    EXPECT_EQ(tap.first, c.tap.first);
    EXPECT_EQ(tap.second, c.tap.second);
    EXPECT_EQ(tap.w0, c.tap.w0);
    EXPECT_EQ(tap.w1, c.tap.w1);
  }
}

TEST(HalvePlane, EachPixelIsItsBlocksMeanWithinOne) {
  // Wider than a vector's 16 pixels and not a multiple of it, so that both
  // the vector loop and the pixel loop run; an odd source column is left out.
  constexpr int kWidth = 37;
  constexpr int kHeight = 3;
  constexpr int kStride = 2 * kWidth + 5;
  std::vector<uint8_t> src(static_cast<size_t>(kStride) * 2 * kHeight);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 97 + i / 7 * 31) & 0xFF);
  std::vector<uint8_t> dst(static_cast<size_t>(kWidth + 3) * kHeight, kGuard);
  HalvePlane(src.data(), kStride, dst.data(), kWidth + 3, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t* a = &src[static_cast<size_t>(2 * y * kStride + 2 * x)];
      const double mean = (a[0] + a[1] + a[kStride] + a[kStride + 1]) / 4.0;
      EXPECT_NEAR(dst[static_cast<size_t>(y * (kWidth + 3) + x)], mean, 1.0) << x << "," << y;
    }
    for (int x = kWidth; x < kWidth + 3; ++x) EXPECT_EQ(dst[static_cast<size_t>(y * (kWidth + 3) + x)], kGuard);
  }
}

// A plane of width × height resized, with 8 guard bytes after each target
// row's room (its width rounded up to 8) and a guard row below.
struct Resized {
  int width, height, stride;
  std::vector<uint8_t> bytes;
  uint8_t At(int x, int y) const { return bytes[static_cast<size_t>(y * stride + x)]; }
};

Resized Resize(PlaneResizer& resizer, const std::vector<uint8_t>& src, int srcStride, int width, int height,
               bool scalar) {
  Resized out{width, height, (width + 7) / 8 * 8 + 8, {}};
  out.bytes.assign(static_cast<size_t>(out.stride) * (height + 1), kGuard);
  if (scalar) {
    resizer.ResizeScalar(src.data(), srcStride, out.bytes.data(), out.stride);
  } else {
    resizer.Resize(src.data(), srcStride, out.bytes.data(), out.stride);
  }
  return out;
}

TEST(PlaneResizer, KeepsFlatPlanesRampsAndTheBytesPastEachRow) {
  struct Case {
    int sourceWidth, sourceHeight, width, height, halvings;
  };
  const Case cases[] = {
      {1920, 1080, 1280, 720, 0},  // 1080p into 720p
      {960, 540, 640, 360, 0},     // its chroma
      {1920, 1080, 640, 360, 1},   // a third: one halving, then 1.5
      {1920, 1080, 320, 180, 2},
      {1920, 1080, 1919, 1079, 0},
      {640, 480, 160, 120, 2},     // exactly a quarter: halvings alone
      {33, 17, 31, 3, 0},          // a halving needs both ways
      {7, 5, 3, 2, 1},
      {100, 1, 9, 1, 0},
      {1, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " to " << c.width << "x"
                                    << c.height);
    PlaneResizer resizer;
    ASSERT_TRUE(resizer.Prepare(c.sourceWidth, c.sourceHeight, c.width, c.height));
    EXPECT_EQ(resizer.Halvings(), c.halvings);
    const int stride = c.sourceWidth + 11;
    const auto plane = [&](auto value) {
      std::vector<uint8_t> src(static_cast<size_t>(stride) * c.sourceHeight, 0);
      for (int y = 0; y < c.sourceHeight; ++y) {
        for (int x = 0; x < c.sourceWidth; ++x) src[static_cast<size_t>(y * stride + x)] = value(x, y);
      }
      return src;
    };
    // A flat plane stays flat; the guards stay untouched.
    const Resized flat = Resize(resizer, plane([](int, int) { return uint8_t{77}; }), stride, c.width, c.height,
                                false);
    for (int y = 0; y <= c.height; ++y) {
      for (int x = 0; x < flat.stride; ++x) {
        if (y < c.height && x < c.width) {
          ASSERT_EQ(flat.At(x, y), 77) << x << "," << y;
        } else if (y == c.height || x >= (c.width + 7) / 8 * 8) {
          ASSERT_EQ(flat.At(x, y), kGuard) << "past the room at " << x << "," << y;
        }
      }
    }
    // Ramps along each axis: every target pixel takes the ramp's value at
    // the centre it maps to (averaging and two taps both keep a straight
    // line), within the roundings of the steps; the vector and pixel
    // loops agree to the bit on the picture (past it, in the row's room,
    // only the vector loop writes).
    for (const bool alongRows : {true, false}) {
      const int span = alongRows ? c.sourceWidth : c.sourceHeight;
      const double slope = span > 1 ? 200.0 / (span - 1) : 0;
      const std::vector<uint8_t> ramp = plane([&](int x, int y) {
        return static_cast<uint8_t>(std::lround(20 + slope * (alongRows ? x : y)));
      });
      const Resized fast = Resize(resizer, ramp, stride, c.width, c.height, false);
      const Resized scalar = Resize(resizer, ramp, stride, c.width, c.height, true);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) ASSERT_EQ(fast.At(x, y), scalar.At(x, y)) << x << "," << y;
      }
      const int target = alongRows ? c.width : c.height;
      for (int i = 0; i < target; ++i) {
        // Inside the edges, where no tap repeats an edge pixel.
        const double centre = (i + 0.5) * span / target - 0.5;
        if (centre < 1 << c.halvings || centre > span - 1 - (2 << c.halvings)) continue;
        const uint8_t got = alongRows ? fast.At(i, c.height / 2) : fast.At(c.width / 2, i);
        EXPECT_NEAR(got, 20 + slope * centre, 1.5 + c.halvings) << (alongRows ? "column " : "row ") << i;
      }
    }
  }
}

TEST(PlaneResizer, TakesOnlyTargetsNoLargerThanTheSource) {
  PlaneResizer resizer;
  EXPECT_FALSE(resizer.Prepare(100, 100, 101, 50));
  EXPECT_FALSE(resizer.Prepare(100, 100, 50, 101));
  EXPECT_FALSE(resizer.Prepare(100, 100, 0, 50));
  EXPECT_TRUE(resizer.Prepare(100, 100, 100, 100));
}

}  // namespace
}  // namespace velo::media
