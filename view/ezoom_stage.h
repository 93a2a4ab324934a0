#pragma once
// The render pipeline's e-zoom stage: while the e-zoom dialog exists, hands
// every picture to its overview and, while digital zoom is on, passes on
// only the zoomed region, which the present step then stretches over the
// picture rectangle.
//
// Threads: the render thread only (made with the pipeline; the overview it
// feeds is given on the UI thread before the dialog is shown, and the window
// that owns both stops the render thread before destroying them).

#include <atomic>
#include <cstdint>
#include <vector>

#include "dialogs/ezoom_region.h"
#include "view/picture_stage.h"

namespace velo {

class EZoomImgDlg;

class EZoomStage final : public PictureStage {
 public:
  // Set once, on the UI thread; the stage reads it from the next tick on.
  void SetOverview(EZoomImgDlg* overview) { overview_.store(overview, std::memory_order_release); }

  void Sync(const ViewState& state) override;
  bool NeedsNativePicture() const override;
  bool NeedsRedraw() const override;
  StagePicture Transform(const StagePicture& in, const platform::ui::Rect& target, ViewGeometry& geometry) override;

 private:
  std::atomic<EZoomImgDlg*> overview_{nullptr};
  ZoomArea area_;
  ZoomArea drawn_;
  std::vector<uint8_t> buffer_;
};

// The region (top-down pixels) of a bottom-up BGR24 picture copied into
// `out` as a picture of its own; the input unchanged when the region is the
// whole picture or does not lie on it.
StagePicture CropPicture(const StagePicture& in, const platform::ui::Rect& region, std::vector<uint8_t>& out);

}  // namespace velo
