#pragma once
// The overlay blocks' part of the video window's input: while the page has
// placed blocks, a left press belongs to block editing (a press that hits no
// block still does, so it does not steer a PTZ camera under the blocks), the
// moves with the left button held drag the picked block, and the cursor
// shows which edge a press would take. Without blocks it takes nothing and
// the next handler (PTZ steering) gets the press.
//
// Threads: the UI thread only.

#include "view/block_layer.h"
#include "view/pointer_handler.h"

namespace velo {

class BlockEditHandler final : public PointerHandler {
 public:
  explicit BlockEditHandler(BlockLayer* layer) : layer_(layer) {}

  bool OnPress(const PointerEvent& event) override;
  void OnDrag(const PointerEvent& event) override;
  void OnRelease(const PointerEvent& event) override;
  std::optional<int32_t> CursorAt(platform::ui::Point client) const override;

 private:
  BlockLayer* layer_;
  bool holding_ = false;
};

}  // namespace velo
