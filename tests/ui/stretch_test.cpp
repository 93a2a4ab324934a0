#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/ui/surface.h"

namespace velo::platform::ui {
namespace {

// A bottom-up BGR24 picture (rows padded to 4 bytes) built from a top-down
// colour function, the way a decoder hands pictures to the window.
struct Dib {
  int width;
  int height;
  std::vector<uint8_t> bits;
  template <typename F>
  Dib(int w, int h, F colourAt) : width(w), height(h), bits(static_cast<size_t>(Surface::StrideFor(w)) * h, 0xEE) {
    const int stride = Surface::StrideFor(w);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bits.data() + static_cast<size_t>(h - 1 - y) * stride;  // picture row y, stored bottom-up
      for (int x = 0; x < w; ++x) {
        const Colour c = colourAt(x, y);
        row[x * 3] = GetB(c);
        row[x * 3 + 1] = GetG(c);
        row[x * 3 + 2] = GetR(c);
      }
    }
  }
};

constexpr Colour kRed = Rgb(255, 0, 0);
constexpr Colour kGreen = Rgb(0, 255, 0);
constexpr Colour kBlue = Rgb(0, 0, 255);
constexpr Colour kWhite = Rgb(255, 255, 255);
constexpr Colour kBlack = Rgb(0, 0, 0);

// Quadrants: top-left red, top-right green, bottom-left blue, bottom-right white.
Dib Quadrants(int w, int h) {
  return Dib(w, h, [w, h](int x, int y) {
    if (y < h / 2) return x < w / 2 ? kRed : kGreen;
    return x < w / 2 ? kBlue : kWhite;
  });
}

struct StretchCase {
  const char* name;
  Rect src;
  Rect dst;
  // Points relative to dst's top-left and the colour each must have.
  std::vector<std::pair<Point, Colour>> expected;
};

TEST(StretchDibTest, MapsCornersAndSubRectangles) {
  const Dib pic = Quadrants(64, 48);
  const std::vector<StretchCase> cases = {
      {"UpscaleWhole", {0, 0, 64, 48}, {10, 10, 138, 106},
       {{{1, 1}, kRed}, {{126, 1}, kGreen}, {{1, 94}, kBlue}, {{126, 94}, kWhite}}},
      {"DownscaleWhole", {0, 0, 64, 48}, {5, 5, 37, 29},
       {{{0, 0}, kRed}, {{31, 0}, kGreen}, {{0, 23}, kBlue}, {{31, 23}, kWhite}}},
      {"SameSizeIsExact", {0, 0, 64, 48}, {0, 0, 64, 48},
       {{{31, 23}, kRed}, {{32, 23}, kGreen}, {{31, 24}, kBlue}, {{32, 24}, kWhite}}},
      {"TopRightQuadrantOnly", {32, 0, 64, 24}, {0, 0, 100, 80},
       {{{0, 0}, kGreen}, {{99, 0}, kGreen}, {{0, 79}, kGreen}, {{99, 79}, kGreen}, {{50, 40}, kGreen}}},
      {"BottomLeftQuadrantOnly", {0, 24, 32, 48}, {20, 20, 60, 50},
       {{{0, 0}, kBlue}, {{39, 29}, kBlue}}},
      {"SourceBeyondPictureIsClipped", {32, 24, 200, 200}, {0, 0, 50, 50},
       {{{0, 0}, kWhite}, {{49, 49}, kWhite}}},
      {"DestinationOffSurface", {0, 0, 64, 48}, {-64, -48, 64, 48},
       // Only the white quadrant lands on the surface.
       {{{65, 49}, kWhite}, {{127, 95}, kWhite}}},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s(160, 120);
    s.StretchDib(pic.bits.data(), pic.width, pic.height, c.src, c.dst);
    for (const auto& [p, colour] : c.expected) {
      EXPECT_EQ(s.Pixel(c.dst.left + p.x, c.dst.top + p.y), colour) << "at dst+(" << p.x << ", " << p.y << ")";
    }
    // Nothing outside the destination is touched.
    if (c.dst.left > 0) {
      EXPECT_EQ(s.Pixel(c.dst.left - 1, std::max(0, c.dst.top)), kBlack);
    }
    if (c.dst.right < s.Width()) {
      EXPECT_EQ(s.Pixel(c.dst.right, std::max(0, c.dst.top)), kBlack);
    }
    if (c.dst.bottom < s.Height()) {
      EXPECT_EQ(s.Pixel(std::max(0, c.dst.left), c.dst.bottom), kBlack);
    }
  }
}

TEST(StretchDibTest, PaddedRowsAndExactCopy) {
  // Width 5: 15 bytes of pixels and one byte of padding per row.
  const Dib pic(5, 3, [](int x, int y) { return Rgb(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 70), 9); });
  Surface s(5, 3);
  s.StretchDib(pic.bits.data(), 5, 3, {0, 0, 5, 3}, {0, 0, 5, 3});
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(s.Pixel(x, y), Rgb(static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 70), 9)) << x << "," << y;
    }
  }
}

TEST(StretchDibTest, BilinearIsSmoothAndStaysInRange) {
  // A horizontal ramp stretched 4x stays monotonic and within its ends; a
  // vertical ramp likewise.
  const Dib ramp(16, 16, [](int x, int y) { return Rgb(static_cast<uint8_t>(x * 17), static_cast<uint8_t>(y * 17), 0); });
  Surface s(64, 64);
  s.StretchDib(ramp.bits.data(), 16, 16, {0, 0, 16, 16}, {0, 0, 64, 64});
  for (int x = 1; x < 64; ++x) {
    ASSERT_GE(GetR(s.Pixel(x, 10)), GetR(s.Pixel(x - 1, 10))) << x;
    ASSERT_GE(GetG(s.Pixel(10, x)), GetG(s.Pixel(10, x - 1))) << x;
  }
  EXPECT_EQ(GetR(s.Pixel(0, 0)), 0);
  EXPECT_EQ(GetR(s.Pixel(63, 0)), 255);
  EXPECT_EQ(GetG(s.Pixel(0, 63)), 255);
  // In between, an interpolated value, not a copy of a neighbour.
  const int mid = GetR(s.Pixel(32, 0));
  EXPECT_GT(mid, 100);
  EXPECT_LT(mid, 160);
}

TEST(StretchDibTest, RefusesNonsenseWithoutTouchingPixels) {
  const Dib pic = Quadrants(8, 8);
  Surface s(20, 20);
  s.StretchDib(nullptr, 8, 8, {0, 0, 8, 8}, {0, 0, 20, 20});
  s.StretchDib(pic.bits.data(), 0, 8, {0, 0, 8, 8}, {0, 0, 20, 20});
  s.StretchDib(pic.bits.data(), 8, -8, {0, 0, 8, 8}, {0, 0, 20, 20});
  s.StretchDib(pic.bits.data(), 8, 8, {8, 8, 16, 16}, {0, 0, 20, 20});   // source outside the picture
  s.StretchDib(pic.bits.data(), 8, 8, {0, 0, 8, 8}, {10, 10, 10, 30});   // empty destination
  s.StretchDib(pic.bits.data(), 8, 8, {0, 0, 8, 8}, {30, 30, 60, 60});   // destination off the surface
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(s.Pixel(x, y), kBlack);
  }
  // A huge destination is clipped to the surface, not walked.
  s.StretchDib(pic.bits.data(), 8, 8, {0, 0, 8, 8}, {-1000000, -1000000, 1000000, 1000000});
  EXPECT_NE(s.Pixel(10, 10), kBlack);
}

}  // namespace
}  // namespace velo::platform::ui
