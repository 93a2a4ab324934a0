// The pure parts of the conversion: line deinterlacing, the row copy and the room a direct write needs.

#include "media/picture_converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace velo::media {
namespace {

TEST(DeinterlacePlane, KeepsEvenRowsAndRebuildsOddRowsFromTheirNeighbours) {
  // A comb: even rows 200, odd rows 40 (two fields of a moving edge).
  constexpr int kWidth = 5;
  constexpr int kHeight = 6;
  std::vector<uint8_t> src(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) src[y * kWidth + x] = (y % 2 == 0) ? 200 : 40;
  }
  std::vector<uint8_t> dst(src.size(), 0);
  DeinterlacePlane(src.data(), kWidth, dst.data(), kWidth, kWidth, kHeight);
  for (int x = 0; x < kWidth; ++x) {
    for (int y = 0; y < kHeight; y += 2) EXPECT_EQ(dst[y * kWidth + x], 200);
    // Inside, the odd field is replaced by the even one: (-40 + 4·200 + 2·40 + 4·200 - 40) / 8 = 200.
    EXPECT_EQ(dst[1 * kWidth + x], (-200 + 800 + 80 + 800 - 40 + 4) >> 3);  // top edge repeats row 0
    EXPECT_EQ(dst[3 * kWidth + x], (-40 + 800 + 80 + 800 - 40 + 4) >> 3);
    // Bottom edge: rows past the end repeat the last row (an odd one).
    EXPECT_EQ(dst[5 * kWidth + x], (-40 + 800 + 80 + 160 - 40 + 4) >> 3);
  }
}

TEST(DeinterlacePlane, FlatPlanesStayFlatAndStridesAreRespected) {
  constexpr int kWidth = 3;
  constexpr int kHeight = 7;  // odd heights and strides wider than the row
  constexpr int kStride = 8;
  std::vector<uint8_t> src(kStride * kHeight, 90);
  std::vector<uint8_t> dst(kStride * kHeight, 1);
  DeinterlacePlane(src.data(), kStride, dst.data(), kStride, kWidth, kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) EXPECT_EQ(dst[y * kStride + x], 90);
    for (int x = kWidth; x < kStride; ++x) EXPECT_EQ(dst[y * kStride + x], 1) << "past the row";
  }
}

TEST(DeinterlacePlane, ResultsClampToTheByteRange) {
  // Odd row 3 sees 0, 255, 255, 255, 0 (the filter overshoots to 319) and its
  // negative (undershoots below 0).
  struct Case {
    std::vector<uint8_t> column;
    uint8_t row3;
  };
  const Case cases[] = {{{9, 0, 255, 255, 255, 0}, 255}, {{9, 255, 0, 0, 0, 255}, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> dst(c.column.size(), 7);
    DeinterlacePlane(c.column.data(), 1, dst.data(), 1, 1, static_cast<int>(c.column.size()));
    EXPECT_EQ(dst[3], c.row3);
  }
}

TEST(CopyRows, WalksEitherWayAndLeavesPaddingAlone) {
  // Three rows of 2 pixels (6 bytes), source rows 8 bytes apart.
  const std::vector<uint8_t> top = {1, 1, 1, 1, 1, 1, 0, 0, 2, 2, 2, 2, 2, 2, 0, 0, 3, 3, 3, 3, 3, 3, 0, 0};
  struct Case {
    const char* name;
    int firstRow;      // where source row 0 lands in the output
    ptrdiff_t stride;  // negative: bottom-up
    int expected[3];   // the source row each output row holds
  };
  for (const Case& c : {Case{"top-down", 0, 8, {1, 2, 3}}, Case{"bottom-up", 2, -8, {3, 2, 1}}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(3 * 8, 0xEE);
    CopyRows(top.data(), 8, 6, 3, out.data() + c.firstRow * 8, c.stride);
    for (int row = 0; row < 3; ++row) {
      for (int i = 0; i < 6; ++i) EXPECT_EQ(out[row * 8 + i], c.expected[row]);
      EXPECT_EQ(out[row * 8 + 6], 0xEE);
      EXPECT_EQ(out[row * 8 + 7], 0xEE);
    }
  }
}

TEST(DirectRowBytes, CoversWholeGroupsOfSixteenPixels) {
  EXPECT_EQ(DirectRowBytes(1), 48u);
  EXPECT_EQ(DirectRowBytes(8), 48u);
  EXPECT_EQ(DirectRowBytes(16), 48u);
  EXPECT_EQ(DirectRowBytes(21), 96u);
  EXPECT_EQ(DirectRowBytes(636), 1920u);
  EXPECT_EQ(DirectRowBytes(1280), 3840u);
}

TEST(NearestRuns, NearSizesAreAFewRunsOfFollowingColumns) {
  struct Case {
    int source, target;
    std::vector<int> indices;  // each target index's source
    size_t runs;
  };
  const Case cases[] = {
      {8, 8, {0, 1, 2, 3, 4, 5, 6, 7}, 1},
      {8, 6, {0, 2, 3, 4, 6, 7}, 3},     // shrinking leaves columns out, spread evenly
      {4, 6, {0, 1, 1, 2, 3, 3}, 3},     // enlarging repeats some
      {1, 3, {0, 0, 0}, 3},
      {640, 636, {}, 5},                 // a window's 2-pixel border: four left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source << " to " << c.target);
    std::vector<int> indices;
    NearestIndices(c.source, c.target, indices);
    ASSERT_EQ(indices.size(), static_cast<size_t>(c.target));
    if (!c.indices.empty()) {
      EXPECT_EQ(indices, c.indices);
    }
    for (int i = 0; i < c.target; ++i) {
      // Never more than a pixel from where the target's centre maps to.
      EXPECT_LE(std::abs((indices[i] + 0.5) - (i + 0.5) * c.source / c.target), 1.0);
    }
    std::vector<IndexRun> runs;
    NearestRuns(c.source, c.target, runs);
    EXPECT_EQ(runs.size(), c.runs);
    int covered = 0;
    for (const IndexRun& run : runs) {
      EXPECT_EQ(run.target, covered);
      for (int k = 0; k < run.length; ++k) EXPECT_EQ(indices[run.target + k], run.source + k);
      covered += run.length;
    }
    EXPECT_EQ(covered, c.target);
  }
}

TEST(ResizePlaneNearest, EveryTargetPixelIsItsNearestSourcePixel) {
  constexpr int kSourceWidth = 13, kSourceHeight = 9, kSourceStride = 16;
  std::vector<uint8_t> src(kSourceStride * kSourceHeight);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i * 7);
  for (const auto& [width, height] : {std::pair{12, 8}, std::pair{14, 10}, std::pair{13, 9}}) {
    SCOPED_TRACE(testing::Message() << width << "x" << height);
    const int stride = width + 3;
    std::vector<uint8_t> dst(static_cast<size_t>(stride) * height, 0xEE);
    std::vector<IndexRun> columns;
    std::vector<int> rows;
    NearestRuns(kSourceWidth, width, columns);
    NearestIndices(kSourceHeight, height, rows);
    ResizePlaneNearest(src.data(), kSourceStride, dst.data(), stride, columns, rows);
    std::vector<int> xs;
    NearestIndices(kSourceWidth, width, xs);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) ASSERT_EQ(dst[y * stride + x], src[rows[y] * kSourceStride + xs[x]]);
      for (int x = width; x < stride; ++x) ASSERT_EQ(dst[y * stride + x], 0xEE) << "past the row";
    }
  }
  EXPECT_TRUE(NearSize(640, 636));
  EXPECT_TRUE(NearSize(1280, 1320));
  EXPECT_FALSE(NearSize(640, 320));
  EXPECT_FALSE(NearSize(320, 641));
}

}  // namespace
}  // namespace velo::media
