/*
 * Edits overlay blocks by mouse drag. Hit tests in view pixels choose between a move and the edges
 * to resize. Moves and resizes then run in board cells in display orientation, one axis at a time,
 * and each edit maps the block back to data with BoardToData. The Axis helper lets one routine
 * serve both columns and rows. Resizes are bounded by the board, a one-cell minimum, the block's
 * minimum data size and per-kind area limits taken from the EditContext, and ResizeToAspect tries
 * a drag on copies before applying it. A drag starts with BeginMove or BeginResize, which set the
 * flags and edge mask the resize reads, and ends with ClearDrag.
 */
#include "overlay/block_edit.h"

#include <algorithm>
#include <cstdlib>

#include "overlay/scale_span.h"

namespace velo {

namespace {

// The limit on the data areas of all masks together on the boards that
// count masks in 32-pixel cells.
constexpr int64_t kMaskAreaLimit = 90;

// Profiles 4 to 6 are the mask rows counted in 32-pixel cells in the board table; their masks
// together share kMaskAreaLimit data units.
bool HasMaskAreaLimit(const EditContext& ctx) {
  return ctx.kind == kBlockMask && ctx.profile >= 4 && ctx.profile <= 6;
}
// For profile 0 masks, each mask may cover at most a quarter of the active board cells.
bool HasQuarterLimit(const EditContext& ctx) { return ctx.kind == kBlockMask && ctx.profile == 0; }

// One axis of a block in display orientation: columns (widths) or rows
// (heights). Resizing is the same along both, with the top edge in place of
// the left and the bottom in place of the right.
struct Axis {
  bool vertical;
  int32_t& Pos(Block& b) const { return vertical ? b.row : b.col; }
  int32_t& Len(Block& b) const { return vertical ? b.bh : b.bw; }
  int32_t Cross(const Block& b) const { return vertical ? b.bw : b.bh; }
  int32_t DataLen(const Block& b) const { return vertical ? b.hr : b.wr; }
  int32_t CrossDataLen(const Block& b) const { return vertical ? b.wr : b.hr; }
  int32_t MinLen(const Block& b) const { return vertical ? b.minHR : b.minWR; }
  int32_t BoardLen(const EditContext& ctx) const {
    return vertical ? ctx.board.display.boardRows : ctx.board.display.boardCols;
  }
  int32_t LowEdge() const { return vertical ? kEdgeTop : kEdgeLeft; }
  int32_t HighEdge() const { return vertical ? kEdgeBottom : kEdgeRight; }
};

// The board length of the block resized (on a copy) to a data length along
// the axis, with its far (high) or near (low) edge kept.
int32_t BoardLenAt(const Block& b, const EditContext& ctx, Axis axis, int64_t dataLen, bool keepHigh) {
  // Limits are given in data units, but edits move in board cells, so the board length comes from
  // mapping a trial copy through SetDisplayData and DataToBoard. Keeping the high edge shifts the
  // position by the change in length, so the far edge stays put.
  Block copy = b;
  int64_t dx = b.xr, dy = b.yr, dw = b.wr, dh = b.hr;
  int64_t& pos = axis.vertical ? dy : dx;
  int64_t& len = axis.vertical ? dh : dw;
  if (keepHigh) pos += len - dataLen;
  len = dataLen;
  copy.SetDisplayData(ctx.board, SaturateToInt32(dx), SaturateToInt32(dy), SaturateToInt32(dw), SaturateToInt32(dh));
  copy.DataToBoard(ctx.board);
  return axis.Len(copy);
}

// The block (a copy) with its low edge moved by `cells`, mapped back to data.
Block AfterLowEdge(const Block& b, const EditContext& ctx, Axis axis, int32_t cells) {
  Block copy = b;
  axis.Pos(copy) += cells;
  axis.Len(copy) -= cells;
  copy.BoardToData(ctx.board);
  return copy;
}

int64_t QuarterOfActive(const EditContext& ctx) {
  return int64_t{ctx.board.display.activeCols} * ctx.board.display.activeRows / 4;
}

// A positive d moves the low edge inward and shrinks the block, and the return value is the number
// of cells actually applied. The first clamp keeps the edge at or past 0 and leaves at least one
// cell: with pos 3 and len 5, a d of 9 becomes 4.
int64_t ResizeLowEdge(Block& b, const EditContext& ctx, Axis axis, int64_t d) {
  const int32_t pos = axis.Pos(b);
  const int32_t len = axis.Len(b);
  if (pos + d < 0) {
    d = -pos;
  } else if (d >= len) {
    d = len - 1;
  }
  const int32_t minLen = axis.MinLen(b);
  if (minLen > 0 && d > 0) {
    if (minLen < axis.DataLen(b)) {
      // Board lengths round, so the limit is checked again in data units and cut by one cell if it
      // would leave the block under its minimum.
      int64_t limit = len - int64_t{BoardLenAt(b, ctx, axis, minLen, true)};
      if (limit > 0 && axis.DataLen(AfterLowEdge(b, ctx, axis, SaturateToInt32(limit))) < minLen) --limit;
      d = std::min(d, std::max<int64_t>(limit, 0));
    } else {
      d = 0;
    }
  }
  if (HasQuarterLimit(ctx)) {
    const int64_t quarter = QuarterOfActive(ctx);
    const int64_t cross = std::max(axis.Cross(b), 1);
    // Example: an active board of 40 x 30 gives a quarter of 300 cells. With 10 cross cells, len
    // 20 and d -15 would give 350 cells, so d becomes 20 - 30 = -10.
    if ((len - d) * cross > quarter) d = len - quarter / cross;
  } else if (HasMaskAreaLimit(ctx) && d < 0) {
    // Only growth is limited: a set of masks already over the limit (the
    // page may add them so) can always be made smaller.
    const int64_t own = int64_t{b.w} * b.h;
    // allowed is what the other masks leave. For example, an otherArea of 60 leaves 30 units, and
    // with a cross data length of 5 the block may reach 6 units along this axis.
    const int64_t allowed = kMaskAreaLimit - ctx.otherArea;
    if (own + ctx.otherArea < kMaskAreaLimit) {
      const int64_t maxLen = allowed / std::max(axis.CrossDataLen(b), 1);
      int64_t limit = len - int64_t{BoardLenAt(b, ctx, axis, maxLen, true)};
      if (limit < 0) {
        const Block after = AfterLowEdge(b, ctx, axis, SaturateToInt32(limit));
        // limit is negative here because the block is growing; one cell less is taken when
        // rounding would carry the data area past what is allowed.
        if (int64_t{after.w} * after.h > allowed) ++limit;
      }
      d = std::max(d, std::min<int64_t>(limit, 0));
    } else {
      d = 0;
    }
  }
  // Whatever the limits asked, the edge stays on the board and the block
  // keeps one cell.
  d = std::min<int64_t>(std::max<int64_t>(d, -int64_t{pos}), len - 1);
  axis.Pos(b) = SaturateToInt32(pos + d);
  axis.Len(b) = SaturateToInt32(len - d);
  return d;
}

// A positive d moves the high edge outward and grows the block. The clamps mirror ResizeLowEdge,
// with the board's far side as the bound.
int64_t ResizeHighEdge(Block& b, const EditContext& ctx, Axis axis, int64_t d) {
  const int32_t pos = axis.Pos(b);
  const int32_t len = axis.Len(b);
  const int64_t boardLen = axis.BoardLen(ctx);
  if (pos + len + d > boardLen) {
    d = boardLen - len - pos;
  } else if (-d >= len) {
    d = 1 - len;
  }
  const int32_t minLen = axis.MinLen(b);
  if (minLen > 0 && d < 0) {
    if (minLen < axis.DataLen(b)) {
      d = std::max(d, std::min<int64_t>(int64_t{BoardLenAt(b, ctx, axis, minLen, false)} - len, 0));
    } else {
      d = 0;
    }
  }
  if (HasQuarterLimit(ctx)) {
    const int64_t quarter = QuarterOfActive(ctx);
    const int64_t cross = std::max(axis.Cross(b), 1);
    if ((d + len) * cross > quarter) d = quarter / cross - len;
  } else if (HasMaskAreaLimit(ctx) && d > 0) {
    const int64_t own = int64_t{b.w} * b.h;
    const int64_t allowed = kMaskAreaLimit - ctx.otherArea;
    if (own + ctx.otherArea < kMaskAreaLimit) {
      const int64_t maxLen = allowed / std::max(axis.CrossDataLen(b), 1);
      d = std::min(d, std::max<int64_t>(int64_t{BoardLenAt(b, ctx, axis, maxLen, false)} - len, 0));
    } else {
      d = 0;
    }
  }
  d = std::max<int64_t>(std::min<int64_t>(d, boardLen - len - pos), 1 - int64_t{len});
  axis.Len(b) = SaturateToInt32(len + d);
  return d;
}

// Only one edge per axis moves, and a held low edge wins over the high one. With neither edge held
// nothing changes and the block is not mapped back.
int32_t ResizeAxis(Block& b, const EditContext& ctx, Axis axis, int32_t d) {
  int64_t applied = 0;
  if ((b.edgeMask & axis.LowEdge()) != 0) {
    applied = ResizeLowEdge(b, ctx, axis, d);
  } else if ((b.edgeMask & axis.HighEdge()) != 0) {
    applied = ResizeHighEdge(b, ctx, axis, d);
  } else {
    return 0;
  }
  b.BoardToData(ctx.board);
  return SaturateToInt32(applied);
}

// A move keeps the length and clamps the position so the block stays on the board; a block longer
// than the board is held at position 0. The return value is the number of cells moved.
int32_t MoveAxis(Block& b, const EditContext& ctx, Axis axis, int32_t d) {
  const int64_t pos = axis.Pos(b);
  const int64_t len = axis.Len(b);
  const int64_t boardLen = axis.BoardLen(ctx);
  int64_t dd = d;
  if (pos + dd < 0) {
    dd = -pos;
  } else if (pos + len + dd > boardLen) {
    dd = std::max(boardLen - len - pos, -pos);
  }
  axis.Pos(b) = SaturateToInt32(pos + dd);
  b.BoardToData(ctx.board);
  return SaturateToInt32(dd);
}

constexpr Axis kCols{false};
constexpr Axis kRows{true};

bool IsCorner(int32_t mask) {
  return mask == (kEdgeRight | kEdgeBottom) || mask == (kEdgeTop | kEdgeLeft) || mask == (kEdgeTop | kEdgeRight) ||
         mask == (kEdgeBottom | kEdgeLeft);
}

// The resize a corner drag asks of each edge to reach a target size, as
// ResizeCols/ResizeRows count it (a low edge moves inward for positive d).
platform::ui::Point CornerDeltas(const Block& b, int32_t mask, int64_t targetW, int64_t targetH) {
  // Example: going from bw 10 to a target of 12 gives a grow of 2. For a top-left corner the left
  // edge must move outward, which ResizeCols counts as -2.
  const int64_t grow = targetW - b.bw;
  const int64_t growRows = targetH - b.bh;
  switch (mask) {
    case kEdgeRight | kEdgeBottom: return {SaturateToInt32(grow), SaturateToInt32(growRows)};
    case kEdgeTop | kEdgeLeft: return {SaturateToInt32(-grow), SaturateToInt32(-growRows)};
    case kEdgeTop | kEdgeRight: return {SaturateToInt32(grow), SaturateToInt32(-growRows)};
    case kEdgeBottom | kEdgeLeft: return {SaturateToInt32(-grow), SaturateToInt32(growRows)};
    default: return {0, 0};
  }
}

// Columns are resized before rows, and each step maps back to data, so the row step sees the
// updated block.
platform::ui::Point ApplyResize(Block& b, const EditContext& ctx, platform::ui::Point d) {
  const int32_t cols = ResizeCols(b, ctx, d.x);
  const int32_t rows = ResizeRows(b, ctx, d.y);
  return {cols, rows};
}

}  // namespace

bool InInner(const Block& b, platform::ui::Point p) {
  if (!b.movable) return false;
  // A resizable block gives up a band along each edge to the resize hit test, which makes the
  // inner area smaller. A block that is not movable has no inner area.
  const int64_t band = b.resizable ? kEditHitBand : 0;
  return int64_t{b.left} + band <= p.x && p.x <= int64_t{b.right} - band && int64_t{b.top} + band <= p.y &&
         p.y <= int64_t{b.bottom} - band;
}

bool IsOutside(const Block& b, platform::ui::Point p) {
  return p.x > b.right || p.x < b.left || p.y < b.top || p.y > b.bottom;
}

// Returns true for a point on the block but outside its inner area, with mask holding the edges
// whose band contains the point. When a block is thinner than two bands and the point lies in both
// opposite bands, the closer edge wins, and a tie goes to the bottom or right.
bool EdgeHit(const Block& b, platform::ui::Point p, int32_t* mask) {
  *mask = 0;
  if (!b.resizable || InInner(b, p) || IsOutside(b, p)) return false;
  const int64_t l = b.left, t = b.top, r = b.right, bottom = b.bottom;
  const bool nearTop = p.y < t + kEditHitBand;
  const bool nearBottom = p.y > bottom - kEditHitBand;
  if (nearTop && nearBottom) {
    *mask |= (p.y - t < bottom - p.y) ? kEdgeTop : kEdgeBottom;
  } else if (nearTop) {
    *mask |= kEdgeTop;
  } else if (nearBottom) {
    *mask |= kEdgeBottom;
  }
  const bool nearLeft = p.x < l + kEditHitBand;
  const bool nearRight = p.x > r - kEditHitBand;
  if (nearLeft && nearRight) {
    *mask |= (p.x - l < r - p.x) ? kEdgeLeft : kEdgeRight;
  } else if (nearLeft) {
    *mask |= kEdgeLeft;
  } else if (nearRight) {
    *mask |= kEdgeRight;
  }
  return true;
}

bool BeginMove(Block& b, platform::ui::Point p) {
  b.moving = b.movable && InInner(b, p);
  return b.moving;
}

bool BeginResize(Block& b, platform::ui::Point p) {
  int32_t mask = 0;
  // The mask is stored even on failure, where it is 0, so an edge set from an earlier drag is not
  // kept.
  b.resizing = b.resizable && EdgeHit(b, p, &mask);
  b.edgeMask = mask;
  return b.resizing;
}

void ClearDrag(Block& b) {
  b.moving = false;
  b.resizing = false;
  b.edgeMask = 0;
}

int32_t MoveCols(Block& b, const EditContext& ctx, int32_t d) { return MoveAxis(b, ctx, kCols, d); }
int32_t MoveRows(Block& b, const EditContext& ctx, int32_t d) { return MoveAxis(b, ctx, kRows, d); }
int32_t ResizeCols(Block& b, const EditContext& ctx, int32_t d) { return ResizeAxis(b, ctx, kCols, d); }
int32_t ResizeRows(Block& b, const EditContext& ctx, int32_t d) { return ResizeAxis(b, ctx, kRows, d); }

// With no ratio, the drag is returned unchanged and nothing is resized. Otherwise the drag is
// first applied to a probe copy to learn how far the limits let it reach.
platform::ui::Point ResizeToAspect(Block& b, const EditContext& ctx, int32_t dx, int32_t dy) {
  const int64_t aw = b.aspWR;
  const int64_t ah = b.aspHR;
  if (aw == 0 || ah == 0) return {dx, dy};
  if (dx == 0 && dy == 0) return {0, 0};
  const int32_t mask = b.edgeMask;
  Block probe = b;
  const platform::ui::Point reach = ApplyResize(probe, ctx, {dx, dy});
  const bool exact = static_cast<double>(aw) / static_cast<double>(ah) ==
                     static_cast<double>(b.bw) / static_cast<double>(std::max(b.bh, 1));
  if (!exact) {
    // Snap to the largest whole multiple of the ratio the drag reaches, by
    // the corner held; refused when even that is below one ratio step.
    const int64_t s = std::min((std::abs(int64_t{reach.x}) + b.bw) / aw, (std::abs(int64_t{reach.y}) + b.bh) / ah);
    if (!IsCorner(mask)) return {0, 0};
    const platform::ui::Point target = CornerDeltas(b, mask, aw * s, ah * s);
    Block trial = b;
    ApplyResize(trial, ctx, target);
    if (trial.bw < aw || trial.bh < ah) return {0, 0};
    return ApplyResize(b, ctx, target);
  }
  // Already on the ratio: grow or shrink by whole ratio steps along the
  // held corner's diagonal.
  const int64_t k = std::min(std::abs(reach.x / aw), std::abs(reach.y / ah));
  const int32_t stepW = SaturateToInt32(aw * k);
  const int32_t stepH = SaturateToInt32(ah * k);
  platform::ui::Point step{0, 0};
  if (mask == (kEdgeRight | kEdgeBottom) || mask == (kEdgeTop | kEdgeLeft)) {
    if (reach.x < 0 && reach.y < 0) step = {-stepW, -stepH};
    if (reach.x > 0 && reach.y > 0) step = {stepW, stepH};
  } else if (mask == (kEdgeTop | kEdgeRight) || mask == (kEdgeBottom | kEdgeLeft)) {
    if (reach.x > 0 && reach.y < 0) step = {stepW, -stepH};
    if (reach.x < 0 && reach.y > 0) step = {-stepW, stepH};
  }
  if (step.x == 0 && step.y == 0) return {0, 0};
  return ApplyResize(b, ctx, step);
}

// Opposite edges share a value, and so do opposite corners. Any other mask, such as no edges or
// three edges, gives 0.
int32_t CursorForEdges(int32_t mask) {
  switch (mask) {
    case kEdgeTop:
    case kEdgeBottom: return 5;
    case kEdgeRight:
    case kEdgeLeft: return 7;
    case kEdgeTop | kEdgeRight:
    case kEdgeBottom | kEdgeLeft: return 4;
    case kEdgeRight | kEdgeBottom:
    case kEdgeTop | kEdgeLeft: return 6;
    default: return 0;
  }
}

}  // namespace velo
