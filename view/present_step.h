#pragma once
// The render pipeline's last step: puts the picture into its rectangle
// straight in a window's own pixels (converted there by its writer, or
// stretched from a picture in a buffer), the margins around it when the
// placement changed, then the window-layer overlays, all in one paint so that
// the window shows them together.
//
// Threads: the render thread only (drawing goes through the window's
// PaintDirect).

#include <memory>
#include <vector>

#include "media/picture_converter.h"
#include "platform/ui/window.h"
#include "view/overlay_painter.h"
#include "view/picture_stage.h"

namespace velo {

// Converts the current picture, at the size asked for, into rows the caller
// places (a window's pixels). Called under the window's composition lock.
class PictureWriter {
 public:
  virtual ~PictureWriter() = default;
  virtual bool WriteInto(const media::PixelTarget& target, int width, int height) = 0;
};

// Where the picture's rows lie in a client surface: inside the surface, its
// clip and the client rectangle, with the room each row gives to the right
// (into the right margin when there is a border that is painted again after;
// else the picture's own width). An empty target when the picture is not
// wholly visible.
media::PixelTarget PictureRows(platform::ui::Surface& client, const platform::ui::Rect& clientRect,
                               const platform::ui::Rect& picture, int borderWidth);

class PresentStep {
 public:
  // With a writer, the picture is converted straight into the window's
  // pixels and `picture`'s bits are not used.
  void Draw(platform::ui::Window& window, const StagePicture& picture, const ViewGeometry& geometry, int borderWidth,
            const ViewState& state, const std::vector<std::unique_ptr<OverlayPainter>>& overlays,
            PictureWriter* writer = nullptr);
  // Empties the picture area (the window shows no picture).
  void Clear(platform::ui::Window& window, const platform::ui::Rect& pictureRect, platform::ui::Colour colour);

 private:
  // A picture not wholly visible is converted here and stretched (clipped).
  std::vector<uint8_t> scratch_;
  // The placement last drawn: the margins are painted again when it changes.
  platform::ui::Window* lastWindow_ = nullptr;
  platform::ui::Rect lastClient_;
  platform::ui::Rect lastPicture_;
  int lastBorder_ = -1;
  platform::ui::Colour lastColour_ = 0;
};

}  // namespace velo
