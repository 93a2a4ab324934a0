#pragma once
// The overlay blocks of one video window and the board they live on: what
// the page adds, removes, reads back and labels, and what the window draws
// and the mouse edits. The list's front is the selected block: new blocks go
// to the front, a block picked with the mouse moves there, drawing runs from
// the back so the front is drawn last, and index reads count from the front.
//
// Page coordinates include the origin shift (the camera's board offset);
// stored ones do not. Coordinates are clamped to the board, never rejected:
// no block leaves the picture or ends up with a size below one unit.
//
// Threads: none of its own and no lock: the video window's block lock
// guards every call (the page's methods and the mouse on the UI thread, the
// recomputation and the copy for drawing on the render thread).

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "overlay/block.h"
#include "overlay/block_board.h"
#include "platform/ui/geometry.h"

namespace velo {

// A block as the page adds it. Motion windows come as corners and are
// turned into a size by the caller (w = right - left + 1).
struct BlockSpec {
  std::string name;
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  int32_t aspW = 0;
  int32_t aspH = 0;
  int32_t minW = 0;
  int32_t minH = 0;
  bool movable = true;
  bool resizable = true;
};

class BlockSet {
 public:
  // A page that adds blocks in a loop must not grow the list without end;
  // an add beyond this is dropped.
  static constexpr size_t kMaxBlocks = 1024;
  static constexpr int32_t kMaxProfile = 31;

  BlockSet();

  // The board: kind 0-3 and profile 0-31 (other values are ignored; neither
  // recomputes the board), the page's setting-block grid, the digital zoom
  // and the rotation mode 0-5 (taking effect at the next recomputation).
  int32_t Kind() const { return kind_; }
  void SetKind(int32_t kind);
  int32_t Profile() const { return profile_; }
  void SetProfile(int32_t profile);
  void SetBoardParam(int index, int32_t value);
  void SetZoom(double factor);
  int32_t Rotation() const { return rotation_; }
  void SetRotation(int32_t mode);
  // Moves every stored block by (old - new), so that what the page reads
  // back stays the same, and keeps the new shift for later adds and reads.
  // A block the move would push off the grid is clamped onto it.
  platform::ui::Point OriginShift() const { return shift_; }
  void SetOriginShift(int32_t sx, int32_t sy);

  // The picture rectangle the blocks are drawn over, in view pixels. A
  // different rectangle (a resized window, another display mode) makes the
  // next Recompute run even for the same picture size, so the blocks follow
  // the picture.
  void SetPicture(const platform::ui::Rect& picture);
  // Recomputes the board for a decoded picture of width x height and
  // re-lays out every block, when that size (or the picture rectangle)
  // differs from the last computation's; true when it ran.
  bool Recompute(int32_t width, int32_t height);
  // The next Recompute runs even for the same picture (a new kind, profile,
  // rotation, zoom or page grid).
  void MarkStale() { stale_ = true; }
  const BoardFrame& Board() const { return board_; }
  BlockArea Area() const { return area_; }

  // The page's operations. Add answers false when the list is full. Before
  // the first Recompute the board is the current profile and kind's over no
  // picture (its data grid is already the page's) and the area is the
  // picture rectangle's; the first picture lays the blocks out again.
  bool Add(const BlockSpec& spec);
  // A motion window given in view pixels (board profile 0).
  bool AddMotionInView(int32_t left, int32_t top, int32_t right, int32_t bottom);
  // The first block with that name, in list order, of whatever kind.
  bool RemoveNamed(std::string_view name);
  bool RemoveFront();
  // which 0-3; -1 when the block does not exist or `which` is out of range.
  int32_t PointOf(std::string_view name, int32_t which) const;
  int32_t PointAt(int32_t index, int32_t which) const;
  // The first block with that name gets the text; false when there is none.
  bool SetText(std::string_view name, std::string_view text);
  void RelayoutAll();

  // Drawing and the mouse.
  bool Empty() const { return blocks_.empty(); }
  size_t Size() const { return blocks_.size(); }
  std::list<Block>& Blocks() { return blocks_; }
  const std::list<Block>& Blocks() const { return blocks_; }
  // The sum of w x h over all blocks (the mask area limit of some boards).
  int64_t TotalDataArea() const;

 private:
  const Block* Find(std::string_view name) const;
  int32_t PointOfBlock(const Block& block, int32_t which) const;
  void Insert(Block block);
  // Stores a new origin shift, moving the stored blocks by (old - new).
  void ShiftBlocks(platform::ui::Point shift);
  // The board for a picture of width x height, then every block laid out.
  void ComputeBoard(int32_t width, int32_t height);

  std::list<Block> blocks_;
  BoardParams params_;
  BoardFrame board_;
  int32_t kind_ = kBlockMask;
  int32_t profile_ = 0;
  int32_t rotation_ = 0;
  double zoom_ = -1.0;
  platform::ui::Point shift_;
  platform::ui::Rect picture_;
  BlockArea area_;
  int32_t lastWidth_ = 0;
  int32_t lastHeight_ = 0;
  bool stale_ = false;
  bool computed_ = false;  // a picture has been seen
};

}  // namespace velo
