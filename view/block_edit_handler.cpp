/*
 * Routes the video window's left-button input to the block layer whenever blocks exist. It records
 * whether the button is held, so that the cursor code can differ during a drag, and it leaves
 * presses to the next handler while the layer is empty.
 */
#include "view/block_edit_handler.h"

namespace velo {

using platform::ui::MouseButton;

bool BlockEditHandler::OnPress(const PointerEvent& event) {
  if (event.button != MouseButton::kLeft || layer_->Empty()) return false;
  layer_->Press(event.client);
  holding_ = true;
  return true;
}

void BlockEditHandler::OnDrag(const PointerEvent& event) {
  // Other buttons pressed during the drag do not move the block.
  if ((event.flags & platform::ui::kMkLButton) == 0) return;
  layer_->Drag(event.client);
}

void BlockEditHandler::OnRelease(const PointerEvent& /*event*/) {
  holding_ = false;
  layer_->Release();
}

std::optional<int32_t> BlockEditHandler::CursorAt(platform::ui::Point client) const {
  if (layer_->Empty()) return std::nullopt;
  // Code 0 (the arrow) becomes nullopt here, which leaves the cursor choice to whoever asks next.
  const int32_t code = layer_->CursorCode(client, holding_);
  if (code == 0) return std::nullopt;
  return code;
}

}  // namespace velo
