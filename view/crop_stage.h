#pragma once
// The render pipeline's crop: cuts the part of the picture the view zooms
// into out of it, for the present step to stretch over the picture
// rectangle, and records that part in the view geometry so that the mouse,
// the face boxes and every overlay map against what is really drawn.
//
// Two zooms choose the part: the e-zoom dialog's area (on any picture) and,
// inside it, the full-screen window's digital zoom (not on a dewarped
// picture: the fisheye views zoom themselves). With both, the digital zoom
// works within the e-zoom's area, as if that were the whole picture.
//
// Threads: the render thread only (PictureStage).

#include <cstdint>
#include <vector>

#include "overlay/zoom_area.h"
#include "view/digital_zoom.h"
#include "view/picture_stage.h"

namespace velo {

class CropStage final : public PictureStage {
 public:
  void Sync(const ViewState& state) override;
  // The zoomed part is cut from the decoder's planes before they are scaled
  // (SourceRegion); on a picture converted whole for another stage, it is
  // cut from that (Transform).
  bool NeedsNativePicture() const override { return false; }
  platform::ui::Rect SourceRegion(int width, int height) const override;
  bool NeedsRedraw() const override { return changed_; }
  StagePicture Transform(const StagePicture& in, const platform::ui::Rect& target, ViewGeometry& geometry) override;

  // The part of a width x height picture drawn under these zooms (top-down
  // pixels); the whole picture when neither zooms.
  static platform::ui::Rect Region(const ZoomArea& ezoom, bool digitalZoom, const DigitalZoom& zoom, int width,
                                   int height);

 private:
  bool DigitalZoomActive() const { return fullScreen_ && zoom_.Zoomed(); }

  ZoomArea ezoom_;
  bool fullScreen_ = false;
  DigitalZoom zoom_;
  bool changed_ = false;
  std::vector<uint8_t> buffer_;
};

// The region (top-down pixels) of a bottom-up BGR24 picture copied into
// `out` as a picture of its own; the input unchanged when the region is the
// whole picture or does not lie on it.
StagePicture CropPicture(const StagePicture& in, const platform::ui::Rect& region, std::vector<uint8_t>& out);

}  // namespace velo
