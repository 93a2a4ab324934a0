/*
 * Builds the digital zoom dialog from one EZoomRegion shared by a SliderBar and an EZoomImgDlg
 * overview. The slider and the check box change the region here, and the overview changes it under
 * the mouse. Every change ends in Changed, which hands the region's ZoomArea to the owner's
 * callback. The percent drawn above the slider is kept in percent_, apart from the region.
 */
#include "dialogs/ezoom_dlg.h"

#include <algorithm>
#include <string>

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

EZoomDlg::EZoomDlg(EZoomImgDlg::Placement place, std::function<void(const ZoomArea&)> changed)
    : changed_(std::move(changed)),
      slider_(std::make_unique<SliderBar>(EZoomRegion::kSliderRange, false,
                                          [this](int32_t value) {
                                            // The label follows every slider value, but the region
                                            // is resized only for factors at or above kMinPercent;
                                            // value 150 gives 250 %.
                                            const int32_t percent = EZoomRegion::SliderPercent(value, false);
                                            percent_ = percent;
                                            Invalidate();
                                            if (percent >= EZoomRegion::kMinPercent) SetZoomPercent(percent);
                                          })),
      overview_(std::make_unique<EZoomImgDlg>(&region_, std::move(place), [this] { Changed(); })) {}

EZoomDlg::~EZoomDlg() {
  // The window and its children are destroyed first, while overview_ and slider_ still exist; only
  // then are their objects released.
  Destroy();
  overview_.reset();
  slider_.reset();
}

void EZoomDlg::OnCreate() {
  const Rect client = ClientRect();
  slider_->Create(this, kSlider, "zoom factor");
  slider_->Enable(!region_.Disabled());
  // The overview takes the right half, 20 pixels in from the edges.
  overview_->Create(this, {client.Width() / 2, 20, client.right - 20, client.bottom - 20}, "overview");
}

void EZoomDlg::Changed() {
  if (changed_) changed_(region_.Area());
}

void EZoomDlg::SetDisabled(bool disabled) {
  // Setting the same state again does nothing: no repaint and no call to the owner.
  if (disabled == region_.Disabled()) return;
  region_.SetDisabled(disabled);
  slider_->Enable(!disabled);
  overview_->RegionChanged();
  Invalidate();
  Changed();
}

void EZoomDlg::SetZoomPercent(int32_t percent) {
  region_.SetZoomPercent(percent);
  // The region clamps on its own; percent_ is clamped the same way so the label and slider agree
  // with it, e.g. 500 becomes 400 and the slider goes to 300.
  percent_ = std::clamp(percent, EZoomRegion::kMinPercent, EZoomRegion::kMaxPercent);
  slider_->SetValue(percent_ - EZoomRegion::kMinPercent);
  overview_->RegionChanged();
  Invalidate();
  Changed();
}

void EZoomDlg::OnMouseUp(platform::ui::MouseButton button, uint32_t, Point client) {
  // The whole kCheckBox rectangle, label included, toggles the state.
  if (button == platform::ui::MouseButton::kLeft && kCheckBox.Contains(client)) SetDisabled(!region_.Disabled());
}

void EZoomDlg::OnPaint(platform::ui::Surface& client) {
  if (!font_) font_.emplace("Arial", 12);
  client.FillRect(ClientRect(), kBackColour);
  // The check box: a square, ticked with a cross while zoom is disabled.
  const Rect box{kCheckBox.left, kCheckBox.top + 3, kCheckBox.left + 14, kCheckBox.top + 17};
  client.SetBrush(platform::ui::Brush::Solid(kBackColour));
  client.SetPen(platform::ui::Pen::Solid(kTextColour, 1));
  client.Rectangle(box);
  if (region_.Disabled()) {
    client.Line({box.left + 3, box.top + 3}, {box.right - 4, box.bottom - 4});
    client.Line({box.right - 4, box.top + 3}, {box.left + 3, box.bottom - 4});
  }
  client.DrawText(*font_, "Disable digital zoom", {box.right + 6, kCheckBox.top + 2}, kTextColour);
  // The factor texts, greyed while zoom is disabled (as their controls are).
  const platform::ui::Colour text = region_.Disabled() ? kGreyTextColour : kTextColour;
  client.DrawText(*font_, "Zoom Factors:", {kSlider.left, kSlider.top - 40}, text);
  client.DrawText(*font_, std::to_string(percent_) + "%", {kSlider.left + 110, kSlider.top - 40}, text);
  client.DrawText(*font_, "100%", {kSlider.left, kSlider.bottom + 6}, text);
  client.DrawText(*font_, "400%", {kSlider.right - 34, kSlider.bottom + 6}, text);
}

}  // namespace velo
