/*
 * Guards one block set, its editor and the camera identity with a single lock. Each page or mouse
 * call changes state under that lock, then calls `changed_` after releasing it, and skips the call
 * when nothing changed. Prepare records the last drawn size, so that a board made stale by a new
 * kind or profile can be laid out before a block lands on it. Between changes, the board is
 * recomputed only by Prepare.
 */
#include "view/block_layer.h"

#include <algorithm>

namespace velo {

// The current profile is passed to the rules. An origin shift is set only when the rule returns an
// offset, so an earlier shift stays otherwise.
void BlockLayer::SelectProfile() {
  const BoardSelection selection = SelectBoardProfile(camera_, set_.Kind(), set_.Profile());
  const int32_t before = set_.Profile();
  set_.SetProfile(selection.profile);
  if (selection.offset) set_.SetOriginShift(selection.offset->x, selection.offset->y);
  // A new grid for the same picture: lay the blocks out on it now rather
  // than at the next change of the picture's size.
  if (set_.Profile() != before) set_.MarkStale();
}

void BlockLayer::RecomputeIfShown() {
  if (lastWidth_ > 0 && lastHeight_ > 0) set_.Recompute(lastWidth_, lastHeight_);
}

// The order matters: kind first (marking the board stale), then the profile for that kind, then a
// layout for the last picture, and only then the block. That way the spec is placed on the board
// as it will be drawn.
void BlockLayer::Add(int32_t kind, const BlockSpec& spec) {
  {
    CLFXAutoLock hold(blocksLock_);
    if (kind != set_.Kind()) {
      set_.SetKind(kind);
      set_.MarkStale();
    }
    SelectProfile();
    RecomputeIfShown();
    set_.Add(spec);
  }
  Notify();
}

void BlockLayer::AddMotionByCorners(const std::string& name, int32_t left, int32_t top, int32_t right,
                                    int32_t bottom) {
  BlockSpec spec;
  spec.name = name;
  spec.x = left;
  spec.y = top;
  // Corners from a page may be anything: the size is taken in 64 bits and
  // clamped, the set clamps it onto the board.
  spec.w = static_cast<int32_t>(std::clamp<int64_t>(int64_t{right} - left + 1, INT32_MIN, INT32_MAX));
  spec.h = static_cast<int32_t>(std::clamp<int64_t>(int64_t{bottom} - top + 1, INT32_MIN, INT32_MAX));
  Add(kBlockMotion, spec);
}

void BlockLayer::AddMotion(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  bool inView;
  {
    CLFXAutoLock hold(blocksLock_);
    if (set_.Kind() != kBlockMotion) {
      set_.SetKind(kBlockMotion);
      set_.MarkStale();
    }
    SelectProfile();
    RecomputeIfShown();
    // View pixels are taken only on profile 0.
    inView = set_.Profile() == 0;
    if (inView) set_.AddMotionInView(left, top, right, bottom);
  }
  if (inView) {
    Notify();
  } else {
    // Runs after the lock is released, because Add takes the lock itself. It sets the kind and
    // chooses the profile again.
    AddMotionByCorners(std::string(), left, top, right, bottom);
  }
}

void BlockLayer::RemoveNamed(std::string_view name) {
  {
    CLFXAutoLock hold(blocksLock_);
    // Nothing removed means no change notice.
    if (!set_.RemoveNamed(name)) return;
  }
  Notify();
}

void BlockLayer::RemoveSelected() {
  {
    CLFXAutoLock hold(blocksLock_);
    if (!set_.RemoveFront()) return;
  }
  Notify();
}

int32_t BlockLayer::PointOf(std::string_view name, int32_t which) const {
  CLFXAutoLock hold(blocksLock_);
  return set_.PointOf(name, which);
}

int32_t BlockLayer::PointAt(int32_t index, int32_t which) const {
  CLFXAutoLock hold(blocksLock_);
  return set_.PointAt(index, which);
}

void BlockLayer::SetText(std::string_view name, std::string_view text) {
  {
    CLFXAutoLock hold(blocksLock_);
    if (!set_.SetText(name, text)) return;
  }
  Notify();
}

void BlockLayer::Relayout() {
  {
    CLFXAutoLock hold(blocksLock_);
    set_.RelayoutAll();
  }
  Notify();
}

bool BlockLayer::Empty() const {
  CLFXAutoLock hold(blocksLock_);
  return set_.Empty();
}

void BlockLayer::SetCameraField(CameraField field, const std::string& value) {
  {
    CLFXAutoLock hold(blocksLock_);
    switch (field) {
      case CameraField::kModel: camera_.model = value; break;
      case CameraField::kSensor: camera_.sensor = value; break;
      case CameraField::kSensorMode: camera_.sensorMode = value; break;
      case CameraField::kWebVersion: camera_.webVersion = value; break;
    }
    SelectProfile();
  }
  Notify();
}

CameraIdentity BlockLayer::Camera() const {
  CLFXAutoLock hold(blocksLock_);
  return camera_;
}

int32_t BlockLayer::BoardProfile() const {
  CLFXAutoLock hold(blocksLock_);
  return set_.Profile();
}

void BlockLayer::SetBoardParam(int index, int32_t value) {
  {
    CLFXAutoLock hold(blocksLock_);
    set_.SetBoardParam(index, value);
    // Stale so that the next Prepare lays the blocks out with the new setting.
    set_.MarkStale();
  }
  Notify();
}

void BlockLayer::SetZoom(double factor) {
  {
    CLFXAutoLock hold(blocksLock_);
    set_.SetZoom(factor);
    set_.MarkStale();
  }
  Notify();
}

void BlockLayer::SetRotation(int32_t mode) {
  {
    CLFXAutoLock hold(blocksLock_);
    set_.SetRotation(mode);
    set_.MarkStale();
  }
  Notify();
}

void BlockLayer::SetDialogStyle(bool on) {
  {
    CLFXAutoLock hold(blocksLock_);
    dialogStyle_ = on;
  }
  Notify();
}

void BlockLayer::SetFontSize(int32_t size) {
  {
    CLFXAutoLock hold(blocksLock_);
    // For example, 0 becomes 1 and 1000 becomes kMaxFontSize (512).
    fontSize_ = std::clamp(size, 1, kMaxFontSize);
  }
  Notify();
}

BlockDrawList BlockLayer::Prepare(const platform::ui::Rect& picture, int32_t width, int32_t height) {
  BlockDrawList list;
  CLFXAutoLock hold(blocksLock_);
  // Recorded even when there are no blocks, so RecomputeIfShown always knows the last drawn size.
  lastWidth_ = width;
  lastHeight_ = height;
  set_.SetPicture(picture);
  if (set_.Empty()) return list;
  set_.Recompute(width, height);
  list.area = set_.Area();
  list.dialogStyle = dialogStyle_;
  list.fontSize = fontSize_;
  list.items.reserve(set_.Size());
  // Reversed: the set's first block ends up last in the list, and the painter draws the last item
  // as the selected one.
  for (auto it = set_.Blocks().rbegin(); it != set_.Blocks().rend(); ++it) {
    list.items.push_back({it->left, it->top, it->right, it->bottom, it->text});
  }
  return list;
}

bool BlockLayer::Press(platform::ui::Point point) {
  {
    CLFXAutoLock hold(blocksLock_);
    // A press that changes nothing returns false and sends no notice.
    if (!editor_.Press(set_, point)) return false;
  }
  Notify();
  return true;
}

bool BlockLayer::Drag(platform::ui::Point point) {
  {
    CLFXAutoLock hold(blocksLock_);
    if (!editor_.Drag(set_, point)) return false;
  }
  Notify();
  return true;
}

void BlockLayer::Release() {
  CLFXAutoLock hold(blocksLock_);
  // No notice is sent: releasing changes nothing that is drawn.
  editor_.Release(set_);
}

int32_t BlockLayer::CursorCode(platform::ui::Point point, bool leftHeld) const {
  CLFXAutoLock hold(blocksLock_);
  return BlockEditor::CursorCode(set_, point, leftHeld);
}

}  // namespace velo
