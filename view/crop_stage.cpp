/*
 * Turns the e-zoom area and, when full screen, the digital zoom into one top-down rectangle.
 * SourceRegion returns it for cutting before scaling, as an empty rect when nothing is cut.
 * Transform cuts an already converted picture into a reused buffer and records the region in the
 * geometry. Sync flags a redraw when any zoom input changed, and Transform clears that flag.
 */
#include "view/crop_stage.h"

#include <cstring>

namespace velo {

using platform::ui::Rect;

StagePicture CropPicture(const StagePicture& in, const Rect& region, std::vector<uint8_t>& out) {
  const int width = in.header.biWidth;
  const int height = in.header.biHeight;
  if (in.bits == nullptr || width <= 0 || height <= 0) return in;
  if (region.left < 0 || region.top < 0 || region.right > width || region.bottom > height) return in;
  if (region.Width() <= 0 || region.Height() <= 0) return in;
  if (region == Rect{0, 0, width, height}) return in;
  const size_t inStride = media::BgrStride(width);
  const size_t outStride = media::BgrStride(region.Width());
  out.resize(media::BgrImageSize(region.Width(), region.Height()));
  // Bottom-up both ways: the region's last row (top-down) is its first in
  // memory.
  for (int row = 0; row < region.Height(); ++row) {
    // Rows are stored bottom-up. With height 100 and a region spanning top 10 to bottom 30, output
    // row 0 reads source row 70, which holds top-down row 29.
    const int sourceRow = height - region.bottom + row;
    std::memcpy(out.data() + row * outStride, in.bits + sourceRow * inStride + size_t(region.left) * 3,
                size_t(region.Width()) * 3);
  }
  StagePicture cropped;
  cropped.bits = out.data();
  cropped.header = media::MakeBgrHeader(region.Width(), region.Height(), out.size());
  cropped.pictureId = in.pictureId;
  return cropped;
}

Rect CropStage::Region(const ZoomArea& ezoom, bool digitalZoom, const DigitalZoom& zoom, int width, int height) {
  const Rect outer = ZoomSourceRect(ezoom, width, height);
  if (!digitalZoom || outer.Empty()) return outer;
  const Rect inner = zoom.Region(outer.Width(), outer.Height());
  // The digital zoom's rect is relative to the e-zoom area, so it is offset by that area's corner.
  return {outer.left + inner.left, outer.top + inner.top, outer.left + inner.right, outer.top + inner.bottom};
}

Rect CropStage::SourceRegion(int width, int height) const {
  if (!ezoom_.on && !DigitalZoomActive()) return {};
  const Rect region = Region(ezoom_, DigitalZoomActive(), zoom_, width, height);
  // The whole picture counts as no crop and gives an empty rect.
  return region == Rect{0, 0, width, height} ? Rect{} : region;
}

void CropStage::Sync(const ViewState& state) {
  changed_ = !(state.ezoom == ezoom_) || state.fullScreen != fullScreen_ || !(state.zoom == zoom_);
  ezoom_ = state.ezoom;
  fullScreen_ = state.fullScreen;
  zoom_ = state.zoom;
}

StagePicture CropStage::Transform(const StagePicture& in, const Rect& /*target*/, ViewGeometry& geometry) {
  changed_ = false;
  const int width = in.header.biWidth;
  const int height = in.header.biHeight;
  if (in.bits == nullptr || width <= 0 || height <= 0) return in;
  // The digital zoom is skipped on a dewarped picture.
  const Rect region = Region(ezoom_, DigitalZoomActive() && !geometry.Dewarped(), zoom_, width, height);
  const StagePicture out = CropPicture(in, region, buffer_);
  // Only a picture really cut is drawn from a part of the source.
  if (out.bits != in.bits) geometry.region = region;
  return out;
}

}  // namespace velo
