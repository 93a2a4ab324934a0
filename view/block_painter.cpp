/*
 * Turns a BlockDrawList into lines, bars and text on a surface. Each item is first tested against
 * the drawing area and clipped to it. It is then drawn in the plain or the dialog style, and the
 * last item counts as the selected one. The caller's pen and brush are put back afterwards, and
 * the font is cached between paints while its height stays the same.
 */
#include "view/block_painter.h"

#include <algorithm>

namespace velo {

using platform::ui::Brush;
using platform::ui::Colour;
using platform::ui::Pen;
using platform::ui::Point;
using platform::ui::Surface;

namespace {

// A block's rectangle clipped to the drawing area, and which of its own
// edges lie inside the area (those are the only ones drawn).
struct ClippedBlock {
  int l, t, r, b;
  bool top, right, bottom, left;
};

// The test is strict, so a block that only touches the area is skipped. For example, item.right ==
// area.left draws nothing.
bool Intersects(const BlockDrawItem& item, const BlockArea& area) {
  return item.left < area.right && item.top < area.bottom && area.left < item.right && area.top < item.bottom;
}

// The rectangle is clamped to the area, and each edge flag says whether that edge lies inside it.
// For a block with left 5 in an area with left 10, l becomes 10 and left is false, so that side
// stays undrawn.
ClippedBlock Clip(const BlockDrawItem& item, const BlockArea& area) {
  return {std::max(item.left, area.left),   std::max(item.top, area.top),
          std::min(item.right, area.right), std::min(item.bottom, area.bottom),
          item.top >= area.top,             item.right <= area.right,
          item.bottom <= area.bottom,       item.left >= area.left};
}

void Edges(Surface& surface, const ClippedBlock& c) {
  if (c.top) surface.Line({c.l, c.t}, {c.r, c.t});
  if (c.right) surface.Line({c.r, c.t}, {c.r, c.b});
  if (c.bottom) surface.Line({c.r, c.b}, {c.l, c.b});
  if (c.left) surface.Line({c.l, c.b}, {c.l, c.t});
}

void DrawPlain(Surface& surface, const BlockDrawItem& item, const ClippedBlock& c, bool selected,
               const platform::ui::Font& font) {
  const Colour colour = selected ? BlockPainter::kSelectedColour : BlockPainter::kPlainColour;
  surface.SetPen(Pen::Solid(colour, selected ? 3 : 1));
  Edges(surface, c);
  // Text is drawn only when the left edge is visible, 2 px to the right of it, so it never starts
  // at a clipped side.
  if (!item.text.empty() && c.left) surface.DrawText(font, item.text, {c.l + 2, c.t}, colour);
}

void DrawDialog(Surface& surface, const BlockDrawItem& item, const ClippedBlock& c, bool selected,
                const BlockArea& area, const platform::ui::Font& font) {
  surface.SetPen(Pen::Solid(BlockPainter::kFrameColour, 3));
  Edges(surface, c);
  // The bevel paints light top and left lines over the frame. Dark lines go one pixel outside the
  // right and bottom, and only while that pixel is still within the area.
  surface.SetPen(Pen::Solid(BlockPainter::kBevelLight));
  surface.Line({c.l, c.t}, {c.r, c.t});
  surface.Line({c.l, c.b}, {c.l, c.t});
  surface.SetPen(Pen::Solid(BlockPainter::kBevelDark));
  if (c.r + 1 <= area.right) surface.Line({c.r + 1, c.t}, {c.r + 1, c.b});
  if (c.b + 1 <= area.bottom) surface.Line({c.r, c.b + 1}, {c.l, c.b + 1});
  // The null pen gives the title bar a fill and no outline.
  surface.SetPen(Pen::Null());
  surface.SetBrush(Brush::Solid(selected ? BlockPainter::kSelectedTitleColour : BlockPainter::kTitleColour));
  // The bar starts 2 px inside the block's corner and ends kTitleBarBottom (18) pixels below the
  // clipped top.
  surface.Rectangle({c.l + 2, c.t + 2, c.r, c.t + BlockPainter::kTitleBarBottom});
  if (!item.text.empty() && c.left) {
    surface.DrawText(font, item.text, {c.l + 2, c.t + 2}, BlockPainter::kDialogTextColour);
  }
}

}  // namespace

void BlockPainter::Draw(Surface& surface, const BlockDrawList& list, const platform::ui::Font& font) {
  if (list.items.empty() || list.area.Empty()) return;
  // Saved here and restored after the loop, so the surface leaves Draw with the caller's pen and
  // brush.
  const Pen pen = surface.CurrentPen();
  const Brush brush = surface.CurrentBrush();
  for (size_t i = 0; i < list.items.size(); ++i) {
    const BlockDrawItem& item = list.items[i];
    if (!Intersects(item, list.area)) continue;
    const bool selected = i + 1 == list.items.size();
    const ClippedBlock clipped = Clip(item, list.area);
    if (list.dialogStyle) {
      DrawDialog(surface, item, clipped, selected, list.area, font);
    } else {
      DrawPlain(surface, item, clipped, selected, font);
    }
  }
  surface.SetPen(pen);
  surface.SetBrush(brush);
}

const platform::ui::Font& BlockPainter::FontFor(int size) {
  // A new font is made only when none exists or the list's height changed; otherwise the cached
  // one is reused.
  if (!font_ || font_->HeightPx() != size) font_.emplace("Arial", size, kFontWeight);
  return *font_;
}

void BlockPainter::PaintWindow(Surface& client, const ViewGeometry& geometry, const ViewState& /*state*/) {
  if (!geometry.HasPicture()) return;
  // Prepare also records the picture and its source size for the layer, even when it returns no
  // blocks.
  const BlockDrawList list = layer_->Prepare(geometry.picture, geometry.sourceWidth, geometry.sourceHeight);
  if (list.items.empty()) return;
  Draw(client, list, FontFor(list.fontSize));
}

}  // namespace velo
