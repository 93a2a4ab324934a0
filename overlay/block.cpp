/*
 * Moves a block between four coordinate systems: data units on a dataW by dataH grid, a rotated
 * display copy of those units, board cells and view pixels. Rotations 1 to 3 reverse rows, columns
 * or both, and 4 and 5 swap the axes. DataToBoard and BoardToView go outward. ViewToBoard comes
 * back and ends in BoardToData, which clamps the data rectangle and refreshes its display copy.
 * Sums are taken in 64 bits and saturated to 32.
 */
#include "overlay/block.h"

#include <algorithm>
#include <numeric>
#include <utility>

#include "overlay/scale_span.h"

namespace velo {

namespace {

// Rotations 2 and 3 reverse the column order and 1 and 3 the row order. Rotations 4 and 5 reverse
// neither here but swap the axes (Turned).
bool Reversed(int32_t rotation, bool columns) {
  return columns ? (rotation == 2 || rotation == 3) : (rotation == 1 || rotation == 3);
}
bool Turned(int32_t rotation) { return rotation == 4 || rotation == 5; }

// Keeps one span of the data rectangle on a grid of `limit` units, at least
// one unit long. Taken in 64 bits: a page may pass any 32-bit numbers.
void ClampSpan(int32_t& pos, int32_t& len, int32_t limit) {
  // With limit 10, pos -3 and len 5 become 0 and 2, while pos 12 and len 4 become 9 and 1, the
  // last unit.
  int64_t p = pos;
  int64_t l = len;
  if (p < 0) {
    l += p;
    p = 0;
  }
  if (p >= limit) {
    l += limit - p;
    p = limit - 1;
  }
  l = std::max<int64_t>(l, 1);
  if (p + l > limit) l = limit - p;
  pos = static_cast<int32_t>(p);
  len = static_cast<int32_t>(l);
}

// The view pixel where a cell count from the active area's first column
// (or row) falls.
int32_t ViewEdge(int32_t areaStart, int64_t cells, int32_t active, int32_t span) {
  return SaturateToInt32(int64_t{areaStart} + ScaleSpan(SaturateToInt32(cells), active, span));
}

// Maps one axis of the view rectangle over the area: first edge, last edge
// (inclusive), with the half-cell shift.
void AxisToView(int32_t areaStart, int32_t span, int32_t cell, int32_t size, int32_t offset, int32_t active,
                bool half, int32_t& first, int32_t& last) {
  // Both edges scale whole cell counts, and last stops one pixel before the next cell's first
  // pixel, so touching blocks neither overlap nor leave a gap.
  first = ViewEdge(areaStart, int64_t{cell} - offset, active, span);
  last = SaturateToInt32(int64_t{ViewEdge(areaStart, int64_t{cell} - offset + size, active, span)} - 1);
  // A half layout moves the whole rectangle back by half a cell's pixels, so with cells 50 pixels
  // wide it moves by 25.
  if (half) {
    const int32_t shift = ScaleSpan(1, active, span) / 2;
    first = SaturateToInt32(int64_t{first} - shift);
    last = SaturateToInt32(int64_t{last} - shift);
  }
  if (last <= first) last = SaturateToInt32(int64_t{first} + 1);
}

void AxisToBoard(int32_t areaStart, int32_t span, int32_t first, int32_t last, int32_t offset, int32_t active,
                 bool half, int32_t& cell, int32_t& size) {
  // Undoes AxisToView: `to` becomes exclusive again, and the half-cell shift is added back before
  // pixels are scaled to cells and the offset is restored.
  int64_t from = int64_t{first} - areaStart;
  int64_t to = int64_t{last} - areaStart + 1;
  if (half) {
    const int32_t e = ScaleSpan(1, active, span);
    from += e / 2;
    to += e / 2;
  }
  cell = SaturateToInt32(int64_t{ScaleSpan(SaturateToInt32(from), span, active)} + offset);
  size = SaturateToInt32(int64_t{ScaleSpan(SaturateToInt32(to), span, active)} + offset - cell);
}

int32_t PointToCell(int64_t offset, int32_t span, int32_t active, bool half) {
  // In a half layout, the first half cell of pixels is cell 0, so with 50-pixel cells an offset of
  // 10 gives 0. Every later point drops that half and counts one cell more.
  if (!half) return ScaleSpan(SaturateToInt32(offset), span, active);
  const int32_t hc = ScaleSpan(1, active, span) / 2;
  if (offset < hc) return 0;
  return SaturateToInt32(int64_t{ScaleSpan(SaturateToInt32(offset - hc), span, active)} + 1);
}

}  // namespace

void Block::CopyToDisplay(const BoardFrame& board) {
  const int32_t m = board.grid.dataW;
  const int32_t n = board.grid.dataH;
  const int32_t r = board.rotation;
  xr = x;
  yr = y;
  wr = w;
  hr = h;
  aspWR = aspW;
  aspHR = aspH;
  minWR = minW;
  minHR = minH;
  if (Reversed(r, true)) xr = SaturateToInt32(int64_t{m} - x - w);
  if (Reversed(r, false)) yr = SaturateToInt32(int64_t{n} - y - h);
  // With m 10 and n 6, block 2,1 of size 3 by 2 shows as 1,5 of size 2 by 3 under rotation 4, and
  // as 3,2 of size 2 by 3 under rotation 5.
  if (Turned(r)) {
    wr = h;
    hr = w;
    std::swap(aspWR, aspHR);
    std::swap(minWR, minHR);
    if (r == 5) {
      xr = SaturateToInt32(int64_t{n} - y - h);
      yr = x;
    } else {
      xr = y;
      yr = SaturateToInt32(int64_t{m} - x - w);
    }
  }
}

void Block::SetDisplayData(const BoardFrame& board, int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
  const int32_t m = board.grid.dataW;
  const int32_t n = board.grid.dataH;
  const int32_t r = board.rotation;
  // Inverse of CopyToDisplay for x, y, w and h only, so display 1,5 of size 2 by 3 under rotation
  // 4 with m 10 returns to 2,1 of size 3 by 2. Nothing is clamped here.
  if (r == 4) {
    y = dx;
    h = dw;
    w = dh;
    x = SaturateToInt32(int64_t{m} - dy - dh);
  } else if (r == 5) {
    h = dw;
    y = SaturateToInt32(int64_t{n} - dx - dw);
    x = dy;
    w = dh;
  } else {
    w = dw;
    h = dh;
    x = Reversed(r, true) ? SaturateToInt32(int64_t{m} - dx - dw) : dx;
    y = Reversed(r, false) ? SaturateToInt32(int64_t{n} - dy - dh) : dy;
  }
}

void Block::DataToBoard(const BoardFrame& board) {
  const BoardGrid& g = board.grid;
  const DisplayGrid& d = board.display;
  const int32_t r = board.rotation;
  CopyToDisplay(board);
  col = ScaleSpan(x, g.dataW, g.boardCols);
  // The width is the scaled end minus the scaled start, so blocks that touch in data also touch on
  // the board.
  bw = SaturateToInt32(int64_t{ScaleSpan(SaturateToInt32(int64_t{x} + w), g.dataW, g.boardCols)} - col);
  row = ScaleSpan(y, g.dataH, g.boardRows);
  bh = SaturateToInt32(int64_t{ScaleSpan(SaturateToInt32(int64_t{y} + h), g.dataH, g.boardRows)} - row);
  // Reversing and turning count against the display grid's board size.
  if (Reversed(r, true)) col = SaturateToInt32(int64_t{d.boardCols} - col - bw);
  if (Reversed(r, false)) row = SaturateToInt32(int64_t{d.boardRows} - row - bh);
  if (Turned(r)) {
    std::swap(bw, bh);
    const int32_t oldCol = col;
    const int32_t oldRow = row;
    if (r == 5) {
      col = SaturateToInt32(int64_t{d.boardCols} - bw - oldRow);
      row = oldCol;
    } else {
      col = oldRow;
      row = SaturateToInt32(int64_t{d.boardRows} - bh - oldCol);
    }
  }
  // A block smaller than a cell still covers one.
  bw = std::max(bw, 1);
  bh = std::max(bh, 1);
}

void Block::BoardToData(const BoardFrame& board) {
  const BoardGrid& g = board.grid;
  const DisplayGrid& d = board.display;
  const int32_t r = board.rotation;
  int32_t uc = col, ur = row, uw = bw, uh = bh;
  // Undoes DataToBoard's turn using the board grid's columns or rows where DataToBoard used the
  // display grid's rows or columns, so these must agree.
  if (r == 4) {
    uc = SaturateToInt32(int64_t{g.boardCols} - bh - row);
    ur = col;
    uw = bh;
    uh = bw;
  } else if (r == 5) {
    uc = row;
    ur = SaturateToInt32(int64_t{g.boardRows} - bw - col);
    uw = bh;
    uh = bw;
  } else {
    if (Reversed(r, true)) uc = SaturateToInt32(int64_t{d.boardCols} - uc - uw);
    if (Reversed(r, false)) ur = SaturateToInt32(int64_t{d.boardRows} - ur - uh);
  }
  x = ScaleSpan(uc, g.boardCols, g.dataW);
  w = SaturateToInt32(int64_t{ScaleSpan(SaturateToInt32(int64_t{uc} + uw), g.boardCols, g.dataW)} - x);
  y = ScaleSpan(ur, g.boardRows, g.dataH);
  h = SaturateToInt32(int64_t{ScaleSpan(SaturateToInt32(int64_t{ur} + uh), g.boardRows, g.dataH)} - y);
  // A board finer than its data grid can map a cell to no data unit at all;
  // the block keeps at least one, inside the grid.
  ClampToData(board);
  CopyToDisplay(board);
}

void Block::BoardToView(const BoardFrame& board, const BlockArea& area) {
  const DisplayGrid& d = board.display;
  AxisToView(area.left, area.Width(), col, bw, d.colOffset, d.activeCols, d.halfX != 0, left, right);
  AxisToView(area.top, area.Height(), row, bh, d.rowOffset, d.activeRows, d.halfY != 0, top, bottom);
}

void Block::ViewToBoard(const BoardFrame& board, const BlockArea& area) {
  const DisplayGrid& d = board.display;
  AxisToBoard(area.left, area.Width(), left, right, d.colOffset, d.activeCols, d.halfX != 0, col, bw);
  // Only the data rectangle is clamped, while col, row, bw and bh keep what the pixels gave.
  AxisToBoard(area.top, area.Height(), top, bottom, d.rowOffset, d.activeRows, d.halfY != 0, row, bh);
  BoardToData(board);
}

void Block::ClampToData(const BoardFrame& board) {
  ClampSpan(x, w, board.grid.dataW);
  ClampSpan(y, h, board.grid.dataH);
}

void ReduceAspect(int32_t w, int32_t h, int32_t* outW, int32_t* outH) {
  if (w <= 0 || h <= 0) {
    *outW = 0;
    *outH = 0;
    return;
  }
  // For example, 1920 by 1080 has divisor 120 and reduces to 16:9.
  const int32_t divisor = std::gcd(w, h);
  *outW = w / divisor;
  *outH = h / divisor;
}

std::string TruncateUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t end = maxBytes;
  // Back off continuation bytes (10xxxxxx) so no character is cut in two.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// Cells count from the active area's first cell, and unlike ViewToBoard no column or row offset is
// added.
platform::ui::Point PointToBoardCell(const BoardFrame& board, const BlockArea& area, platform::ui::Point point) {
  const DisplayGrid& d = board.display;
  return {PointToCell(int64_t{point.x} - area.left, area.Width(), d.activeCols, d.halfX != 0),
          PointToCell(int64_t{point.y} - area.top, area.Height(), d.activeRows, d.halfY != 0)};
}

}  // namespace velo
