#pragma once
// One step of the render pipeline between the picture source and the present
// step that turns the picture into another (the fisheye dewarp, the e-zoom
// overview, the crop of a zoomed region).
//
// Threads: the render thread only; a stage sees the view state only as the
// copy the pipeline took at the start of the tick.

#include <cstdint>
#include <span>

#include "media/picture_header.h"
#include "platform/ui/geometry.h"
#include "view/view_geometry.h"
#include "view/view_state.h"

namespace velo {

// A picture as it passes along the pipeline: 24-bit BGR, bottom-up, rows
// padded to 4 bytes. The bits belong to whoever made the picture and stay
// valid until the end of the tick.
struct StagePicture {
  const uint8_t* bits = nullptr;
  media::BitmapInfoHeader header;
  int32_t pictureId = -1;
};

class PictureStage {
 public:
  virtual ~PictureStage() = default;
  // Start of each tick, before a picture is taken.
  virtual void Sync(const ViewState& state) = 0;
  // This stage needs the picture at its own size, not at the drawn size.
  virtual bool NeedsNativePicture() const = 0;
  // The part of a width × height picture (top-down pixels) this stage would
  // cut out of it, for a picture converted at the drawn size: the picture
  // source then converts only that part. Empty when the stage cuts nothing.
  virtual platform::ui::Rect SourceRegion(int /*width*/, int /*height*/) const { return {}; }
  // Something changed that must be drawn even without a new picture.
  virtual bool NeedsRedraw() const = 0;
  // The picture to draw into `target` (the picture rectangle); `in` when the
  // stage leaves it as it is. Notes its mapping in `geometry`.
  virtual StagePicture Transform(const StagePicture& in, const platform::ui::Rect& target, ViewGeometry& geometry) = 0;
};

}  // namespace velo
