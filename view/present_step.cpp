#include "view/present_step.h"

#include <algorithm>

#include "view/frame_painter.h"

namespace velo {

media::PixelTarget PictureRows(platform::ui::Surface& client, const platform::ui::Rect& clientRect,
                               const platform::ui::Rect& picture, int borderWidth) {
  const platform::ui::Rect allowed = Intersect(Intersect(client.Bounds(), client.Clip()), clientRect);
  if (picture.Empty() || client.Data() == nullptr || Intersect(picture, allowed) != picture) return {};
  uint8_t* top = client.Data() + static_cast<ptrdiff_t>(picture.top) * client.Stride() +
                 static_cast<ptrdiff_t>(picture.left) * 3;
  const size_t stride = static_cast<size_t>(client.Stride());
  // Without a border nothing paints over what the library writes past the
  // picture: only the picture's own bytes.
  if (borderWidth <= 0) return {top, client.Stride(), static_cast<size_t>(picture.Width()) * 3};
  // Past the picture's right edge lies the right margin; when the margins
  // span the whole surface the row's padding follows, then the next row's
  // left margin (below the last row, the bottom margin): all painted over
  // after, so a row may take the whole stride.
  const bool marginsWrap = allowed == client.Bounds() && picture.bottom < client.Height();
  return {top, client.Stride(),
          marginsWrap ? stride : static_cast<size_t>(allowed.right - picture.left) * 3};
}

void PresentStep::Draw(platform::ui::Window& window, const StagePicture& picture, const ViewGeometry& geometry,
                       int borderWidth, const ViewState& state,
                       const std::vector<std::unique_ptr<OverlayPainter>>& overlays, PictureWriter* writer) {
  // One reference captured, so that handing the drawing to the window
  // allocates nothing per frame.
  const struct {
    const StagePicture& picture;
    const ViewGeometry& geometry;
    int borderWidth;
    const ViewState& state;
    const std::vector<std::unique_ptr<OverlayPainter>>& overlays;
    PictureWriter* writer;
    std::vector<uint8_t>& scratch;
    bool placementChanged;
  } frame{picture,
          geometry,
          borderWidth,
          state,
          overlays,
          writer,
          scratch_,
          &window != lastWindow_ || geometry.client != lastClient_ || geometry.picture != lastPicture_ ||
              borderWidth != lastBorder_ || state.borderColour != lastColour_};
  window.PaintDirect([&frame](platform::ui::Surface& client) {
    const platform::ui::Rect& placed = frame.geometry.picture;
    bool overwroteMargin = false;
    if (frame.writer == nullptr) {
      const int width = frame.picture.header.biWidth;
      const int height = frame.picture.header.biHeight;
      client.StretchDib(frame.picture.bits, width, height, {0, 0, width, height}, placed);
    } else if (const media::PixelTarget rows =
                   PictureRows(client, frame.geometry.client, placed, frame.borderWidth);
               rows.top != nullptr) {
      frame.writer->WriteInto(rows, placed.Width(), placed.Height());
      overwroteMargin = rows.rowRoom >= media::DirectRowBytes(placed.Width()) &&
                        media::DirectRowBytes(placed.Width()) > static_cast<size_t>(placed.Width()) * 3;
    } else if (!placed.Empty()) {
      // Partly hidden: converted into a picture of its own, drawn clipped.
      const size_t stride = media::BgrStride(placed.Width());
      frame.scratch.resize(stride * static_cast<size_t>(placed.Height()));
      const media::PixelTarget bottomUp{frame.scratch.data() + stride * static_cast<size_t>(placed.Height() - 1),
                                        -static_cast<ptrdiff_t>(stride), stride};
      if (frame.writer->WriteInto(bottomUp, placed.Width(), placed.Height())) {
        client.StretchDib(frame.scratch.data(), placed.Width(), placed.Height(),
                          {0, 0, placed.Width(), placed.Height()}, placed);
      }
    }
    if (frame.placementChanged || overwroteMargin) {
      PaintMargins(client, frame.geometry.client, frame.geometry.picture, frame.borderWidth, frame.state.borderColour);
    }
    for (const auto& overlay : frame.overlays) overlay->PaintWindow(client, frame.geometry, frame.state);
  });
  lastWindow_ = &window;
  lastClient_ = geometry.client;
  lastPicture_ = geometry.picture;
  lastBorder_ = borderWidth;
  lastColour_ = state.borderColour;
}

void PresentStep::Clear(platform::ui::Window& window, const platform::ui::Rect& pictureRect,
                        platform::ui::Colour colour) {
  window.PaintDirect([&](platform::ui::Surface& client) { client.FillRect(pictureRect, colour); });
}

}  // namespace velo
