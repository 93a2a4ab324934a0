#pragma once
// Editing blocks with the left mouse button: a press inside a block selects
// it (brings it to the front) and moves it, a press on its 8-pixel border
// band resizes it by that edge or corner, a release ends the drag. Movement
// is counted in whole board cells, so a block always snaps to the camera's
// grid; a resize keeps each block's minimum size, a region of interest's
// aspect ratio (corner drags only) and the mask area limits of the boards
// that have them. The page is not told; it reads the result back.
//
// Cursor codes (the video window's cursor selector kinds): 0 arrow,
// 4 NE-SW, 5 N-S, 6 NW-SE, 7 W-E.
//
// Threads: none of its own; calls run under the video window's block lock
// with the set they edit.

#include <cstdint>

#include "overlay/block_edit.h"
#include "overlay/block_set.h"
#include "platform/ui/geometry.h"

namespace velo {

class BlockEditor {
 public:
  static constexpr int32_t kHitBand = kEditHitBand;

  // A left press at a view point: picks the first block from the front that
  // can be moved or resized there and brings it to the front; sets the drag
  // origin either way. True when a block was picked.
  bool Press(BlockSet& set, platform::ui::Point point);
  // A move with the left button held: drags the front block when it is
  // moving or resizing. True when the block changed.
  bool Drag(BlockSet& set, platform::ui::Point point);
  // The left button's release: the front block's drag ends.
  void Release(BlockSet& set);
  // The cursor for the pointer at a point: the front block's drag or edge.
  static int32_t CursorCode(const BlockSet& set, platform::ui::Point point, bool leftHeld);

 private:
  int32_t lastCol_ = 0;
  int32_t lastRow_ = 0;
};

}  // namespace velo
