#include "overlay/block_set.h"

#include <algorithm>

#include "overlay/scale_span.h"

namespace velo {

namespace {

// The first block with that name, in list order (front first).
template <typename List>
auto FindNamed(List& blocks, std::string_view name) {
  return std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.name == name; });
}

}  // namespace

BlockSet::BlockSet() {
  board_.display = OrientBoardGrid(board_.grid, board_.rotation, zoom_);
  area_ = BlockDrawingArea(picture_, board_.grid);
}

void BlockSet::SetKind(int32_t kind) {
  if (kind >= kBlockMask && kind <= kBlockSetting) kind_ = kind;
}

void BlockSet::SetProfile(int32_t profile) {
  if (profile >= 0 && profile <= kMaxProfile) profile_ = profile;
}

void BlockSet::SetBoardParam(int index, int32_t value) { params_.Set(index, value); }

void BlockSet::SetZoom(double factor) { zoom_ = factor; }

void BlockSet::SetRotation(int32_t mode) {
  if (mode >= 0 && mode < kRotationModes) rotation_ = mode;
}

void BlockSet::ShiftBlocks(platform::ui::Point shift) {
  const int64_t dx = int64_t{shift_.x} - shift.x;
  const int64_t dy = int64_t{shift_.y} - shift.y;
  for (Block& b : blocks_) {
    b.x = SaturateToInt32(b.x + dx);
    b.y = SaturateToInt32(b.y + dy);
  }
  shift_ = shift;
}

void BlockSet::SetOriginShift(int32_t sx, int32_t sy) {
  if (sx == shift_.x && sy == shift_.y) return;
  ShiftBlocks({sx, sy});
  // A block the new shift pushes off the grid is kept on it.
  RelayoutAll();
}

void BlockSet::SetPicture(const platform::ui::Rect& picture) {
  if (picture == picture_) return;
  picture_ = picture;
  area_ = BlockDrawingArea(picture_, board_.grid);
  for (Block& b : blocks_) b.BoardToView(board_, area_);
  // The insets depend on the view's size: the board itself is computed
  // again at the next Recompute.
  stale_ = true;
}

bool BlockSet::Recompute(int32_t width, int32_t height) {
  if (computed_ && !stale_ && width == lastWidth_ && height == lastHeight_) return false;
  ComputeBoard(width, height);
  computed_ = true;
  stale_ = false;
  return true;
}

void BlockSet::ComputeBoard(int32_t width, int32_t height) {
  lastWidth_ = width;
  lastHeight_ = height;
  const BoardGrid grid = ComputeBoardGrid(profile_, kind_, params_, rotation_, width, height, picture_.Width(),
                                          picture_.Height());
  BoardFrame next;
  next.grid = grid;
  next.rotation = rotation_;
  next.display = OrientBoardGrid(grid, rotation_, zoom_);
  const BlockArea area = BlockDrawingArea(picture_, grid);
  const bool shifts = grid.originShift && !(*grid.originShift == shift_);
  // Blocks already lie on this very board (adds before the first picture
  // come here each time): laying them out again would change nothing.
  if (!shifts && next == board_ && area == area_) return;
  if (shifts) ShiftBlocks(*grid.originShift);
  board_ = next;
  area_ = area;
  RelayoutAll();
}

bool BlockSet::Add(const BlockSpec& spec) {
  if (blocks_.size() >= kMaxBlocks) return false;
  // Until a picture has been seen the board is the one for the current
  // profile and kind over no picture: its data grid is already the one the
  // page counts in, and the first picture lays the block out properly.
  if (!computed_) ComputeBoard(0, 0);
  Block b;
  b.x = SaturateToInt32(int64_t{spec.x} - shift_.x);
  b.y = SaturateToInt32(int64_t{spec.y} - shift_.y);
  b.w = spec.w;
  b.h = spec.h;
  b.ClampToData(board_);
  ReduceAspect(spec.aspW, spec.aspH, &b.aspW, &b.aspH);
  b.minW = std::max(spec.minW, 0);
  b.minH = std::max(spec.minH, 0);
  b.movable = spec.movable;
  b.resizable = spec.resizable;
  b.name = TruncateUtf8(spec.name, Block::kMaxNameBytes);
  b.DataToBoard(board_);
  b.BoardToView(board_, area_);
  Insert(std::move(b));
  return true;
}

bool BlockSet::AddMotionInView(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (blocks_.size() >= kMaxBlocks) return false;
  if (!computed_) ComputeBoard(0, 0);
  Block b;
  b.x = 0;
  b.y = 0;
  b.w = 1;
  b.h = 1;
  b.left = left;
  b.top = top;
  b.right = right;
  b.bottom = bottom;
  b.ViewToBoard(board_, area_);
  // The page reads back the rectangle it drew until the blocks are laid out
  // again (a new picture size, AdjustMotion), which snaps it to the board.
  // Anything but a rectangle inside the drawing area is laid out from the
  // data it maps to at once.
  // The board cells always come from the clamped data (a rectangle thinner
  // than a cell still takes one).
  const bool inside = left <= right && top <= bottom && left >= area_.left && right <= area_.right &&
                      top >= area_.top && bottom <= area_.bottom;
  b.ClampToData(board_);
  b.DataToBoard(board_);
  if (!inside) b.BoardToView(board_, area_);
  Insert(std::move(b));
  return true;
}

bool BlockSet::RemoveNamed(std::string_view name) {
  const auto it = FindNamed(blocks_, name);
  if (it == blocks_.end()) return false;
  blocks_.erase(it);
  return true;
}

bool BlockSet::RemoveFront() {
  if (blocks_.empty()) return false;
  blocks_.pop_front();
  return true;
}

const Block* BlockSet::Find(std::string_view name) const {
  const auto it = FindNamed(blocks_, name);
  return it == blocks_.end() ? nullptr : &*it;
}

int32_t BlockSet::PointOf(std::string_view name, int32_t which) const {
  const Block* b = Find(name);
  return b == nullptr ? -1 : PointOfBlock(*b, which);
}

int32_t BlockSet::PointAt(int32_t index, int32_t which) const {
  if (index < 0 || static_cast<size_t>(index) >= blocks_.size()) return -1;
  return PointOfBlock(*std::next(blocks_.begin(), index), which);
}

int32_t BlockSet::PointOfBlock(const Block& b, int32_t which) const {
  if (which < 0 || which > 3) return -1;
  // The board's current kind decides the format, whatever the block was
  // added as.
  if (kind_ == kBlockMotion && profile_ == 0) {
    const int32_t view[] = {b.left, b.top, b.right, b.bottom};
    return view[which];
  }
  const int64_t px = int64_t{b.x} + shift_.x;
  const int64_t py = int64_t{b.y} + shift_.y;
  if (kind_ != kBlockMotion) {
    const int64_t rect[] = {px, py, b.w, b.h};
    return SaturateToInt32(rect[which]);
  }
  const int64_t corners[] = {px, py, px + b.w - 1, py + b.h - 1};
  return SaturateToInt32(corners[which]);
}

bool BlockSet::SetText(std::string_view name, std::string_view text) {
  const auto it = FindNamed(blocks_, name);
  if (it == blocks_.end()) return false;
  it->text = TruncateUtf8(text, Block::kMaxTextBytes);
  return true;
}

void BlockSet::RelayoutAll() {
  for (Block& b : blocks_) {
    b.ClampToData(board_);
    b.DataToBoard(board_);
    b.BoardToView(board_, area_);
  }
}

int64_t BlockSet::TotalDataArea() const {
  int64_t total = 0;
  for (const Block& b : blocks_) total += int64_t{b.w} * b.h;
  return total;
}

void BlockSet::Insert(Block block) { blocks_.push_front(std::move(block)); }

}  // namespace velo
