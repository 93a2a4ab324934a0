#pragma once
// EZoomDlg: the digital zoom's floating dialog. A "Disable digital zoom"
// check box (ticked at first), the zoom factor slider (100 % to 400 %) with
// its labels, and on the right the overview of the whole picture where the
// zoomed region is a rectangle to drag and resize. Every change hands the
// region (ZoomArea) to the owner, which draws only that part of the picture.
//
// Threads: the UI thread; Overview().ShowPicture from the render thread (see
// EZoomImgDlg).

#include <functional>
#include <memory>
#include <optional>

#include "dialogs/ezoom_img_dlg.h"
#include "dialogs/ezoom_region.h"
#include "dialogs/slider_bar.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace velo {

class EZoomDlg final : public platform::ui::Window {
 public:
  static constexpr platform::ui::Size kSize{420, 210};
  static constexpr platform::ui::Rect kCheckBox{12, 16, 200, 36};
  static constexpr platform::ui::Rect kSlider{12, 110, 192, 140};
  static constexpr platform::ui::Colour kBackColour = platform::ui::Rgb(255, 255, 255);
  static constexpr platform::ui::Colour kTextColour = platform::ui::Rgb(48, 48, 48);
  static constexpr platform::ui::Colour kGreyTextColour = platform::ui::Rgb(160, 160, 160);

  EZoomDlg(EZoomImgDlg::Placement place, std::function<void(const ZoomArea&)> changed);
  ~EZoomDlg() override;

  // The check box as a click sets it.
  void SetDisabled(bool disabled);
  bool Disabled() const { return region_.Disabled(); }
  // The slider's factor: the region's size about its centre.
  void SetZoomPercent(int32_t percent);
  int32_t ZoomPercent() const { return percent_; }
  ZoomArea Area() const { return region_.Area(); }
  // The region of a width x height picture the video window draws.
  platform::ui::Rect SourceRect(int32_t width, int32_t height) const { return ZoomSourceRect(Area(), width, height); }

  EZoomImgDlg& Overview() { return *overview_; }
  SliderBar& Slider() { return *slider_; }

 protected:
  void OnCreate() override;
  void OnPaint(platform::ui::Surface& client) override;
  void OnMouseUp(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;

 private:
  void Changed();

  EZoomRegion region_;
  std::function<void(const ZoomArea&)> changed_;
  std::unique_ptr<SliderBar> slider_;
  std::unique_ptr<EZoomImgDlg> overview_;
  int32_t percent_ = EZoomRegion::kMinPercent;
  std::optional<platform::ui::Font> font_;
};

}  // namespace velo
