#include "view/ezoom_stage.h"

#include <cstring>

#include "dialogs/ezoom_img_dlg.h"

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

void EZoomStage::Sync(const ViewState& state) { area_ = state.ezoom; }

bool EZoomStage::NeedsNativePicture() const {
  // The overview and the region both want the whole picture.
  return overview_.load(std::memory_order_acquire) != nullptr;
}

bool EZoomStage::NeedsRedraw() const { return area_ != drawn_; }

StagePicture EZoomStage::Transform(const StagePicture& in, const Rect&, ViewGeometry&) {
  drawn_ = area_;
  EZoomImgDlg* overview = overview_.load(std::memory_order_acquire);
  if (overview == nullptr || in.bits == nullptr) return in;
  overview->ShowPicture(in.bits, in.header.biWidth, in.header.biHeight);
  if (!area_.on) return in;
  return CropPicture(in, ZoomSourceRect(area_, in.header.biWidth, in.header.biHeight), buffer_);
}

}  // namespace velo
