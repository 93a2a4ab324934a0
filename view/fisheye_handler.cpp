#include "view/fisheye_handler.h"

#include "platform/clock.h"
#include "view/view_state_store.h"

namespace velo {

bool FisheyeHandler::Edit(const std::function<bool(FisheyeSettings&)>& edit) {
  bool answer = false;
  store_->Edit([&](ViewState& state) {
    answer = edit(state.fisheye);
    ++state.redrawRequests;
  });
  if (changed_) changed_();
  return answer;
}

FisheyeSettings FisheyeHandler::Settings() const { return store_->Read().fisheye; }

void FisheyeHandler::RequestCalibration() {
  Edit([](FisheyeSettings& s) {
    s.RequestCalibration();
    return true;
  });
}

bool FisheyeHandler::WantsWheel() const { return store_->Read().fisheye.wanted; }

bool FisheyeHandler::OnWheel(int delta, uint32_t tick) {
  if (delta == 0 || !WantsWheel()) return false;
  const int direction = delta > 0 ? 1 : -1;
  // An ignored notch does not renew the window.
  if (haveNotch_ && direction == lastDirection_ && !platform::TickExpired(tick, lastNotchTick_, kRepeatedNotchMs)) {
    return true;
  }
  haveNotch_ = true;
  lastDirection_ = direction;
  lastNotchTick_ = tick;
  store_->Edit([&](ViewState& state) { state.fisheye.zoomStepsAsked += direction; });
  if (changed_) changed_();
  return true;
}

}  // namespace velo
