// Editing blocks with the mouse: picking, moving and resizing in whole board
// cells, with the minimum sizes, the aspect lock of regions of interest and
// the mask area limits.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "overlay/block_edit.h"
#include "overlay/block_editor.h"
#include "overlay/block_set.h"
#include "tests/overlay/block_spec.h"

namespace velo {
namespace {

using platform::ui::Point;
using platform::ui::Rect;

// A board of 80 x 60 cells (and data units), 10 view pixels each.
class BlockEditorTest : public testing::Test {
 protected:
  void SetUpBoard(int32_t profile, int32_t kind, int32_t rotation = 0) {
    set.SetProfile(profile);
    set.SetKind(kind);
    set.SetRotation(rotation);
    const bool turned = rotation >= 4;
    set.SetPicture(turned ? Rect{0, 0, 600, 800} : Rect{0, 0, 800, 600});
    set.Recompute(turned ? 960 : 1280, turned ? 1280 : 960);
  }
  const Block& Front() const { return set.Blocks().front(); }
  // Press at `from`, drag to `to`, release.
  void DragFromTo(Point from, Point to) {
    editor.Press(set, from);
    editor.Drag(set, to);
    editor.Release(set);
  }

  BlockSet set;
  BlockEditor editor;
};

TEST_F(BlockEditorTest, PressPicksMoveOrEdgeAndTheCursorShowsIt) {
  SetUpBoard(0, kBlockMask);
  ASSERT_TRUE(set.Add(Spec("a", 10, 10, 10, 10)));  // pixels 100-199
  struct Case {
    Point at;
    bool picked, moving;
    int32_t mask, cursor;
  };
  const Case cases[] = {
      {{194, 150}, true, false, kEdgeRight, 7},  // 5 pixels inside the right edge
      {{150, 150}, true, true, 0, 0},            // the middle moves
      {{102, 150}, true, false, kEdgeLeft, 7},
      {{150, 105}, true, false, kEdgeTop, 5},
      {{195, 195}, true, false, kEdgeRight | kEdgeBottom, 6},
      {{103, 196}, true, false, kEdgeLeft | kEdgeBottom, 4},
      {{250, 150}, false, false, 0, 0},          // outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    EXPECT_EQ(editor.Press(set, c.at), c.picked);
    EXPECT_EQ(Front().moving, c.moving);
    EXPECT_EQ(Front().resizing, c.picked && !c.moving);
    EXPECT_EQ(Front().edgeMask, c.mask);
    EXPECT_EQ(BlockEditor::CursorCode(set, c.at, true), c.cursor);
    editor.Release(set);
    EXPECT_FALSE(Front().moving || Front().resizing);
    // Without the button the cursor shows the edge under the pointer.
    EXPECT_EQ(BlockEditor::CursorCode(set, c.at, false), c.moving ? 0 : c.cursor);
  }
}

TEST(BlockEdgeHit, ALowBlockSplitsItsBandBetweenTopAndBottom) {
  Block b;
  b.left = 0;
  b.right = 199;
  b.top = 100;
  b.bottom = 111;  // 12 pixels tall
  struct Case {
    int32_t y, mask;
  };
  const Case cases[] = {{103, kEdgeTop}, {104, kEdgeTop}, {107, kEdgeBottom}, {108, kEdgeBottom}};
  for (const Case& c : cases) {
    int32_t mask = -1;
    EXPECT_TRUE(EdgeHit(b, Point{100, c.y}, &mask));
    EXPECT_EQ(mask, c.mask) << c.y;
  }
  int32_t mask = -1;
  EXPECT_FALSE(EdgeHit(b, Point{100, 99}, &mask));
  EXPECT_EQ(mask, 0);
  b.resizable = false;
  EXPECT_FALSE(EdgeHit(b, Point{100, 103}, &mask));
}

TEST_F(BlockEditorTest, OverlappingBlocksGiveTheFrontOneAndAPickComesToTheFront) {
  SetUpBoard(0, kBlockMask);
  ASSERT_TRUE(set.Add(Spec("back", 0, 0, 30, 30)));
  ASSERT_TRUE(set.Add(Spec("front", 20, 20, 30, 30)));
  EXPECT_TRUE(editor.Press(set, Point{250, 250}));
  EXPECT_EQ(Front().name, "front");
  editor.Release(set);
  EXPECT_TRUE(editor.Press(set, Point{100, 100}));
  EXPECT_EQ(Front().name, "back");
  EXPECT_TRUE(Front().moving);
  EXPECT_FALSE(set.Blocks().back().moving);
}

TEST_F(BlockEditorTest, MovesCountWholeCellsAndStayOnTheBoard) {
  SetUpBoard(0, kBlockMask);
  ASSERT_TRUE(set.Add(Spec("a", 10, 10, 10, 10)));
  DragFromTo({150, 150}, {184, 121});  // 3 cells right, 3 up
  EXPECT_EQ(set.PointOf("a", 0), 13);
  EXPECT_EQ(set.PointOf("a", 1), 7);
  DragFromTo({180, 120}, {INT32_MAX, INT32_MAX});
  EXPECT_EQ(set.PointOf("a", 0), 70);
  EXPECT_EQ(set.PointOf("a", 1), 50);
  EXPECT_EQ(set.PointOf("a", 2), 10);
  EXPECT_EQ(Front().right, 799);
  DragFromTo({750, 550}, {INT32_MIN, INT32_MIN});
  EXPECT_EQ(set.PointOf("a", 0), 0);
  EXPECT_EQ(set.PointOf("a", 1), 0);
  // A move without a press (or after the release) does nothing.
  EXPECT_FALSE(editor.Drag(set, Point{400, 400}));
  EXPECT_EQ(set.PointOf("a", 0), 0);
}

TEST_F(BlockEditorTest, TheDragOriginFollowsTheBlockWhenALimitStopsIt) {
  SetUpBoard(0, kBlockMask);
  ASSERT_TRUE(set.Add(Spec("a", 0, 0, 10, 10)));
  editor.Press(set, Point{50, 50});
  editor.Drag(set, Point{-300, 50});  // stopped at the left edge
  editor.Drag(set, Point{70, 50});    // 2 cells right of where it stopped
  EXPECT_EQ(set.PointOf("a", 0), 2);
}

TEST_F(BlockEditorTest, ResizingByEdges) {
  SetUpBoard(0, kBlockMask);
  struct Case {
    Point from, to;
    std::array<int32_t, 4> want;
  };
  const Case cases[] = {
      {{198, 150}, {228, 150}, {10, 10, 13, 10}},  // right edge 3 cells out
      {{102, 150}, {600, 150}, {19, 10, 1, 10}},   // left edge past the right: one cell
      {{198, 150}, {0, 150}, {10, 10, 1, 10}},     // right edge past the left
      {{150, 102}, {150, -500}, {10, 0, 10, 20}},  // top edge to the board's top
      {{150, 198}, {150, 9000}, {10, 10, 10, 50}}, // bottom edge to the board's bottom
  };
  for (const Case& c : cases) {
    set = BlockSet{};
    SetUpBoard(0, kBlockMask);
    ASSERT_TRUE(set.Add(Spec("a", 10, 10, 10, 10)));
    DragFromTo(c.from, c.to);
    EXPECT_EQ(Read(set, "a"), c.want) << c.to.x << "," << c.to.y;
  }
}

TEST_F(BlockEditorTest, AResizableButFixedBlockPressedInsideDoesNotChange) {
  SetUpBoard(0, kBlockSetting);
  BlockSpec spec = Spec("s", 10, 10, 10, 10);
  spec.movable = false;
  ASSERT_TRUE(set.Add(spec));
  const Block before = Front();
  EXPECT_TRUE(editor.Press(set, Point{120, 90}));  // the middle of 80-159 x 60-119
  EXPECT_TRUE(Front().resizing);
  EXPECT_EQ(Front().edgeMask, 0);
  EXPECT_FALSE(editor.Drag(set, Point{300, 300}));
  EXPECT_EQ(Front().x, before.x);
  EXPECT_EQ(Front().w, before.w);
  EXPECT_EQ(Front().left, before.left);
}

TEST_F(BlockEditorTest, MinimumSizeHoldsAgainstEitherEdge) {
  SetUpBoard(0, kBlockSetting);  // 100 x 100 cells of 8 x 6 pixels
  BlockSpec spec = Spec("s", 10, 10, 10, 10);
  spec.minW = 4;
  spec.minH = 3;
  ASSERT_TRUE(set.Add(spec));
  const Block& b = Front();
  DragFromTo({b.right - 1, b.top + 30}, {0, b.top + 30});
  EXPECT_EQ(set.PointOf("s", 2), 4);
  DragFromTo({Front().left + 1, Front().top + 30}, {799, Front().top + 30});
  EXPECT_EQ(set.PointOf("s", 2), 4);
  DragFromTo({Front().left + 30, Front().bottom - 1}, {Front().left + 30, 0});
  EXPECT_EQ(set.PointOf("s", 3), 3);
  // A block already at its minimum cannot shrink but can grow.
  DragFromTo({Front().right - 1, Front().top + 10}, {Front().right + 40, Front().top + 10});
  EXPECT_EQ(set.PointOf("s", 2), 9);
}

TEST_F(BlockEditorTest, RegionsOfInterestKeepTheirAspectByTheCorners) {
  SetUpBoard(0, kBlockRoi);
  ASSERT_TRUE(set.Add(Spec("roi", 0, 0, 32, 18, 16, 9)));
  // Bottom-right corner 20 cells right and 10 down: one more ratio step.
  DragFromTo({317, 177}, {517, 277});
  EXPECT_EQ(Front().bw, 48);
  EXPECT_EQ(Front().bh, 27);
  EXPECT_EQ(set.PointOf("roi", 2), 48);
  // A side edge changes nothing.
  DragFromTo({477, 100}, {700, 100});
  EXPECT_EQ(Front().bw, 48);
  EXPECT_EQ(Front().bh, 27);
  // Back up and left by the same corner: one step smaller.
  DragFromTo({477, 267}, {277, 167});
  EXPECT_EQ(Front().bw, 32);
  EXPECT_EQ(Front().bh, 18);
}

TEST_F(BlockEditorTest, AnOffRatioRegionSnapsToTheRatio) {
  SetUpBoard(0, kBlockRoi);
  ASSERT_TRUE(set.Add(Spec("roi", 0, 0, 30, 18, 16, 9)));
  DragFromTo({297, 177}, {347, 207});  // 5 right, 3 down: 35 x 21 reach 2 x 16:9 = 32 x 18
  EXPECT_EQ(Front().bw, 32);
  EXPECT_EQ(Front().bh, 18);
}

TEST_F(BlockEditorTest, MasksOnTheGenericBoardStayWithinAQuarterOfTheActiveCells) {
  SetUpBoard(0, kBlockMask);  // 80 x 60 active: at most 1200 cells
  ASSERT_TRUE(set.Add(Spec("m", 0, 0, 10, 10)));
  DragFromTo({97, 97}, {799, 599});
  EXPECT_LE(int64_t{Front().bw} * Front().bh, 1200);
  EXPECT_EQ(Front().bw, 80);
  EXPECT_EQ(Front().bh, 15);
  DragFromTo({Front().left + 2, 50}, {Front().left - 500, 50});
  EXPECT_LE(int64_t{Front().bw} * Front().bh, 1200);
}

TEST_F(BlockEditorTest, MasksOfThirtyTwoPixelBoardsShareAnAreaOfNinety) {
  for (int32_t profile : {4, 5, 6}) {
    SCOPED_TRACE(profile);
    set = BlockSet{};
    set.SetProfile(profile);
    set.SetKind(kBlockMask);
    set.SetPicture(Rect{0, 0, 800, 600});
    // A board of as many cells as data units, so cells and units agree.
    const int32_t dataW[] = {60, 60, 40};
    const int32_t dataH[] = {33, 24, 32};
    set.Recompute(dataW[profile - 4] * 32, dataH[profile - 4] * 32);
    ASSERT_EQ(set.Board().grid.boardCols, set.Board().grid.dataW);
    ASSERT_TRUE(set.Add(Spec("other", 30, 15, 5, 5)));
    ASSERT_TRUE(set.Add(Spec("m", 0, 0, 5, 5)));
    const int32_t cellW = 800 / dataW[profile - 4];
    const int32_t cellH = 600 / dataH[profile - 4];
    DragFromTo({Front().right - 1, Front().bottom - 1}, {799, 599});
    EXPECT_EQ(set.TotalDataArea(), 90);
    EXPECT_EQ(Front().w, 13);
    EXPECT_EQ(Front().h, 5);
    // At the limit a mask can still be made smaller.
    DragFromTo({Front().right - 1, Front().top + cellH}, {Front().right - 1 - (4 * cellW + cellW / 2), Front().top + cellH});
    EXPECT_EQ(Front().w, 9);
    EXPECT_EQ(set.TotalDataArea(), 70);
  }
}

// Drags count display columns whatever the rotation: 3 columns right, then
// the right edge 2 columns out, land where the rotation puts them on the
// sensor's data grid.
TEST_F(BlockEditorTest, DragsWorkInDisplayOrientationForEveryRotation) {
  const std::array<int32_t, 4> want[kRotationModes] = {
      {13, 20, 12, 5}, {13, 20, 12, 5}, {5, 20, 12, 5}, {5, 20, 12, 5}, {10, 23, 10, 7}, {10, 15, 10, 7},
  };
  for (int32_t rotation = 0; rotation < kRotationModes; ++rotation) {
    SCOPED_TRACE(rotation);
    set = BlockSet{};
    SetUpBoard(0, kBlockMask, rotation);  // 10 pixels a cell either way
    ASSERT_TRUE(set.Add(Spec("a", 10, 20, 10, 5)));
    const int32_t midX = (Front().left + Front().right) / 2;
    const int32_t midY = (Front().top + Front().bottom) / 2;
    DragFromTo({midX, midY}, {midX + 30, midY});
    DragFromTo({Front().right - 1, midY}, {Front().right + 19, midY});
    EXPECT_EQ(Read(set, "a"), want[rotation]);
  }
}

}  // namespace
}  // namespace velo
