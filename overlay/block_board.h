#pragma once
// The board on which overlay blocks live: a coarse cell grid of the camera's
// own choosing, not screen pixels. A block is stored in data units (the M x N
// grid the page reads and writes), edited in board cells in display
// orientation (I' x J', of which K' x L' from O', P' cover the picture), and
// drawn in view pixels.
//
// ComputeBoardGrid is the (board profile, kind) table: pure, from the decoded
// picture's size. OrientBoardGrid turns a grid into display orientation for a
// rotation mode and a digital zoom.
//
// Threads: plain values and pure functions.

#include <cstdint>
#include <optional>

#include "overlay/scale_span.h"
#include "platform/ui/geometry.h"

namespace velo {

// The block kinds; the board has one kind at a time (the last one added).
enum BlockKind : int32_t { kBlockMask = 0, kBlockMotion = 1, kBlockRoi = 2, kBlockSetting = 3 };

// Rotation modes of the camera's picture: 0 normal, 1 flip (upside down),
// 2 mirror (left-right), 3 rotate (180 degrees), 4 counterclockwise (90),
// 5 clockwise (90).
inline constexpr int32_t kRotationModes = 6;

// The page's own grid for setting blocks (the BLOCK_BOARD_* keys, index 0-7
// in this order). A negative offsetX centres the active area.
struct BoardParams {
  int32_t gx = 100;
  int32_t gy = 100;
  int32_t sx = 100;
  int32_t sy = 100;
  int32_t offsetX = -1;
  int32_t offsetY = -1;
  int32_t dataGW = 100;
  int32_t dataGH = 100;
  // Index 0-7 stores one field; any other index is ignored.
  void Set(int index, int32_t value);
};

// One (profile, kind) grid in the sensor's orientation. Every size is at
// least 1 (a page's zero or negative grid would divide by zero further on).
struct BoardGrid {
  int32_t boardCols = 80;   // I
  int32_t boardRows = 60;   // J
  int32_t activeCols = 80;  // K
  int32_t activeRows = 60;  // L
  int32_t dataW = 80;       // M
  int32_t dataH = 60;       // N
  int32_t colOffset = 0;    // O
  int32_t rowOffset = 0;    // P
  int32_t halfX = 0;        // half-cell shifts, 0 or 1
  int32_t halfY = 0;
  int32_t rightInset = 0;   // view pixels left out of the drawing area
  int32_t bottomInset = 0;
  // The origin shift this row asks for; nothing leaves the current one.
  std::optional<platform::ui::Point> originShift;
  friend bool operator==(const BoardGrid&, const BoardGrid&) = default;
};

// The grid for a decoded picture of width x height (as decoded, that is in
// display orientation; rotations 4 and 5 swap it back to the sensor's for
// the rows that count cells from it), shown in a view of viewWidth x
// viewHeight pixels (the insets are view pixels).
BoardGrid ComputeBoardGrid(int32_t profile, int32_t kind, const BoardParams& params, int32_t rotation,
                           int32_t width, int32_t height, int32_t viewWidth, int32_t viewHeight);

// The grid in display orientation (the primed fields).
struct DisplayGrid {
  int32_t boardCols = 80;   // I'
  int32_t boardRows = 60;   // J'
  int32_t activeCols = 80;  // K'
  int32_t activeRows = 60;  // L'
  int32_t colOffset = 0;    // O'
  int32_t rowOffset = 0;    // P'
  int32_t halfX = 0;        // halfXR
  int32_t halfY = 0;        // halfYR
  friend bool operator==(const DisplayGrid&, const DisplayGrid&) = default;
};

// A zoom above 1 shrinks the active window about its centre; any other
// value (the default -1 included) leaves it.
DisplayGrid OrientBoardGrid(const BoardGrid& grid, int32_t rotation, double zoom);

// The area blocks are drawn in and edited over, in view pixels with right
// and bottom inclusive (the last pixel column and row that belong to it):
// the picture rectangle less the grid's right and bottom insets. A block
// covering the whole active board ends on the picture's last pixel, not one
// beyond it.
struct BlockArea {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = -1;
  int32_t bottom = -1;
  // Saturating: an area from a hostile picture rectangle cannot overflow.
  int32_t Width() const { return Span(left, right); }
  int32_t Height() const { return Span(top, bottom); }
  bool Empty() const { return Width() <= 0 || Height() <= 0; }
  friend bool operator==(const BlockArea&, const BlockArea&) = default;

 private:
  static int32_t Span(int32_t from, int32_t to) { return SaturateToInt32(int64_t{to} - from + 1); }
};
BlockArea BlockDrawingArea(const platform::ui::Rect& picture, const BoardGrid& grid);

}  // namespace velo
