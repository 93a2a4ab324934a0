#pragma once
// The block operations of a mouse edit: hit tests against a block's view
// rectangle, and moves and resizes counted in board cells that keep the
// block on the board, above its minimum size and inside the mask area
// limits of the boards that have them. Each move or resize answers the
// change it applied, so the drag origin can follow the block rather than the
// pointer when a limit stopped it.
//
// Threads: pure functions over one block; the caller holds the block lock.

#include <cstdint>

#include "overlay/block.h"
#include "overlay/block_board.h"
#include "platform/ui/geometry.h"

namespace velo {

// What a resize needs to know beyond the block itself.
struct EditContext {
  const BoardFrame& board;
  int32_t kind = kBlockMask;
  int32_t profile = 0;
  // The data area (w x h) of every other block of the set together.
  int64_t otherArea = 0;
};

inline constexpr int32_t kEditHitBand = 8;

bool InInner(const Block& block, platform::ui::Point p);
bool IsOutside(const Block& block, platform::ui::Point p);
// The edges (kEdge* bits) a point on the border band holds; false when the
// block is not resizable, or the point is inside the inner part or outside.
bool EdgeHit(const Block& block, platform::ui::Point p, int32_t* mask);
bool BeginMove(Block& block, platform::ui::Point p);
bool BeginResize(Block& block, platform::ui::Point p);
void ClearDrag(Block& block);

// Moves by d cells, anywhere inside the whole board; answers the applied d.
int32_t MoveCols(Block& block, const EditContext& ctx, int32_t d);
int32_t MoveRows(Block& block, const EditContext& ctx, int32_t d);
// Moves the held left or right (top or bottom) edge by d cells.
int32_t ResizeCols(Block& block, const EditContext& ctx, int32_t d);
int32_t ResizeRows(Block& block, const EditContext& ctx, int32_t d);
// A corner drag that keeps the block's aspect ratio; answers the applied
// (columns, rows).
platform::ui::Point ResizeToAspect(Block& block, const EditContext& ctx, int32_t dx, int32_t dy);

// The cursor code for an edge mask: 5 N-S, 7 W-E, 4 NE-SW, 6 NW-SE, else 0.
int32_t CursorForEdges(int32_t mask);

}  // namespace velo
