/*
 * Cuts the zoom's region out of each picture on the render thread while the window is full screen
 * and zoomed. Sync copies the zoom and the full-screen flag from the view state and notes whether
 * either changed. Transform clears that note, copies the region's rows into the stage's own
 * buffer, and records the region in the geometry for the layers drawn after it.
 */
#include "view/digital_zoom_stage.h"

#include <cstring>

namespace velo {

void DigitalZoomStage::Sync(const ViewState& state) {
  changed_ = state.fullScreen != fullScreen_ || !(state.zoom == zoom_);
  fullScreen_ = state.fullScreen;
  zoom_ = state.zoom;
}

StagePicture DigitalZoomStage::Transform(const StagePicture& in, const platform::ui::Rect& /*target*/,
                                         ViewGeometry& geometry) {
  changed_ = false;
  if (!Active() || geometry.Dewarped() || in.bits == nullptr) return in;
  const int width = in.header.biWidth;
  const int height = in.header.biHeight;
  if (width <= 0 || height <= 0) return in;
  const platform::ui::Rect region = zoom_.Region(width, height);
  if (region.Empty() || (region.Width() == width && region.Height() == height)) return in;
  const size_t inStride = media::BgrStride(width);
  const size_t outStride = media::BgrStride(region.Width());
  buffer_.resize(outStride * static_cast<size_t>(region.Height()));
  // Bottom-up rows: the region's lowest row comes first.
  for (int row = 0; row < region.Height(); ++row) {
    // Rows sit bottom-up in memory, so the region's lowest top-down row, region.bottom - 1, is
    // memory row height - region.bottom. Later rows follow upward from there.
    const size_t from = static_cast<size_t>(height - region.bottom + row) * inStride +
                        static_cast<size_t>(region.left) * 3;
    std::memcpy(buffer_.data() + static_cast<size_t>(row) * outStride, in.bits + from,
                static_cast<size_t>(region.Width()) * 3);
  }
  geometry.region = region;
  StagePicture out;
  out.header = media::MakeBgrHeader(region.Width(), region.Height(), buffer_.size());
  out.pictureId = in.pictureId;
  out.bits = buffer_.data();
  return out;
}

}  // namespace velo
