#include "view/present_step.h"

#include "view/frame_painter.h"

namespace velo {

void PresentStep::Draw(platform::ui::Window& window, const StagePicture& picture, const ViewGeometry& geometry,
                       int borderWidth, const ViewState& state,
                       const std::vector<std::unique_ptr<OverlayPainter>>& overlays) {
  const int width = picture.header.biWidth;
  const int height = picture.header.biHeight;
  const bool placementChanged = &window != lastWindow_ || geometry.client != lastClient_ ||
                                geometry.picture != lastPicture_ || borderWidth != lastBorder_ ||
                                state.borderColour != lastColour_;
  window.PaintDirect([&](platform::ui::Surface& client) {
    client.StretchDib(picture.bits, width, height, {0, 0, width, height}, geometry.picture);
    if (placementChanged) PaintMargins(client, geometry.client, geometry.picture, borderWidth, state.borderColour);
    for (const auto& overlay : overlays) overlay->PaintWindow(client, geometry, state);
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
