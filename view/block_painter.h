#pragma once
// Draws the overlay blocks over the window once the picture is drawn, from
// the back of the list to the front, so the selected block (the front) is
// drawn last and highlighted. Two styles: plain frames (the selected one red
// and three pixels wide) and dialog-like frames with a title bar. A block
// reaching past the picture is clipped to it, and an edge outside the
// picture is left out rather than drawn on the picture's border.
//
// Threads: the render thread only (Draw: any thread with its own surface).

#include <optional>

#include "platform/ui/font.h"
#include "platform/ui/surface.h"
#include "view/block_layer.h"
#include "view/overlay_painter.h"

namespace velo {

class BlockPainter final : public OverlayPainter {
 public:
  static constexpr platform::ui::Colour kPlainColour = platform::ui::Rgb(72, 61, 139);
  static constexpr platform::ui::Colour kSelectedColour = platform::ui::Rgb(255, 0, 0);
  static constexpr platform::ui::Colour kFrameColour = platform::ui::Rgb(208, 208, 208);
  static constexpr platform::ui::Colour kBevelLight = platform::ui::Rgb(255, 255, 255);
  static constexpr platform::ui::Colour kBevelDark = platform::ui::Rgb(128, 128, 128);
  static constexpr platform::ui::Colour kTitleColour = platform::ui::Rgb(100, 100, 100);
  static constexpr platform::ui::Colour kSelectedTitleColour = platform::ui::Rgb(0, 0, 180);
  static constexpr platform::ui::Colour kDialogTextColour = platform::ui::Rgb(255, 255, 255);
  static constexpr int kTitleBarBottom = 18;  // below the block's top edge
  static constexpr int kFontWeight = 500;

  explicit BlockPainter(BlockLayer* layer) : layer_(layer) {}

  void PaintWindow(platform::ui::Surface& client, const ViewGeometry& geometry, const ViewState& state) override;

  // The blocks of a list onto a surface with a font of the list's size.
  static void Draw(platform::ui::Surface& surface, const BlockDrawList& list, const platform::ui::Font& font);

 private:
  const platform::ui::Font& FontFor(int size);

  BlockLayer* layer_;
  std::optional<platform::ui::Font> font_;
};

}  // namespace velo
