#pragma once
// The fisheye views' part of the video window's input: the page's fisheye
// settings and calibration requests (edits of the view state's fisheye
// record), and the wheel, which zooms the dewarped view one step a notch
// once the fisheye controller exists. A notch in the same direction as the
// one before within 200 ms of it is ignored (a wheel that spins on).
//
// Threads: the UI thread only.

#include <cstdint>
#include <functional>

#include "view/fisheye_settings.h"
#include "view/pointer_handler.h"

namespace velo {

class ViewStateStore;

class FisheyeHandler final : public PointerHandler {
 public:
  static constexpr uint32_t kRepeatedNotchMs = 200;

  // `changed` runs after every edit (the window wakes its render thread).
  FisheyeHandler(ViewStateStore* store, std::function<void()> changed)
      : store_(store), changed_(std::move(changed)) {}

  // One edit of the page's fisheye settings; the edit's answer is passed on.
  bool Edit(const std::function<bool(FisheyeSettings&)>& edit);
  FisheyeSettings Settings() const;
  void RequestCalibration();

  bool WantsWheel() const override;
  bool OnWheel(int delta, uint32_t tick) override;

 private:
  ViewStateStore* store_;
  std::function<void()> changed_;
  bool haveNotch_ = false;
  int lastDirection_ = 0;
  uint32_t lastNotchTick_ = 0;
};

}  // namespace velo
