#pragma once
// The render pipeline's e-zoom overview: while the e-zoom dialog exists,
// hands every picture, whole, to its overview (where the user places the
// zoomed area). The crop itself is the crop stage's.
//
// Threads: the render thread only (made with the pipeline; the overview it
// feeds is given on the UI thread before the dialog is shown, and the window
// that owns both stops the render thread before destroying them).

#include <atomic>

#include "view/picture_stage.h"

namespace velo {

class EZoomImgDlg;

class EZoomStage final : public PictureStage {
 public:
  // Set once, on the UI thread; the stage reads it from the next tick on.
  void SetOverview(EZoomImgDlg* overview) { overview_.store(overview, std::memory_order_release); }

  void Sync(const ViewState&) override {}
  // The overview wants the whole picture.
  bool NeedsNativePicture() const override { return overview_.load(std::memory_order_acquire) != nullptr; }
  bool NeedsRedraw() const override { return false; }
  StagePicture Transform(const StagePicture& in, const platform::ui::Rect& target, ViewGeometry& geometry) override;

 private:
  std::atomic<EZoomImgDlg*> overview_{nullptr};
};

}  // namespace velo
