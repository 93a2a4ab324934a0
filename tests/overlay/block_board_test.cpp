// The block board: the rounding rule, the (profile, kind) grids, display
// orientation, and the block mappings between data, board and view.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "overlay/block.h"
#include "overlay/block_board.h"
#include "overlay/scale_span.h"

namespace velo {
namespace {

using platform::ui::Point;
using platform::ui::Rect;

// ScaleSpan rescales v from a span of `from` to a span of `to`. The table fixes the rounding: 5 *
// 3 / 10 = 1.5 truncates to 1 (and -1.5 to -1), but 5 * 10 / 3 = 16.67 rounds up to 17. A zero or
// negative source span gives 0, and results that pass the int32 range stop at its limits.
TEST(ScaleSpan, Table) {
  struct Case {
    int32_t v, from, to, want;
  };
  const Case cases[] = {
      {5, 10, 3, 1},      // reducing truncates
      {5, 3, 10, 17},     // enlarging rounds up
      {7, 7, 7, 7},       // equal spans
      {0, 40, 640, 0},
      {-5, 10, 3, -1},    // toward zero
      {5, 0, 10, 0},      // no span to divide by
      {5, -3, 10, 0},
      {5, 10, 0, 0},
      {5, 10, -4, -2},
      {INT32_MAX, 1, INT32_MAX, INT32_MAX},  // saturated, not wrapped
      {INT32_MIN, 1, 2, INT32_MIN},
      {INT32_MAX, INT32_MAX, 80, 80},
      {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN + 1},  // rounded up, as negatives are
  };
  // Each case prints its three inputs on failure, because the table rows carry no names.
  for (const Case& c : cases) {
    EXPECT_EQ(ScaleSpan(c.v, c.from, c.to), c.want) << c.v << " " << c.from << " " << c.to;
  }
}

// I, J, K, L, M, N, O, P.
void ExpectGrid(const BoardGrid& g, const std::array<int32_t, 8>& want) {
  EXPECT_EQ((std::array<int32_t, 8>{g.boardCols, g.boardRows, g.activeCols, g.activeRows, g.dataW, g.dataH,
                                    g.colOffset, g.rowOffset}),
            want);
}

// One row gives a profile, block kind, rotation and decoded picture size with the eight grid
// values expected for them. The insets and halfX default to zero, and `shift` is the expected
// originShift, with nullopt when none is expected.
struct GridCase {
  int32_t profile, kind, rotation, width, height;
  int32_t I, J, K, L, M, N, O, P;
  int32_t rightInset = 0, bottomInset = 0, halfX = 0;
  std::optional<Point> shift;
};

// The view is the decoded size halved (insets are view pixels).
TEST(BoardGrid, ProfileTable) {
  // Worked rows: profile 1 at 1280 x 720 has 90 active rows on a 128-row board, centred at (128 -
  // 90) / 2 = 19. Profile 2 at 1280 x 960 leaves 9 spare columns, giving colOffset 4 with halfX 1.
  // Profile 16 scales its 1080 active rows to the picture's aspect: 1080 * 1280 / 1024 = 1350
  // columns, centred at (1920 - 1350) / 2 = 285.
  const std::vector<GridCase> cases = {
      {1, kBlockMask, 0, 1280, 720, 160, 128, 160, 90, 160, 128, 0, 19, 0, 0, 0, std::nullopt},
      {1, kBlockMask, 0, 640, 480, 160, 128, 160, 128, 160, 128, 0, 0, 0, 0, 0, std::nullopt},
      {2, kBlockMotion, 0, 352, 240, 40, 30, 40, 23, 40, 30, 0, 3, 0, 0, 0, std::nullopt},
      {2, kBlockMotion, 0, 1280, 960, 40, 30, 31, 23, 40, 30, 4, 3, 0, 0, 1, std::nullopt},
      // The decoded picture is turned: the sensor's 352 x 240 is seen.
      {2, kBlockMotion, 4, 240, 352, 40, 30, 40, 23, 40, 30, 0, 3, 0, 0, 0, std::nullopt},
      {4, kBlockMask, 0, 1280, 1024, 40, 32, 40, 32, 60, 33, 0, 0, 0, 0, 0, std::nullopt},
      {5, kBlockMask, 0, 1300, 1000, 40, 31, 40, 31, 60, 24, 0, 0, 10, 4, 0, std::nullopt},
      // Cells counted on the sensor, insets on the displayed picture.
      {5, kBlockMask, 5, 1000, 1300, 40, 31, 40, 31, 60, 24, 0, 0, 4, 10, 0, std::nullopt},
      {6, kBlockMask, 0, 1280, 1024, 40, 32, 40, 32, 40, 32, 0, 0, 0, 0, 0, std::nullopt},
      {4, kBlockMotion, 0, 1280, 1024, 40, 30, 40, 30, 40, 30, 0, 0, 0, 0, 0, std::nullopt},
      {5, kBlockMotion, 0, 1280, 720, 40, 21, 40, 21, 40, 21, 0, 0, 0, 0, 0, std::nullopt},
      {6, kBlockMotion, 0, 1280, 1024, 28, 30, 28, 30, 28, 30, 0, 0, 0, 0, 0, std::nullopt},
      {7, kBlockMask, 0, 1920, 1080, 120, 67, 120, 67, 120, 67, 0, 0, 0, 4, 0, Point{0, 0}},
      {8, kBlockMask, 0, 1440, 1080, 90, 67, 90, 67, 90, 67, 0, 0, 0, 4, 0, Point{15, 0}},
      {9, kBlockMotion, 0, 2048, 1536, 40, 30, 40, 30, 40, 30, 0, 0, 0, 0, 0, Point{0, 0}},
      {9, kBlockMotion, 0, 1920, 1080, 40, 30, 37, 21, 40, 30, 1, 4, 0, 0, 0, Point{0, 0}},
      {9, kBlockMotion, 0, 1280, 720, 37, 21, 37, 21, 37, 21, 0, 0, 0, 0, 0, Point{1, 4}},
      {9, kBlockRoi, 0, 1920, 1080, 480, 270, 480, 270, 480, 270, 0, 0, 0, 0, 0, Point{16, 57}},
      {9, kBlockRoi, 0, 2048, 1536, 512, 384, 512, 384, 512, 384, 0, 0, 0, 0, 0, Point{0, 0}},
      {12, kBlockMotion, 0, 1280, 720, 40, 30, 40, 21, 40, 30, 0, 0, 0, 0, 0, Point{0, 0}},
      {12, kBlockMotion, 0, 1280, 1024, 40, 30, 40, 30, 40, 30, 0, 0, 0, 0, 0, Point{0, 0}},
      {7, kBlockRoi, 0, 1920, 1080, 480, 270, 480, 270, 480, 270, 0, 0, 0, 0, 0, Point{0, 0}},
      {8, kBlockRoi, 0, 1440, 1080, 360, 270, 360, 270, 360, 270, 0, 0, 0, 0, 0, Point{60, 0}},
      {13, kBlockRoi, 0, 800, 600, 200, 150, 200, 150, 200, 150, 0, 0, 0, 0, 0, Point{0, 0}},
      {14, kBlockRoi, 0, 640, 480, 160, 120, 160, 120, 160, 120, 0, 0, 0, 0, 0, Point{0, 0}},
      {15, kBlockRoi, 0, 2560, 1440, 640, 360, 640, 360, 640, 360, 0, 0, 0, 0, 0, Point{0, 0}},
      {16, kBlockRoi, 0, 1280, 1024, 1920, 1080, 1350, 1080, 1920, 1080, 285, 0, 0, 0, 0, std::nullopt},
      {16, kBlockRoi, 0, 800, 600, 1920, 1080, 1440, 1080, 1920, 1080, 240, 0, 0, 0, 0, std::nullopt},
      {16, kBlockRoi, 0, 352, 288, 1920, 1080, 1320, 1080, 1920, 1080, 300, 0, 0, 0, 0, std::nullopt},
      {16, kBlockRoi, 0, 1920, 1080, 1920, 1080, 1920, 1080, 1920, 1080, 0, 0, 0, 0, 0, std::nullopt},
      {31, kBlockMask, 0, 1920, 1080, 80, 60, 80, 60, 80, 60, 0, 0, 0, 0, 0, std::nullopt},
      // The default: 16-pixel cells over 80 x 60 data, shift left alone.
      {0, kBlockMask, 0, 1920, 1080, 120, 67, 120, 67, 80, 60, 0, 0, 0, 0, 0, std::nullopt},
      {21, kBlockRoi, 0, 640, 480, 40, 30, 40, 30, 80, 60, 0, 0, 0, 0, 0, std::nullopt},
      // A picture too small for one cell still gets one.
      {0, kBlockMask, 0, 8, 0, 1, 1, 1, 1, 80, 60, 0, 0, 0, 0, 0, std::nullopt},
      {0, kBlockSetting, 0, 640, 480, 100, 100, 100, 100, 100, 100, 0, 0, 0, 0, 0, Point{0, 0}},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "profile " << c.profile << " kind " << c.kind << " rotation " << c.rotation
                                    << " " << c.width << "x" << c.height);
    // The view size passed is the decoded size halved, so the expected insets are in view pixels.
    const BoardGrid g =
        ComputeBoardGrid(c.profile, c.kind, BoardParams{}, c.rotation, c.width, c.height, c.width / 2, c.height / 2);
    ExpectGrid(g, {c.I, c.J, c.K, c.L, c.M, c.N, c.O, c.P});
    EXPECT_EQ(g.rightInset, c.rightInset);
    EXPECT_EQ(g.bottomInset, c.bottomInset);
    EXPECT_EQ(g.halfX, c.halfX);
    // No row of the table expects a vertical half cell; only halfX varies.
    EXPECT_EQ(g.halfY, 0);
    EXPECT_EQ(g.originShift, c.shift);
  }
}

// Every grid any profile, kind and picture give stays usable: sizes of at
// least one cell, the active area inside the board.
TEST(BoardGrid, EveryRowIsUsable) {
  // The sizes include zero, negative and int32-extreme pictures, so the checks below cover
  // degenerate input as well as real pictures.
  const int32_t sizes[][2] = {{0, 0}, {1, 1}, {352, 240}, {1280, 720}, {2048, 1536}, {4000, 3000},
                              {INT32_MAX, INT32_MAX}, {-5, INT32_MIN}};
  // Every profile from 0 to 31 and every kind from 0 to 3 is tried, unrotated and quarter-turned,
  // against a fixed 640 x 480 view.
  for (int32_t profile = 0; profile <= 31; ++profile) {
    for (int32_t kind = 0; kind <= 3; ++kind) {
      for (const auto& s : sizes) {
        for (int32_t rotation : {0, 4}) {
          const BoardGrid g = ComputeBoardGrid(profile, kind, BoardParams{}, rotation, s[0], s[1], 640, 480);
          SCOPED_TRACE(testing::Message() << profile << " " << kind << " " << s[0] << "x" << s[1]);
          EXPECT_GE(g.dataW, 1);
          EXPECT_GE(g.dataH, 1);
          EXPECT_GE(g.activeCols, 1);
          EXPECT_GE(g.activeRows, 1);
          EXPECT_GE(g.colOffset, 0);
          EXPECT_GE(g.rowOffset, 0);
          // The sum is taken in 64 bits so that an offset near INT32_MAX cannot wrap and pass the
          // check.
          EXPECT_LE(int64_t{g.colOffset} + g.activeCols, g.boardCols);
          EXPECT_LE(int64_t{g.rowOffset} + g.activeRows, g.boardRows);
          EXPECT_GE(g.rightInset, 0);
          EXPECT_GE(g.bottomInset, 0);
        }
      }
    }
  }
}

// BoardParams index n sets the nth of the eight grid values, from boardCols at 0 to dataH at 7, as
// the cases show. An offset past the board is pulled back: with 20 columns and 10 active, a column
// offset of 500 becomes 20 - 10 = 10.
TEST(BoardGrid, SettingBlocksFollowThePagesGrid) {
  struct Case {
    std::vector<std::pair<int, int32_t>> params;
    int32_t I, J, K, L, M, N, O, P;
  };
  const Case cases[] = {
      // A negative column offset centres the active area both ways.
      {{{0, 100}, {2, 80}, {3, 50}}, 100, 100, 80, 50, 100, 100, 10, 25},
      {{{0, 100}, {2, 80}, {4, 3}, {5, 7}, {6, 50}, {7, 40}}, 100, 100, 80, 100, 50, 40, 3, 0},
      // A page's zero or negative grid cannot divide by zero.
      {{{0, 0}, {1, -4}, {2, 0}, {3, 0}, {6, 0}, {7, -1}}, 1, 1, 1, 1, 1, 1, 0, 0},
      // Offsets past the board, an active area larger than it, extremes.
      {{{0, 20}, {2, 10}, {4, 500}, {5, 500}}, 20, 100, 10, 100, 100, 100, 10, 0},
      {{{0, INT32_MAX}, {1, INT32_MIN}, {2, INT32_MIN}, {3, INT32_MAX}}, INT32_MAX, 1, 1, 1, 100, 100,
       INT32_MAX - 1, 0},
      // Indexes outside 0-7 are ignored.
      {{{8, 5}, {-1, 5}}, 100, 100, 100, 100, 100, 100, 0, 0},
  };
  for (const Case& c : cases) {
    BoardParams params;
    // Parameters are applied in the listed order onto defaults; indexes left unset keep the
    // default of 100.
    for (const auto& [index, value] : c.params) params.Set(index, value);
    // Setting blocks take their grid from these parameters, not from the picture, so profile 0 and
    // a 640 x 480 picture and view serve every case.
    const BoardGrid g = ComputeBoardGrid(0, kBlockSetting, params, 0, 640, 480, 640, 480);
    ExpectGrid(g, {c.I, c.J, c.K, c.L, c.M, c.N, c.O, c.P});
  }
}

// Rotations 1 to 3 keep the board's shape and mirror the offsets: rotation 1 puts the rows at 50 -
// 30 - 5 = 15, and rotation 2 puts the columns at 100 - 60 - 10 = 30. Rotations 4 and 5 swap
// columns with rows and halfX with halfY.
TEST(BoardGrid, DisplayOrientationOfEveryRotation) {
  BoardGrid g;
  g.boardCols = 100;
  g.boardRows = 50;
  g.activeCols = 60;
  g.activeRows = 30;
  g.colOffset = 10;
  g.rowOffset = 5;
  g.halfX = 1;
  struct Case {
    int32_t rotation, I, J, K, L, O, P, hx, hy;
  };
  const Case cases[] = {
      {0, 100, 50, 60, 30, 10, 5, 1, 0},  {1, 100, 50, 60, 30, 10, 15, 1, 0},
      {2, 100, 50, 60, 30, 30, 5, 1, 0},  {3, 100, 50, 60, 30, 30, 15, 1, 0},
      {4, 50, 100, 30, 60, 5, 30, 0, 1},  {5, 50, 100, 30, 60, 15, 10, 0, 1},
  };
  for (const Case& c : cases) {
    // A zoom of -1.0 leaves the active area whole, as the zoom test's cases show, so only the
    // rotation acts here.
    const DisplayGrid d = OrientBoardGrid(g, c.rotation, -1.0);
    SCOPED_TRACE(c.rotation);
    EXPECT_EQ(d.boardCols, c.I);
    EXPECT_EQ(d.boardRows, c.J);
    EXPECT_EQ(d.activeCols, c.K);
    EXPECT_EQ(d.activeRows, c.L);
    EXPECT_EQ(d.colOffset, c.O);
    EXPECT_EQ(d.rowOffset, c.P);
    EXPECT_EQ(d.halfX, c.hx);
    EXPECT_EQ(d.halfY, c.hy);
  }
}

// A zoom of 2 halves the 80 x 60 window to 40 x 30, recentred at (80 - 40) / 2 = 20 and (60 - 30)
// / 2 = 15. Zooms at or below 1 change nothing, and a huge zoom stops at one cell.
TEST(BoardGrid, ZoomShrinksTheActiveWindowAboutItsCentre) {
  const BoardGrid g;  // 80 x 60, all active
  struct Case {
    double zoom;
    int32_t K, L, O, P;
  };
  const Case cases[] = {{2.0, 40, 30, 20, 15}, {0.5, 80, 60, 0, 0}, {-1.0, 80, 60, 0, 0}, {1.0, 80, 60, 0, 0},
                        {1e300, 1, 1, 40, 30}};
  for (const Case& c : cases) {
    const DisplayGrid d = OrientBoardGrid(g, 0, c.zoom);
    EXPECT_EQ(d.activeCols, c.K) << c.zoom;
    EXPECT_EQ(d.activeRows, c.L) << c.zoom;
    EXPECT_EQ(d.colOffset, c.O) << c.zoom;
    EXPECT_EQ(d.rowOffset, c.P) << c.zoom;
  }
}

// The area's edges are inclusive: right = 650 - 1 - 4 = 645 and bottom = 500 - 1 - 2 = 497, so the
// width is 645 - 10 + 1 = 636. A rectangle spanning the whole int32 range gives a width that stops
// at INT32_MAX.
TEST(BoardGrid, DrawingAreaEndsOnThePicturesLastPixel) {
  BoardGrid g;
  g.rightInset = 4;
  g.bottomInset = 2;
  const BlockArea a = BlockDrawingArea(Rect{10, 20, 650, 500}, g);
  EXPECT_EQ(a, (BlockArea{10, 20, 645, 497}));
  EXPECT_EQ(a.Width(), 636);
  const BlockArea wide = BlockDrawingArea(Rect{INT32_MIN, 0, INT32_MAX, 1}, BoardGrid{});
  EXPECT_EQ(wide.Width(), INT32_MAX);
}

// Builds a block with only its data rectangle set; its board and view fields keep their defaults
// until a mapping fills them.
Block DataBlock(int32_t x, int32_t y, int32_t w, int32_t h) {
  Block b;
  b.x = x;
  b.y = y;
  b.w = w;
  b.h = h;
  return b;
}

// The active area fills the whole board with no offsets, and the display grid is derived for the
// rotation with no zoom.
BoardFrame Frame(int32_t cols, int32_t rows, int32_t dataW, int32_t dataH, int32_t rotation) {
  BoardFrame f;
  f.grid.boardCols = f.grid.activeCols = cols;
  f.grid.boardRows = f.grid.activeRows = rows;
  f.grid.dataW = dataW;
  f.grid.dataH = dataH;
  f.rotation = rotation;
  f.display = OrientBoardGrid(f.grid, rotation, -1.0);
  return f;
}

// Each data rectangle is taken to the board and back in every rotation, and must come back
// unchanged and lie on the display board.
TEST(BlockMapping, DataSurvivesTheBoardInEveryRotation) {
  const int32_t rects[][4] = {{0, 0, 1, 1}, {3, 5, 20, 10}, {0, 0, 40, 30}, {39, 29, 1, 1}, {10, 0, 7, 30}};
  for (int32_t rotation = 0; rotation < kRotationModes; ++rotation) {
    const BoardFrame f = Frame(40, 30, 40, 30, rotation);
    for (const auto& r : rects) {
      Block b = DataBlock(r[0], r[1], r[2], r[3]);
      b.DataToBoard(f);
      Block back = b;
      // The data fields are overwritten with -7 first, so the values checked below can only come
      // from the board fields.
      back.x = back.y = back.w = back.h = -7;
      back.BoardToData(f);
      SCOPED_TRACE(testing::Message() << "rotation " << rotation << " rect " << r[0] << "," << r[1]);
      EXPECT_EQ(back.x, r[0]);
      EXPECT_EQ(back.y, r[1]);
      EXPECT_EQ(back.w, r[2]);
      EXPECT_EQ(back.h, r[3]);
      // The board rectangle lies on the display board.
      EXPECT_GE(b.col, 0);
      EXPECT_GE(b.row, 0);
      EXPECT_LE(b.col + b.bw, f.display.boardCols);
      EXPECT_LE(b.row + b.bh, f.display.boardRows);
    }
  }
}

// A 20 x 10 data block shows 10 cells wide and 20 tall after a quarter turn. Its 2:1 aspect
// becomes 1:2 and its minimum width becomes a minimum height, while no minimum width is left.
TEST(BlockMapping, QuarterTurnsShowTheBlockTurned) {
  for (int32_t rotation : {4, 5}) {
    const BoardFrame f = Frame(40, 30, 40, 30, rotation);
    Block b = DataBlock(2, 3, 20, 10);
    b.aspW = 2;
    b.aspH = 1;
    b.minW = 4;
    b.DataToBoard(f);
    EXPECT_EQ(b.bw, 10) << rotation;
    EXPECT_EQ(b.bh, 20) << rotation;
    EXPECT_EQ(b.wr, 10);
    EXPECT_EQ(b.hr, 20);
    EXPECT_EQ(b.aspWR, 1);
    EXPECT_EQ(b.aspHR, 2);
    EXPECT_EQ(b.minHR, 4);
    EXPECT_EQ(b.minWR, 0);
  }
}

// With 80 x 60 data on a 40 x 30 board, a zero-sized block would cover no cell; it still gets one
// cell and a view rectangle wider and taller than nothing.
TEST(BlockMapping, AnEmptyBlockStillShowsOneCellAndOnePixel) {
  for (int32_t rotation = 0; rotation < kRotationModes; ++rotation) {
    const BoardFrame f = Frame(40, 30, 80, 60, rotation);
    Block b = DataBlock(5, 5, 0, 0);
    b.DataToBoard(f);
    EXPECT_EQ(b.bw, 1);
    EXPECT_EQ(b.bh, 1);
    b.BoardToView(f, BlockArea{0, 0, 399, 299});
    EXPECT_GT(b.right, b.left);
    EXPECT_GT(b.bottom, b.top);
    // An empty drawing area still gives a rectangle, not a fault.
    b.BoardToView(f, BlockArea{});
    EXPECT_GT(b.right, b.left);
  }
}

// With 31 active columns over 620 pixels and 30 rows over 300 pixels, each column is 20 pixels
// wide and each row 10 pixels high. The half cell moves the view half a column, 10 pixels, to the
// left.
TEST(BlockMapping, ViewAndBoardAgreeWithHalfCells) {
  BoardFrame f = Frame(40, 30, 40, 30, 0);
  f.grid.activeCols = 31;
  f.grid.colOffset = 4;
  f.grid.halfX = 1;
  f.display = OrientBoardGrid(f.grid, 0, -1.0);
  const BlockArea area{0, 0, 619, 299};  // 20 pixels a column, 10 a row
  Block b;
  b.col = 6;
  b.row = 3;
  b.bw = 5;
  b.bh = 4;
  b.BoardToView(f, area);
  EXPECT_EQ(b.left, 30);   // (6 - 4) * 20, less half a cell
  // The right edge is inclusive: 30 + 5 * 20 - 1 = 129, and likewise the bottom is 30 + 4 * 10 - 1
  // = 69.
  EXPECT_EQ(b.right, 129);
  EXPECT_EQ(b.top, 30);
  EXPECT_EQ(b.bottom, 69);
  Block back = b;
  // Mapping the view rectangle back must give the same cells, so the half-cell shift is undone on
  // the way back.
  back.ViewToBoard(f, area);
  EXPECT_EQ(back.col, 6);
  EXPECT_EQ(back.bw, 5);
  EXPECT_EQ(back.row, 3);
  EXPECT_EQ(back.bh, 4);
  // The pointer counts cells from the active area's first column: a point
  // in the first half cell is column 0.
  EXPECT_EQ(PointToBoardCell(f, area, Point{5, 0}).x, 0);
  // x: 31 plus the 10-pixel half cell is 41, and 41 / 20 = 2. y: 31 / 10 = 3.
  EXPECT_EQ(PointToBoardCell(f, area, Point{31, 31}), (Point{2, 3}));
}

// Clamping cuts away the part off the grid, as with -5 and width 10 giving width 5. A rectangle
// entirely off the grid, or with no size, becomes one unit at the nearest edge, even at the int32
// extremes.
TEST(BlockMapping, ClampKeepsTheRectangleOnTheGrid) {
  const BoardFrame f = Frame(80, 60, 80, 60, 0);
  struct Case {
    int32_t x, y, w, h;
    int32_t wantX, wantY, wantW, wantH;
  };
  const Case cases[] = {
      {-5, 0, 10, 10, 0, 0, 5, 10},
      {70, 55, 20, 20, 70, 55, 10, 5},
      {100, 100, 10, 10, 79, 59, 1, 1},
      {0, 0, 0, -4, 0, 0, 1, 1},
      {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0, 59, 1, 1},
      {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 79, 0, 1, 1},
  };
  for (const Case& c : cases) {
    Block b = DataBlock(c.x, c.y, c.w, c.h);
    b.ClampToData(f);
    EXPECT_EQ(b.x, c.wantX);
    EXPECT_EQ(b.y, c.wantY);
    EXPECT_EQ(b.w, c.wantW);
    EXPECT_EQ(b.h, c.wantH);
  }
}

// ReduceAspect divides both terms by their common factor, so 32:18 becomes 16:9. A zero or
// negative term gives 0:0, and MAX:MAX becomes 1:1.
TEST(BlockText, AspectAndUtf8Bounds) {
  struct Aspect {
    int32_t w, h, wantW, wantH;
  };
  const Aspect aspects[] = {{16, 9, 16, 9}, {32, 18, 16, 9}, {0, 0, 0, 0}, {-16, 9, 0, 0}, {7, 0, 0, 0},
                            {INT32_MAX, INT32_MAX, 1, 1}};
  for (const Aspect& a : aspects) {
    int32_t w = -1, h = -1;
    ReduceAspect(a.w, a.h, &w, &h);
    EXPECT_EQ(w, a.wantW);
    EXPECT_EQ(h, a.wantH);
  }
  EXPECT_EQ(TruncateUtf8("abc", 3), "abc");
  EXPECT_EQ(TruncateUtf8("abcd", 3), "abc");
  EXPECT_EQ(TruncateUtf8("a\xC3\xA9", 2), "a");          // é is not cut in two
  // Two 3-byte characters with a limit of 5 bytes keep only the first, because the second would be
  // cut after its second byte.
  EXPECT_EQ(TruncateUtf8("\xE2\x82\xAC\xE2\x82\xAC", 5), "\xE2\x82\xAC");
  EXPECT_EQ(TruncateUtf8("\x80\x80\x80", 2), "");      // nothing but continuation bytes
}

}  // namespace
}  // namespace velo
