// The page's side of the blocks: adding, removing, reading back and
// labelling, under several boards and every rotation, with hostile numbers.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "overlay/block_set.h"
#include "tests/overlay/block_spec.h"

namespace velo {
namespace {

using platform::ui::Rect;

// Every block on its data grid, at least a unit and a cell in size.
void ExpectOnBoard(const BlockSet& set) {
  // The bounds come from the set's current board grid, so the check follows whatever grid the test
  // last set up.
  const BoardGrid& g = set.Board().grid;
  for (const Block& b : set.Blocks()) {
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_GE(b.w, 1);
    EXPECT_GE(b.h, 1);
    // The sum is widened to 64 bits so a block stored near INT32_MAX cannot wrap negative and slip
    // under the bound.
    EXPECT_LE(int64_t{b.x} + b.w, g.dataW);
    EXPECT_LE(int64_t{b.y} + b.h, g.dataH);
    EXPECT_GE(b.bw, 1);
    EXPECT_GE(b.bh, 1);
  }
}

// Blocks at x 1, 2 and 3 are added in that order; PointAt(0, 0) reads field 0 (x) of index 0, the
// front, giving 3, and index 2 gives 1, the first added. RemoveFront then drops "third", leaving
// "second" at the front.
TEST(BlockSet, TheLastAddedIsTheFrontAndIsReadAndRemovedFirst) {
  BlockSet set;
  set.SetKind(kBlockMask);
  ASSERT_TRUE(set.Add(Spec("first", 1, 0, 5, 5)));
  ASSERT_TRUE(set.Add(Spec("second", 2, 0, 5, 5)));
  ASSERT_TRUE(set.Add(Spec("third", 3, 0, 5, 5)));
  EXPECT_EQ(set.PointAt(0, 0), 3);
  EXPECT_EQ(set.PointAt(2, 0), 1);
  EXPECT_TRUE(set.RemoveFront());
  ASSERT_EQ(set.Size(), 2u);
  EXPECT_EQ(set.Blocks().front().name, "second");
  EXPECT_EQ(set.Blocks().back().name, "first");
}

// Both the field number of PointOf and the index of PointAt are checked against their ranges, the
// extremes included, and a miss returns -1 without changing the set.
TEST(BlockSet, MissingBlocksAnswerMinusOneAndChangeNothing) {
  BlockSet set;
  EXPECT_FALSE(set.RemoveFront());
  ASSERT_TRUE(set.Add(Spec("a", 1, 2, 3, 4)));
  ASSERT_TRUE(set.Add(Spec("a", 5, 6, 7, 8)));
  // Read shows the fields run 0 to 3, so 4 and anything below 0 miss.
  for (int32_t which : {-1, 4, INT32_MIN, INT32_MAX}) EXPECT_EQ(set.PointOf("a", which), -1);
  EXPECT_EQ(set.PointOf("b", 0), -1);
  EXPECT_EQ(set.PointOf("A", 0), -1);  // names compare exactly
  // With two blocks only indices 0 and 1 exist; 2 is one past the end.
  for (int32_t index : {-1, 2, INT32_MAX, INT32_MIN}) EXPECT_EQ(set.PointAt(index, 0), -1);
  EXPECT_FALSE(set.RemoveNamed("b"));
  EXPECT_FALSE(set.SetText("b", "label"));
  EXPECT_EQ(set.Size(), 2u);
  // Two blocks of one name: the one nearer the front goes first.
  EXPECT_TRUE(set.RemoveNamed("a"));
  // The "a" at 5, 6, 7, 8 was added last and so sat at the front; the one left is the first added.
  EXPECT_EQ(Read(set, "a"), (std::array<int32_t, 4>{1, 2, 3, 4}));
}

// The ratio is divided by its common factor: 32:18 becomes 16:9, while 0:0 stays and a negative
// part gives 0:0.
TEST(BlockSet, AspectRatiosAreReduced) {
  struct Case {
    int32_t aspW, aspH, wantW, wantH;
  };
  const Case cases[] = {{16, 9, 16, 9}, {32, 18, 16, 9}, {0, 0, 0, 0}, {4, -3, 0, 0}};
  for (const Case& c : cases) {
    BlockSet set;
    set.SetKind(kBlockRoi);
    ASSERT_TRUE(set.Add(Spec("roi", 0, 0, 16, 9, c.aspW, c.aspH)));
    EXPECT_EQ(set.Blocks().front().aspW, c.wantW);
    EXPECT_EQ(set.Blocks().front().aspH, c.wantH);
  }
}

// The default board acts as an 80 x 60 cell grid here: x -5 w 10 keeps its right edge at 5 and
// becomes x 0 w 5, a start past the edge is pulled to cell 79, 59, and any width or height below 1
// becomes 1.
TEST(BlockSet, PageCoordinatesAreClampedNeverRejected) {
  struct Case {
    int32_t shiftX, shiftY;
    std::array<int32_t, 4> page, want;
  };
  // In the last row the shift INT32_MAX is taken off page x INT32_MIN without wrapping: the stored
  // x clamps to 0 and reads back as 0 + INT32_MAX, and y clamps to 59 and reads back as INT32_MIN
  // + 59.
  const Case cases[] = {
      {0, 0, {-5, 0, 10, 10}, {0, 0, 5, 10}},
      {0, 0, {79, 59, 100, 100}, {79, 59, 1, 1}},
      {0, 0, {10, 10, -3, 0}, {10, 10, 1, 1}},
      {0, 0, {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN}, {0, 59, 1, 1}},
      {0, 0, {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX}, {79, 0, 1, 1}},
      // The shift is taken off before clamping and added back when read.
      {10, 0, {5, 0, 10, 10}, {10, 0, 5, 10}},
      {INT32_MAX, INT32_MIN, {INT32_MIN, INT32_MAX, 5, 5}, {INT32_MAX, INT32_MIN + 59, 1, 1}},
  };
  for (const Case& c : cases) {
    BlockSet set;
    // The shift is set before Add, so Add subtracts it from the page numbers it is given.
    set.SetOriginShift(c.shiftX, c.shiftY);
    ASSERT_TRUE(set.Add(Spec("m", c.page[0], c.page[1], c.page[2], c.page[3])));
    EXPECT_EQ(Read(set, "m"), c.want);
    ExpectOnBoard(set);
  }
}

// Blocks stored before a shift change are moved by it: a at page 20, 10 is stored at 20 - 6, 10 -
// 4 = 14, 6, and b, added afterwards at page 30, is stored at 24.
TEST(BlockSet, OriginShiftMovesStoredBlocksSoThePageReadsTheSame) {
  BlockSet set;
  ASSERT_TRUE(set.Add(Spec("a", 20, 10, 5, 5)));
  set.SetOriginShift(6, 4);
  EXPECT_EQ(Read(set, "a"), (std::array<int32_t, 4>{20, 10, 5, 5}));
  EXPECT_EQ(set.Blocks().front().x, 14);
  EXPECT_EQ(set.Blocks().front().y, 6);
  ASSERT_TRUE(set.Add(Spec("b", 30, 20, 5, 5)));
  EXPECT_EQ(set.Blocks().front().x, 24);
  EXPECT_EQ(Read(set, "b"), (std::array<int32_t, 4>{30, 20, 5, 5}));
  // A shift that would push blocks off the grid leaves them on it.
  set.SetOriginShift(INT32_MIN, INT32_MAX);
  // The extreme shift would put stored coordinates far off the grid; the check confirms each block
  // stays within 0 and the data size.
  ExpectOnBoard(set);
}

// The same stored cells read back in three formats as kind and profile change, with no re-add
// between.
TEST(BlockSet, TheBoardsCurrentKindChoosesTheReadFormat) {
  BlockSet set;
  set.SetPicture(Rect{0, 0, 800, 600});
  set.Recompute(1280, 960);  // 80 x 60 cells of 10 pixels
  ASSERT_TRUE(set.Add(Spec("a", 4, 5, 6, 7)));
  // In the default kind the four numbers are the cells as added.
  EXPECT_EQ(Read(set, "a"), (std::array<int32_t, 4>{4, 5, 6, 7}));
  set.SetKind(kBlockMotion);
  // Motion reads inclusive corners: left 4 x 10 = 40, top 50, right (4 + 6) x 10 - 1 = 99, bottom
  // (5 + 7) x 10 - 1 = 119.
  EXPECT_EQ(Read(set, "a"), (std::array<int32_t, 4>{40, 50, 99, 119}));  // view pixels
  set.SetProfile(4);
  // Profile 4 switches to inclusive cell corners: right 4 + 6 - 1 = 9, bottom 5 + 7 - 1 = 11.
  EXPECT_EQ(Read(set, "a"), (std::array<int32_t, 4>{4, 5, 9, 11}));  // corners
}

// A 640 x 480 picture over 80 x 60 cells gives 8 pixels a cell, so pixels 0 to 319 by 0 to 239
// become 40 by 30 cells, and fields 2 and 3 read back the right and bottom pixel.
TEST(BlockSet, MotionWindowsInViewPixels) {
  BlockSet set;
  set.SetKind(kBlockMotion);
  set.SetPicture(Rect{0, 0, 640, 480});
  set.Recompute(640, 480);
  ASSERT_TRUE(set.AddMotionInView(0, 0, 319, 239));
  EXPECT_EQ(set.PointAt(0, 2), 319);
  EXPECT_EQ(set.PointAt(0, 3), 239);
  EXPECT_EQ(set.Blocks().front().w, 40);
  EXPECT_EQ(set.Blocks().front().h, 30);
  // Corners given in reverse order and at the integer extremes are accepted rather than refused,
  // and the next call covers the whole 80 x 60 grid.
  ASSERT_TRUE(set.AddMotionInView(INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN));
  ASSERT_TRUE(set.AddMotionInView(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX));
  EXPECT_EQ(set.Blocks().front().w, 80);
  EXPECT_EQ(set.Blocks().front().h, 60);
  ExpectOnBoard(set);
}

// A block over exactly the active area is drawn over exactly the picture,
// whichever way the picture is turned, and reads back as added.
TEST(BlockSet, TheActiveAreaCoversThePictureInEveryRotation) {
  struct Case {
    int32_t profile, kind, width, height;
  };
  const Case cases[] = {
      {2, kBlockMotion, 352, 240}, {9, kBlockMotion, 1920, 1080}, {16, kBlockRoi, 1280, 1024},
      {31, kBlockMask, 640, 480},  {0, kBlockSetting, 640, 480},  {12, kBlockMotion, 1280, 720},
  };
  for (const Case& c : cases) {
    // Rotations from 4 up count as turned, with the picture's width and height swapped for the
    // rectangle and for Recompute.
    for (int32_t rotation = 0; rotation < kRotationModes; ++rotation) {
      SCOPED_TRACE(testing::Message() << "profile " << c.profile << " kind " << c.kind << " rotation " << rotation);
      BlockSet set;
      set.SetProfile(c.profile);
      set.SetKind(c.kind);
      set.SetRotation(rotation);
      set.SetBoardParam(2, 80);  // setting blocks: 80 x 50 of 100 x 100, centred
      set.SetBoardParam(3, 50);
      const bool turned = rotation >= 4;
      // The picture starts at 7, 3, so a result that ignored the rectangle's origin would fail the
      // edge checks.
      set.SetPicture(Rect{7, 3, 7 + (turned ? c.height : c.width), 3 + (turned ? c.width : c.height)});
      ASSERT_TRUE(set.Recompute(turned ? c.height : c.width, turned ? c.width : c.height));
      const BoardGrid& g = set.Board().grid;
      ASSERT_EQ(g.boardCols, g.dataW);
      ASSERT_EQ(g.boardRows, g.dataH);
      const auto shift = set.OriginShift();
      // The active area's page coordinates are its grid offset plus the origin shift, because Add
      // takes the shift back off.
      const std::array<int32_t, 4> page{g.colOffset + shift.x, g.rowOffset + shift.y, g.activeCols, g.activeRows};
      ASSERT_TRUE(set.Add(Spec("all", page[0], page[1], page[2], page[3])));
      const Block& b = set.Blocks().front();
      const BlockArea area = set.Area();
      if (g.halfX == 0) {
        EXPECT_EQ(b.left, area.left);
        EXPECT_EQ(b.right, area.right);
      }
      EXPECT_EQ(b.top, area.top);
      EXPECT_EQ(b.bottom, area.bottom);
      // Motion blocks read back view pixels, not page numbers, so only the other kinds are
      // compared with page.
      if (c.kind != kBlockMotion) {
        EXPECT_EQ(Read(set, "all"), page);
      }
      ExpectOnBoard(set);
    }
  }
}

// Recompute reports whether anything changed: a second call with the same sizes and rectangle
// returns false.
TEST(BlockSet, BlocksFollowThePictureRectangle) {
  BlockSet set;
  set.SetPicture(Rect{0, 0, 800, 600});
  EXPECT_TRUE(set.Recompute(1280, 960));
  EXPECT_FALSE(set.Recompute(1280, 960));
  ASSERT_TRUE(set.Add(Spec("a", 10, 10, 10, 10)));
  // 800 pixels over 80 cells is 10 a cell, so cells 10 to 19 end at pixel 20 x 10 - 1 = 199.
  EXPECT_EQ(set.Blocks().front().right, 199);
  set.SetPicture(Rect{0, 0, 400, 300});
  EXPECT_TRUE(set.Recompute(1280, 960));  // same picture, new rectangle
  // At 5 pixels a cell the block moves to pixels 50 to 99, while its stored cells, and so its
  // read, stay the same.
  EXPECT_EQ(set.Blocks().front().left, 50);
  EXPECT_EQ(set.Blocks().front().right, 99);
  EXPECT_EQ(Read(set, "a"), (std::array<int32_t, 4>{10, 10, 10, 10}));
}

// Profile 7 with the ROI kind gives a 480 x 270 data grid before any picture; the 960 x 540
// rectangle then scales it by 2: left 100 x 2 = 200, right 148 x 2 - 1 = 295, top 50 x 2 = 100,
// bottom 77 x 2 - 1 = 153.
TEST(BlockSet, AddsBeforeTheFirstPictureUseTheBoardsDataGrid) {
  BlockSet set;
  set.SetProfile(7);
  set.SetKind(kBlockRoi);  // 480 x 270
  ASSERT_TRUE(set.Add(Spec("roi", 100, 50, 48, 27, 16, 9)));
  EXPECT_EQ(Read(set, "roi"), (std::array<int32_t, 4>{100, 50, 48, 27}));
  set.SetPicture(Rect{0, 0, 960, 540});
  ASSERT_TRUE(set.Recompute(1920, 1080));
  EXPECT_EQ(Read(set, "roi"), (std::array<int32_t, 4>{100, 50, 48, 27}));
  const Block& b = set.Blocks().front();
  EXPECT_EQ(b.left, 200);
  EXPECT_EQ(b.right, 295);
  EXPECT_EQ(b.top, 100);
  EXPECT_EQ(b.bottom, 153);
}

// Zero board settings, a huge zoom, an extreme rectangle and a negative height leave a board on
// which the block at 5, 5 clamps to one cell at 0, 0.
TEST(BlockSet, HostileBoardsAndPictures) {
  BlockSet set;
  set.SetKind(kBlockSetting);
  for (int index = 0; index < 8; ++index) set.SetBoardParam(index, 0);
  set.SetZoom(1e308);
  set.SetPicture(Rect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  set.Recompute(INT32_MAX, -1);
  ASSERT_TRUE(set.Add(Spec("s", 5, 5, 5, 5)));
  EXPECT_EQ(Read(set, "s"), (std::array<int32_t, 4>{0, 0, 1, 1}));
  for (int index = 0; index < 8; ++index) set.SetBoardParam(index, INT32_MIN);
  set.SetPicture(Rect{5, 5, 5, 5});
  set.Recompute(0, 0);
  ExpectOnBoard(set);
  // Values outside their ranges leave the board as it was.
  set.SetKind(9);
  set.SetProfile(-1);
  set.SetRotation(6);
  // Profile and rotation were never set, so the refused values leave them at 0.
  EXPECT_EQ(set.Kind(), kBlockSetting);
  EXPECT_EQ(set.Profile(), 0);
  EXPECT_EQ(set.Rotation(), 0);
}

// At kMaxBlocks both Add and AddMotionInView refuse, and the size stays at the limit.
TEST(BlockSet, ListAndTextsAreBounded) {
  BlockSet set;
  for (size_t i = 0; i < BlockSet::kMaxBlocks; ++i) ASSERT_TRUE(set.Add(Spec("b", 1, 1, 1, 1)));
  EXPECT_FALSE(set.Add(Spec("b", 1, 1, 1, 1)));
  EXPECT_FALSE(set.AddMotionInView(0, 0, 10, 10));
  EXPECT_EQ(set.Size(), BlockSet::kMaxBlocks);

  BlockSet named;
  std::string longName;
  while (longName.size() < Block::kMaxNameBytes + 10) longName += "\xC3\xA9";  // é
  longName.insert(0, "x");  // makes the limit fall inside a character
  ASSERT_TRUE(named.Add(Spec(longName, 0, 0, 1, 1)));
  const std::string& stored = named.Blocks().front().name;
  // The cut drops the partly kept character, so the stored name ends on a whole character one byte
  // short of the limit and is a prefix of the given name.
  EXPECT_EQ(stored.size(), Block::kMaxNameBytes - 1);
  EXPECT_EQ(stored, longName.substr(0, stored.size()));
  // Text over the limit is truncated to kMaxTextBytes rather than refused, and setting empty text
  // clears HasText.
  EXPECT_TRUE(named.SetText(stored, std::string(Block::kMaxTextBytes * 2, 't')));
  EXPECT_EQ(named.Blocks().front().text.size(), Block::kMaxTextBytes);
  EXPECT_TRUE(named.SetText(stored, ""));
  EXPECT_FALSE(named.Blocks().front().HasText());
}

}  // namespace
}  // namespace velo
