#pragma once
// The video window's overlay blocks and the camera they are laid out for:
// the one owner of the block set, its board, the camera's identity strings
// (which choose the board profile) and how blocks are drawn. Its lock is the
// window's block lock: the page's calls and the mouse (UI thread) and the
// render thread's recomputation and copy for drawing each hold it for a few
// list operations, never across a draw, a decode or another lock.
//
// Adding a block of a kind sets the board's kind and lets the camera's
// profile rules choose the board again, as the page expects when it goes from
// editing motion windows to masks on the same camera.
//
// Threads: any; every public call takes the lock. `changed` (the window's
// wake-up) runs after a change, outside the lock.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/lock.h"
#include "overlay/block_editor.h"
#include "overlay/block_set.h"
#include "overlay/camera_profile.h"
#include "platform/thread_annotations.h"
#include "platform/ui/geometry.h"

namespace velo {

// One block as the render thread draws it.
struct BlockDrawItem {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;   // inclusive
  int32_t bottom = 0;  // inclusive
  std::string text;
};

struct BlockDrawList {
  // Back to front: the last one is the selected block.
  std::vector<BlockDrawItem> items;
  BlockArea area;
  bool dialogStyle = false;
  int fontSize = 16;
};

class BlockLayer {
 public:
  static constexpr int kDefaultFontSize = 16;
  // A font taller than the picture helps no one and costs glyph memory.
  static constexpr int kMaxFontSize = 512;

  explicit BlockLayer(std::function<void()> changed) : changed_(std::move(changed)) {}

  // The page's blocks. Add sets the board kind first; a motion window given
  // by corners becomes w = right - left + 1, h = bottom - top + 1.
  void Add(int32_t kind, const BlockSpec& spec);
  void AddMotionByCorners(const std::string& name, int32_t left, int32_t top, int32_t right, int32_t bottom);
  // An unnamed motion window; in view pixels on the generic board profile.
  void AddMotion(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void RemoveNamed(std::string_view name);
  void RemoveSelected();
  int32_t PointOf(std::string_view name, int32_t which) const;
  int32_t PointAt(int32_t index, int32_t which) const;
  void SetText(std::string_view name, std::string_view text);
  void Relayout();
  bool Empty() const;

  // The camera the page says it shows. Each setter chooses the board
  // profile again. (Its brand is the link's page setting: no board rule
  // reads it.)
  enum class CameraField { kModel, kSensor, kSensorMode, kWebVersion };
  void SetCameraField(CameraField field, const std::string& value);
  CameraIdentity Camera() const;
  int32_t BoardProfile() const;
  // The board's settings: the blocks are laid out again at the next picture
  // drawn (a camera turned by the page shows its blocks turned at once).
  void SetBoardParam(int index, int32_t value);
  void SetZoom(double factor);
  void SetRotation(int32_t mode);
  // Drawing: the dialog style or the plain one, and the text's height.
  void SetDialogStyle(bool on);
  void SetFontSize(int32_t size);

  // Render thread: the board for this picture (recomputed when its size or
  // place changed) and the blocks to draw.
  BlockDrawList Prepare(const platform::ui::Rect& picture, int32_t width, int32_t height);

  // The mouse (UI thread). True when something changed that should be drawn.
  bool Press(platform::ui::Point point);
  bool Drag(platform::ui::Point point);
  void Release();
  // The cursor code at a point (0 arrow, 4-7 the sizing arrows).
  int32_t CursorCode(platform::ui::Point point, bool leftHeld) const;

 private:
  // The camera's rules for the board's current kind.
  void SelectProfile() VELO_REQUIRES(blocksLock_);
  // A board made stale by a new kind or profile is laid out for the picture
  // last drawn before a block is added to it.
  void RecomputeIfShown() VELO_REQUIRES(blocksLock_);
  void Notify() const VELO_EXCLUDES(blocksLock_) {
    if (changed_) changed_();
  }

  mutable CLFXCriticalSection blocksLock_;
  BlockSet set_ VELO_GUARDED_BY(blocksLock_);
  BlockEditor editor_ VELO_GUARDED_BY(blocksLock_);
  CameraIdentity camera_ VELO_GUARDED_BY(blocksLock_);
  bool dialogStyle_ VELO_GUARDED_BY(blocksLock_) = false;
  int fontSize_ VELO_GUARDED_BY(blocksLock_) = kDefaultFontSize;
  int32_t lastWidth_ VELO_GUARDED_BY(blocksLock_) = 0;
  int32_t lastHeight_ VELO_GUARDED_BY(blocksLock_) = 0;
  std::function<void()> changed_;
};

}  // namespace velo
