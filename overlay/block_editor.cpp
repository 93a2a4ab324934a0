/*
 * Turns left-button events into block edits. Press picks a block and records the pointer's board
 * cell as the drag origin. Drag turns each later cell into a delta for the move or resize
 * functions. Release ends the drag. Only the front block is dragged, so Press splices the picked
 * one there.
 */
#include "overlay/block_editor.h"

#include "overlay/block_edit.h"
#include "overlay/scale_span.h"

namespace velo {

bool BlockEditor::Press(BlockSet& set, platform::ui::Point point) {
  auto& blocks = set.Blocks();
  bool picked = false;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    // BeginMove is tried first, so a point that both calls accept starts a move.
    if (BeginMove(*it, point) || BeginResize(*it, point)) {
      blocks.splice(blocks.begin(), blocks, it);
      picked = true;
      break;
    }
  }
  const platform::ui::Point cell = PointToBoardCell(set.Board(), set.Area(), point);
  lastCol_ = cell.x;
  lastRow_ = cell.y;
  return picked;
}

bool BlockEditor::Drag(BlockSet& set, platform::ui::Point point) {
  if (set.Empty()) return false;
  Block& block = set.Blocks().front();
  if (!block.moving && !block.resizing) return false;
  const platform::ui::Point cell = PointToBoardCell(set.Board(), set.Area(), point);
  int32_t dx = SaturateToInt32(int64_t{cell.x} - lastCol_);
  int32_t dy = SaturateToInt32(int64_t{cell.y} - lastRow_);
  // otherArea leaves out this block's own w x h, taken before this step's change.
  const EditContext ctx{set.Board(), set.Kind(), set.Profile(),
                        set.TotalDataArea() - int64_t{block.w} * block.h};
  if (block.moving) {
    dx = MoveCols(block, ctx, dx);
    dy = MoveRows(block, ctx, dy);
  } else if (set.Kind() == kBlockRoi) {
    const platform::ui::Point applied = ResizeToAspect(block, ctx, dx, dy);
    dx = applied.x;
    dy = applied.y;
  } else {
    dx = ResizeCols(block, ctx, dx);
    dy = ResizeRows(block, ctx, dy);
  }
  // The edits change board cells only, and the view rectangle used for hit tests is rebuilt here.
  block.BoardToView(set.Board(), set.Area());
  // The origin follows what was applied, so a block stopped by a limit and
  // the pointer stay in step.
  lastCol_ = SaturateToInt32(int64_t{lastCol_} + dx);
  lastRow_ = SaturateToInt32(int64_t{lastRow_} + dy);
  return dx != 0 || dy != 0;
}

void BlockEditor::Release(BlockSet& set) {
  if (!set.Empty()) ClearDrag(set.Blocks().front());
}

int32_t BlockEditor::CursorCode(const BlockSet& set, platform::ui::Point point, bool leftHeld) {
  if (set.Empty()) return 0;
  const Block& front = set.Blocks().front();
  if (front.moving && leftHeld) return 0;
  if (front.resizing && leftHeld) return CursorForEdges(front.edgeMask);
  int32_t mask = 0;
  EdgeHit(front, point, &mask);
  return CursorForEdges(mask);
}

}  // namespace velo
