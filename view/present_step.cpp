#include "view/present_step.h"

#include "view/frame_painter.h"

namespace velo {

void PresentStep::Draw(platform::ui::Window& window, const StagePicture& picture, const ViewGeometry& geometry,
                       int borderWidth, const ViewState& state,
                       const std::vector<std::unique_ptr<OverlayPainter>>& overlays) {
  // One reference captured, so that handing the drawing to the window
  // allocates nothing per frame.
  const struct {
    const StagePicture& picture;
    const ViewGeometry& geometry;
    int borderWidth;
    const ViewState& state;
    const std::vector<std::unique_ptr<OverlayPainter>>& overlays;
    bool placementChanged;
  } frame{picture,
          geometry,
          borderWidth,
          state,
          overlays,
          &window != lastWindow_ || geometry.client != lastClient_ || geometry.picture != lastPicture_ ||
              borderWidth != lastBorder_ || state.borderColour != lastColour_};
  window.PaintDirect([&frame](platform::ui::Surface& client) {
    const int width = frame.picture.header.biWidth;
    const int height = frame.picture.header.biHeight;
    client.StretchDib(frame.picture.bits, width, height, {0, 0, width, height}, frame.geometry.picture);
    if (frame.placementChanged) {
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
