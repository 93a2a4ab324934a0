#pragma once
// The full-screen window's digital zoom as a stage of the render pipeline:
// while the window shows a zoomed picture, the region the zoom chose is cut
// out of the picture and drawn over the whole picture rectangle. A dewarped
// picture is never zoomed (the fisheye views zoom themselves).
//
// Threads: the render thread only (PictureStage).

#include <cstdint>
#include <vector>

#include "view/picture_stage.h"

namespace velo {

class DigitalZoomStage final : public PictureStage {
 public:
  void Sync(const ViewState& state) override;
  bool NeedsNativePicture() const override { return Active(); }
  bool NeedsRedraw() const override { return changed_; }
  StagePicture Transform(const StagePicture& in, const platform::ui::Rect& target, ViewGeometry& geometry) override;

 private:
  bool Active() const { return fullScreen_ && zoom_.Zoomed(); }

  bool fullScreen_ = false;
  DigitalZoom zoom_;
  bool changed_ = false;
  std::vector<uint8_t> buffer_;
};

}  // namespace velo
