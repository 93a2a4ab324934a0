/*
 * Keeps the zoom region as a Block on a private kUnits x kUnits board, so the overlay's block
 * editing serves for moving, resizing, edge hits and cursor kinds. Area hands out the data x, y,
 * w, h. SetOverview maps the block to pixels on the overview picture. Press, Drag and Release
 * drive the block's move or resize from overview points that Cell turns into board cells.
 */
#include "dialogs/ezoom_region.h"

#include <algorithm>

#include "overlay/block_edit.h"
#include "overlay/scale_span.h"

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

EZoomRegion::EZoomRegion() {
  // A board of its own: 1000 x 1000 cells, all active, one cell a data unit.
  BoardGrid& grid = board_.grid;
  grid.boardCols = grid.activeCols = grid.dataW = kUnits;
  grid.boardRows = grid.activeRows = grid.dataH = kUnits;
  board_.display = OrientBoardGrid(grid, 0, -1);
  block_.name = "EZOOM";
  block_.w = kUnits;
  block_.h = kUnits;
  block_.minW = kMinUnits;
  block_.minH = kMinUnits;
  block_.CopyToDisplay(board_);
  block_.DataToBoard(board_);
}

ZoomArea EZoomRegion::Area() const { return {!disabled_, block_.x, block_.y, block_.w, block_.h}; }

void EZoomRegion::SetZoomPercent(int32_t percent) {
  percent = std::clamp(percent, kMinPercent, kMaxPercent);
  // The size changes about the centre: at 200 % with kUnits at 1000, w is 500, and a full region
  // centred at 500 gets x = 250.
  const int32_t cx = block_.x + block_.w / 2;
  const int32_t cy = block_.y + block_.h / 2;
  block_.w = kUnits * 100 / percent;
  block_.h = kUnits * 100 / percent;
  block_.x = cx - block_.w / 2;
  block_.y = cy - block_.h / 2;
  Clamp();
}

void EZoomRegion::Clamp() {
  // The block is shifted back onto the grid, not resized: x 700 with w 500 becomes 500.
  if (block_.x < 0) {
    block_.x = 0;
  } else if (block_.x + block_.w > kUnits) {
    block_.x = kUnits - block_.w;
  }
  if (block_.y < 0) {
    block_.y = 0;
  } else if (block_.y + block_.h > kUnits) {
    block_.y = kUnits - block_.h;
  }
  // The display, board and view copies follow the new data, so ViewRect and the next press see the
  // new place.
  block_.CopyToDisplay(board_);
  block_.DataToBoard(board_);
  block_.BoardToView(board_, area_);
}

void EZoomRegion::SetOverview(const Rect& picture) {
  picture_ = picture;
  // BlockArea takes an inclusive right and bottom, hence the -1 on each.
  area_ = BlockArea{picture.left, picture.top, picture.right - 1, picture.bottom - 1};
  block_.BoardToView(board_, area_);
}

Rect EZoomRegion::ViewRect() const { return {block_.left, block_.top, block_.right, block_.bottom}; }

Point EZoomRegion::Cell(Point p) const {
  // The offset from the picture's top-left is scaled by kUnits over the picture's width and
  // height.
  return {ScaleSpan(p.x - picture_.left, picture_.Width(), kUnits),
          ScaleSpan(p.y - picture_.top, picture_.Height(), kUnits)};
}

void EZoomRegion::Press(Point p) {
  if (disabled_ || picture_.Width() <= 0 || picture_.Height() <= 0) return;
  // A press neither inside nor on an edge recentres the region on the pressed cell and starts no
  // drag.
  if (!BeginMove(block_, p) && !BeginResize(block_, p)) {
    const Point cell = Cell(p);
    block_.x = cell.x - block_.w / 2;
    block_.y = cell.y - block_.h / 2;
    Clamp();
  }
  origin_ = Cell(p);
}

void EZoomRegion::Drag(Point p) {
  if (disabled_ || !Dragging()) return;
  const Point cell = Cell(p);
  const EditContext ctx{board_, kBlockSetting, 0, 0};
  int32_t dx = 0;
  int32_t dy = 0;
  if (block_.moving) {
    dx = MoveCols(block_, ctx, cell.x - origin_.x);
    dy = MoveRows(block_, ctx, cell.y - origin_.y);
  } else {
    dx = ResizeCols(block_, ctx, cell.x - origin_.x);
    dy = ResizeRows(block_, ctx, cell.y - origin_.y);
  }
  block_.BoardToView(board_, area_);
  // origin_ advances only by what the edit applied, so motion held back at a limit is still
  // counted in the next Drag's delta.
  origin_.x += dx;
  origin_.y += dy;
}

void EZoomRegion::Release() { ClearDrag(block_); }

int32_t EZoomRegion::CursorAt(Point p) const {
  if (disabled_) return 0;
  int32_t mask = 0;
  if (EdgeHit(block_, p, &mask)) return CursorForEdges(mask);
  // Inside the block the kind is 3; off it, or while disabled, 0.
  return InInner(block_, p) ? 3 : 0;
}

// Horizontal: 0 gives 100 % and 300 gives 400 %. Vertical counts from the top: 0 gives 400 % and
// 300 gives 100 %.
int32_t EZoomRegion::SliderPercent(int32_t value, bool vertical) { return (vertical ? 300 - value : value) + 100; }

}  // namespace velo
