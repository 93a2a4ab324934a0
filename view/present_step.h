#pragma once
// The render pipeline's last step: draws the picture stretched into its
// rectangle straight into a window's own pixels, the margins around it when
// the placement changed, then the window-layer overlays, all in one paint so
// that the window shows them together.
//
// Threads: the render thread only (drawing goes through the window's
// PaintDirect).

#include <memory>
#include <vector>

#include "platform/ui/window.h"
#include "view/overlay_painter.h"
#include "view/picture_stage.h"

namespace velo {

class PresentStep {
 public:
  void Draw(platform::ui::Window& window, const StagePicture& picture, const ViewGeometry& geometry, int borderWidth,
            const ViewState& state, const std::vector<std::unique_ptr<OverlayPainter>>& overlays);
  // Empties the picture area (the window shows no picture).
  void Clear(platform::ui::Window& window, const platform::ui::Rect& pictureRect, platform::ui::Colour colour);

 private:
  // The placement last drawn: the margins are painted again when it changes.
  platform::ui::Window* lastWindow_ = nullptr;
  platform::ui::Rect lastClient_;
  platform::ui::Rect lastPicture_;
  int lastBorder_ = -1;
  platform::ui::Colour lastColour_ = 0;
};

}  // namespace velo
