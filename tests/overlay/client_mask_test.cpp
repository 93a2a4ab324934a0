// The client masks: the page's colour and rectangles clamped as the control
// promises, and the blend into bottom-up BGR pictures of several sizes,
// checked at the pixels on both sides of each mask edge.

#include "overlay/client_mask_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace velo {
namespace {

// A 24-bit BGR picture stored bottom-up with rows padded to 4 bytes, every
// byte a different function of its place so that a blend shows per byte.
struct TestPicture {
  TestPicture(int w, int h) : width(w), height(h), stride((static_cast<size_t>(w) * 3 + 3) & ~size_t{3}) {
    bits.resize(stride * h);
    for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 7 + i / stride * 13);
    original = bits;
  }
  // Pixel (x, y), y counted from the top as the masks count it.
  const uint8_t* At(int x, int y) const { return bits.data() + stride * (height - 1 - y) + x * 3; }
  const uint8_t* Was(int x, int y) const { return original.data() + stride * (height - 1 - y) + x * 3; }
  void Apply(ClientMaskSet& set) { set.Apply(bits, width, height, stride); }

  int width;
  int height;
  size_t stride;
  std::vector<uint8_t> bits;
  std::vector<uint8_t> original;
};

// (colour x a + (100 - a) x old) / 100 per byte, blue first.
void ExpectBlended(const TestPicture& p, int x, int y, uint32_t colour, int alpha) {
  const int bytes[3] = {static_cast<int>(colour >> 16 & 0xFF), static_cast<int>(colour >> 8 & 0xFF),
                        static_cast<int>(colour & 0xFF)};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p.At(x, y)[k], (bytes[k] * alpha + (100 - alpha) * p.Was(x, y)[k]) / 100)
        << "pixel (" << x << ", " << y << ") byte " << k;
  }
}

void ExpectUntouched(const TestPicture& p, int x, int y) {
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p.At(x, y)[k], p.Was(x, y)[k]) << "pixel (" << x << ", " << y << ")";
}

TEST(ClientMaskSetTest, ColourAndOpacityAreClamped) {
  struct Case {
    int32_t r, g, b;
    double alpha;
    uint32_t colour;
    int32_t percent;
  };
  const Case cases[] = {
      {300, -2, 128, 1.5, 0x8000FF, 100},
      {10, 20, 30, 0.5, 0x1E140A, 50},
      {0, 255, 256, -0.5, 0xFFFF00, 0},
      {1, 2, 3, 0.999, 0x030201, 99},
      {1, 2, 3, std::numeric_limits<double>::quiet_NaN(), 0x030201, 0},
      {1, 2, 3, std::numeric_limits<double>::infinity(), 0x030201, 100},
  };
  for (const Case& c : cases) {
    ClientMaskSet set;
    set.SetColor(c.r, c.g, c.b, c.alpha);
    EXPECT_EQ(set.Colour(), c.colour) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(set.AlphaPercent(), c.percent) << c.alpha;
  }
  const ClientMaskSet fresh;
  EXPECT_EQ(fresh.Colour(), 0u);
  EXPECT_EQ(fresh.AlphaPercent(), 100);
}

TEST(ClientMaskSetTest, RectanglesAreClampedOntoTheGrid) {
  struct Case {
    int32_t x, y, w, h;
    int32_t cx, cy, cw, ch;
  };
  const Case cases[] = {
      {-5, -3, 10, 10, 0, 0, 10, 10},    {0, 0, -1, -7, 0, 0, 0, 0},        {79, 59, 10, 10, 79, 59, 1, 1},
      {100, 100, 5, 5, 79, 59, 1, 1},    {10, 10, 200, 200, 10, 10, 70, 50}, {70, 0, 80, 60, 70, 0, 10, 60},
      {0, 0, 80, 60, 0, 0, 80, 60},      {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0, 59, 80, 0},
  };
  for (const Case& c : cases) {
    ClientMaskSet set;
    ASSERT_TRUE(set.Add("m", c.x, c.y, c.w, c.h));
    const ClientMask& m = set.Masks().front();
    EXPECT_EQ((std::vector<int32_t>{m.x, m.y, m.w, m.h}), (std::vector<int32_t>{c.cx, c.cy, c.cw, c.ch}))
        << "Add(" << c.x << ", " << c.y << ", " << c.w << ", " << c.h << ")";
  }
}

TEST(ClientMaskSetTest, RemovalTakesTheFirstOfANameAndTheListIsBounded) {
  ClientMaskSet set;
  set.Add("a", 0, 0, 1, 1);
  set.Add("b", 1, 1, 1, 1);
  set.Add("a", 2, 2, 1, 1);
  EXPECT_FALSE(set.Remove("missing"));
  EXPECT_FALSE(set.Remove("A"));
  EXPECT_EQ(set.Masks().size(), 3u);
  EXPECT_TRUE(set.Remove("a"));
  ASSERT_EQ(set.Masks().size(), 2u);
  EXPECT_EQ(set.Masks()[0].name, "b");
  EXPECT_EQ(set.Masks()[1].x, 2);

  EXPECT_FALSE(set.Add(std::string(ClientMaskSet::kMaxNameBytes + 1, 'n'), 0, 0, 1, 1));
  EXPECT_TRUE(set.Add(std::string(ClientMaskSet::kMaxNameBytes, 'n'), 0, 0, 1, 1));
  while (set.Masks().size() < ClientMaskSet::kMaxMasks) ASSERT_TRUE(set.Add("more", 0, 0, 1, 1));
  EXPECT_FALSE(set.Add("one too many", 0, 0, 1, 1));
  EXPECT_EQ(set.Masks().size(), ClientMaskSet::kMaxMasks);
}

// One mask on pictures of several sizes: the pixels just inside and just
// outside each of its edges (x, y from the top-left).
struct EdgeCase {
  int width, height;
  int32_t mx, my, mw, mh;
  int gridColumns, gridRows;
  int left, top, right, bottom;  // the masked pixels, [left, right) x [top, bottom)
};

const EdgeCase kEdgeCases[] = {
    // 4 x 3 cells of 16 pixels; the mask covers cells 1-2 and rows 0-1.
    {64, 48, 20, 15, 40, 30, 4, 3, 16, 0, 48, 32},
    // Not a multiple of 16: 7 x 5 cells of 14.3 x 14 pixels, up to the last column.
    {100, 70, 40, 30, 40, 30, 7, 5, 43, 28, 100, 70},
    // 1080 lines: 80 x 60 cells of 24 x 18 pixels; the top-left cell.
    {1920, 1080, 0, 0, 1, 1, 80, 60, 0, 0, 24, 18},
    // ... and the bottom-right one.
    {1920, 1080, 79, 59, 1, 1, 80, 60, 1896, 1062, 1920, 1080},
    // Larger than 80 x 60 cells of 16: the 80 x 60 grid stretched over it.
    {2560, 1440, 40, 0, 40, 30, 80, 60, 1280, 0, 2560, 720},
    // Odd sizes, rows padded: 3 x 2 cells.
    {33, 17, 0, 30, 80, 30, 3, 2, 0, 9, 33, 17},
};

TEST(ClientMaskSetTest, BlendsExactlyTheMaskedPixelsAtEverySize) {
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    ClientMaskSet set;
    set.SetColor(200, 100, 50, 0.5);
    set.Add("m", c.mx, c.my, c.mw, c.mh);
    TestPicture p(c.width, c.height);
    p.Apply(set);
    EXPECT_EQ(set.GridColumns(), c.gridColumns);
    EXPECT_EQ(set.GridRowCount(), c.gridRows);
    const uint32_t colour = set.Colour();
    for (const int x : {c.left, c.right - 1}) {
      for (const int y : {c.top, c.bottom - 1}) ExpectBlended(p, x, y, colour, 50);
    }
    const int midX = (c.left + c.right) / 2;
    const int midY = (c.top + c.bottom) / 2;
    ExpectBlended(p, midX, midY, colour, 50);
    if (c.left > 0) ExpectUntouched(p, c.left - 1, midY);
    if (c.right < c.width) ExpectUntouched(p, c.right, midY);
    if (c.top > 0) ExpectUntouched(p, midX, c.top - 1);
    if (c.bottom < c.height) ExpectUntouched(p, midX, c.bottom);
    // Nothing outside the mask changed, the rows' padding included.
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
        if (!inside && std::memcmp(p.At(x, y), p.Was(x, y), 3) != 0) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the mask changed";
          return;
        }
      }
    }
    for (int i = 0; i < c.height; ++i) {
      for (size_t b = static_cast<size_t>(c.width) * 3; b < p.stride; ++b) {
        ASSERT_EQ(p.bits[p.stride * i + b], p.original[p.stride * i + b]) << "padding of row " << i;
      }
    }
  }
}

// Every old byte value under every opacity, in each of the three colour
// places, against (colour x a + (100 - a) x old) / 100. The widths end the
// run after whole 32-byte chunks with 16-byte ones left in each of the three
// colour phases, and with single bytes left.
TEST(ClientMaskSetTest, BlendMatchesTheFormulaForEveryByteAndOpacity) {
  for (const int width : {257, 262, 272, 283}) {
    for (const uint32_t rgb : {0x80'07'FFu, 0x0D'C8'00u}) {
      for (int percent = 1; percent <= 100; ++percent) {
        ClientMaskSet set;
        set.SetColor(rgb & 0xFF, rgb >> 8 & 0xFF, rgb >> 16 & 0xFF, percent / 100.0 + 1e-9);
        ASSERT_EQ(set.AlphaPercent(), percent);
        set.Add("all", 0, 0, 80, 60);
        std::vector<uint8_t> bits((width * 3 + 3) & ~3);
        for (int x = 0; x < width; ++x) std::memset(&bits[x * 3], x & 0xFF, 3);
        set.Apply(bits, width, 1, bits.size());
        const int colour[3] = {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                               static_cast<int>(rgb & 0xFF)};
        for (int x = 0; x < width; ++x) {
          for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(bits[x * 3 + k], (colour[k] * percent + (100 - percent) * (x & 0xFF)) / 100)
                << "old " << (x & 0xFF) << " byte " << k << " at " << percent << " %, width " << width;
          }
        }
      }
    }
  }
}

TEST(ClientMaskSetTest, GridRowsAreStoredBottomUp) {
  ClientMaskSet set;
  set.SetColor(255, 255, 255, 1.0);
  set.Add("top row", 0, 0, 80, 1);
  TestPicture p(1280, 960);
  p.Apply(set);
  ASSERT_EQ(set.GridRowCount(), 60);
  EXPECT_TRUE(set.GridCell(0, 59));
  EXPECT_TRUE(set.GridCell(79, 59));
  EXPECT_FALSE(set.GridCell(0, 0));
  // The picture's last stored row is its top line.
  EXPECT_EQ(p.bits[p.stride * 959], 255);
  EXPECT_EQ(p.bits[0], p.original[0]);
}

TEST(ClientMaskSetTest, OpaqueCoverTransparentNothingAndChangesFollow) {
  ClientMaskSet set;
  TestPicture p(64, 48);
  set.SetColor(1, 2, 3, 1.0);
  p.Apply(set);  // no masks yet
  EXPECT_EQ(p.bits, p.original);

  set.Add("all", 0, 0, 80, 60);
  set.SetColor(1, 2, 3, 0.0);
  p.Apply(set);
  EXPECT_EQ(p.bits, p.original);

  set.SetColor(1, 2, 3, 1.0);
  p.Apply(set);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      ASSERT_EQ(p.At(x, y)[0], 3);
      ASSERT_EQ(p.At(x, y)[1], 2);
      ASSERT_EQ(p.At(x, y)[2], 1);
    }
  }

  // Removing the mask and adding a smaller one rebuilds the grid.
  TestPicture q(64, 48);
  EXPECT_TRUE(set.Remove("all"));
  set.Add("left", 0, 0, 40, 60);
  q.Apply(set);
  ExpectBlended(q, 31, 47, set.Colour(), 100);
  ExpectUntouched(q, 32, 0);
}

TEST(ClientMaskSetTest, SizesThatDoNotDescribeThePictureAreRefused) {
  ClientMaskSet set;
  set.Add("all", 0, 0, 80, 60);
  TestPicture p(64, 48);
  set.Apply(std::span<uint8_t>(p.bits).first(p.bits.size() - 1), 64, 48, p.stride);
  set.Apply(p.bits, 64, 48, 64 * 3 - 1);
  set.Apply(p.bits, 0, 48, p.stride);
  set.Apply(p.bits, 64, -1, p.stride);
  set.Apply(p.bits, 1 << 20, 1, size_t{3} << 20);
  EXPECT_EQ(p.bits, p.original);
}

}  // namespace
}  // namespace velo
