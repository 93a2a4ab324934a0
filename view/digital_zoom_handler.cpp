#include "view/digital_zoom_handler.h"

#include <algorithm>
#include <cstdlib>

#include "view/view_state_store.h"

namespace velo {

void DigitalZoomHandler::Reset() {
  store_->Edit([](ViewState& state) { state.zoom = DigitalZoom{}; });
  if (changed_) changed_();
}

bool DigitalZoomHandler::OnPress(const PointerEvent& event) {
  using platform::ui::MouseButton;
  const MouseButton pans = ptzSteers_ && ptzSteers_() ? MouseButton::kRight : MouseButton::kLeft;
  if (event.button != pans) return false;
  last_ = event.client;
  return true;
}

void DigitalZoomHandler::OnDrag(const PointerEvent& event) {
  // Other buttons pressed or released meanwhile arrive here too, at the
  // point the last move gave: they pan by nothing.
  const int dx = event.client.x - last_.x;
  const int dy = event.client.y - last_.y;
  last_ = event.client;
  if (dx == 0 && dy == 0) return;
  // The size of what the zoom works within, as the last frame drawn had it:
  // the picture, or the e-zoom's area of it.
  const ViewGeometry geometry = store_->Geometry();
  store_->Edit([&](ViewState& state) {
    const platform::ui::Rect within = ZoomSourceRect(state.ezoom, geometry.sourceWidth, geometry.sourceHeight);
    state.zoom.Pan(dx, dy, within.Width(), within.Height(), geometry.client.Width(), geometry.client.Height());
  });
  if (changed_) changed_();
}

bool DigitalZoomHandler::OnWheel(int delta, uint32_t /*tick*/) {
  if (delta == 0) return false;
  // A delta of several notches counts as that many.
  const int notches = std::max(1, std::abs(delta) / platform::ui::kWheelDelta);
  store_->Edit([&](ViewState& state) {
    for (int i = 0; i < notches; ++i) state.zoom.Wheel(delta);
  });
  if (changed_) changed_();
  return true;
}

}  // namespace velo
