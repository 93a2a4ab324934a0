#pragma once
// One overlay block (a motion window, privacy mask, region of interest or
// setting block) and its mappings between the three spaces it lives in:
// data units (stored without the origin shift), board cells in display
// orientation, and view pixels. Every mapping keeps the block non-empty: a
// board width or height of at least 1 cell, a view rectangle at least one
// pixel past its left and top edges.
//
// Threads: a plain value; its owner (BlockSet) is guarded by the video
// window's block lock.

#include <cstdint>
#include <string>
#include <string_view>

#include "overlay/block_board.h"

namespace velo {

// The board a block is mapped over: the grid in both orientations and the
// rotation that joins them.
struct BoardFrame {
  BoardGrid grid;
  DisplayGrid display;
  int32_t rotation = 0;
  friend bool operator==(const BoardFrame&, const BoardFrame&) = default;
};

// Resize edges held by a drag.
enum BlockEdge : int32_t { kEdgeTop = 1, kEdgeRight = 2, kEdgeBottom = 4, kEdgeLeft = 8 };

struct Block {
  // View rectangle, right and bottom inclusive.
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  // Data rectangle (M x N units), aspect ratio (reduced by the greatest
  // common divisor; 0:0 for none) and minimum size (0 for none).
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  int32_t aspW = 0;
  int32_t aspH = 0;
  int32_t minW = 0;
  int32_t minH = 0;
  // The same in display orientation.
  int32_t xr = 0;
  int32_t yr = 0;
  int32_t wr = 0;
  int32_t hr = 0;
  int32_t aspWR = 0;
  int32_t aspHR = 0;
  int32_t minWR = 0;
  int32_t minHR = 0;
  // Board rectangle in display orientation (I' x J' cells).
  int32_t col = 0;
  int32_t row = 0;
  int32_t bw = 0;
  int32_t bh = 0;

  std::string name;  // UTF-8, at most kMaxNameBytes
  std::string text;  // UTF-8, at most kMaxTextBytes
  bool movable = true;
  bool resizable = true;
  // A mouse drag in progress and the edges it holds.
  bool moving = false;
  bool resizing = false;
  int32_t edgeMask = 0;

  static constexpr size_t kMaxNameBytes = 256;
  static constexpr size_t kMaxTextBytes = 1024;

  bool HasText() const { return !text.empty(); }

  // Data rectangle to board cells (and the display-orientation copies).
  void DataToBoard(const BoardFrame& board);
  // Board cells back to the data rectangle (after every edit).
  void BoardToData(const BoardFrame& board);
  void BoardToView(const BoardFrame& board, const BlockArea& area);
  // The view rectangle to board cells and data.
  void ViewToBoard(const BoardFrame& board, const BlockArea& area);
  // Keeps the data rectangle on the M x N grid, at least one unit in size.
  void ClampToData(const BoardFrame& board);

  // The display-orientation copies (xr ... minHR) from the data rectangle.
  void CopyToDisplay(const BoardFrame& board);
  // The data rectangle from one given in display orientation (the inverse
  // of CopyToDisplay's rectangle); leaves the board rectangle as it was.
  void SetDisplayData(const BoardFrame& board, int32_t dx, int32_t dy, int32_t dw, int32_t dh);
};

// The reduced aspect ratio of w:h (0:0 unless both are positive: a ratio
// with a zero side cannot be kept).
void ReduceAspect(int32_t w, int32_t h, int32_t* outW, int32_t* outH);

// At most maxBytes of UTF-8 text, cut before a character, never inside one.
std::string TruncateUtf8(std::string_view text, size_t maxBytes);

// The board cell under a view point, as a drag counts it (from the area's
// left and top edges, half-cell shifts included).
platform::ui::Point PointToBoardCell(const BoardFrame& board, const BlockArea& area, platform::ui::Point point);

}  // namespace velo
