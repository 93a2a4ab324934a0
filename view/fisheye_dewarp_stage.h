#pragma once
// The render pipeline's fisheye stage: owns the FisheyeViewManager (made when
// the page first asks for a fisheye setting) and its dewarp buffer, keeps the
// manager in step with the page's fisheye settings, and dewarps each picture
// to draw into the current layout.
//
// Threads: the render thread only (made and destroyed with the pipeline, on
// the UI thread, while the render thread is not running).

#include <cstdint>
#include <memory>
#include <vector>

#include "view/fisheye_settings.h"
#include "view/picture_stage.h"

namespace velo {

class FisheyeViewManager;

class FisheyeDewarpStage final : public PictureStage {
 public:
  // The largest dewarped picture (the dewarp buffer's size).
  static constexpr size_t kDewarpBufferBytes = 12582912;

  FisheyeDewarpStage();
  ~FisheyeDewarpStage() override;

  void Sync(const ViewState& state) override;
  bool NeedsNativePicture() const override;
  bool NeedsRedraw() const override;
  StagePicture Transform(const StagePicture& in, const platform::ui::Rect& target, ViewGeometry& geometry) override;

  bool HasManager() const { return manager_ != nullptr; }

 private:
  // `fullScreen`: the views are shown in the full-screen window (its twin
  // layouts, with the same aim).
  void Apply(const FisheyeSettings& next, bool fullScreen);
  // The mouse's steering since the last tick, onto the current layout's views.
  void Steer(FisheyeViewManager& m, const FisheyeSteering& next);

  std::unique_ptr<FisheyeViewManager> manager_;
  std::vector<uint8_t> buffer_;
  // What the manager was last given, to pass on only what changed.
  FisheyeSettings applied_;
  bool fullScreenApplied_ = false;
  // The size dewarped into last: where a clicked view lies.
  platform::ui::Size lastViewSize_;
  bool refreshPending_ = false;
};

}  // namespace velo
