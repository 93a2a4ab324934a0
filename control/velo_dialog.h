#pragma once
// The control's child dialog: it fills the control's window, embeds the camera
// link, and lays out the video window (and the docked motion bar, when there
// is one) inside itself, giving the video window a FramePainter of its size.
//
// The video window covers the dialog (but for a docked motion bar); the
// dialog paints the same empty picture area underneath, so that a resize never
// shows anything else.
//
// Threads: the UI thread.

#include <memory>

#include "session/camera_link.h"
#include "view/img_dlg.h"
#include "platform/ui/window.h"
#include "view/frame_painter.h"
#include "view/video_window_host.h"

namespace velo {

class CMotionStateBarDlg;

class CVeloActiveXDlg final : public platform::ui::Window, public VideoWindowHost {
 public:
  // The motion bar's width when docked to the right of the video.
  static constexpr int kMotionBarWidth = 50;
  // The picture area shown while there is no picture.
  static constexpr platform::ui::Colour kNoPictureColour = platform::ui::Rgb(40, 40, 40);

  CVeloActiveXDlg() = default;
  ~CVeloActiveXDlg() override;

  IPCameraLink& Link() { return link_; }
  // Null until the video window is created.
  CImgDlg* VideoWindow() const { return imgDlg_.get(); }
  CMotionStateBarDlg* MotionBar() const { return motionBar_; }
  bool Initialised() const { return initialised_; }

  // Re-reads the client rectangle and lays out the children; unless forced,
  // nothing happens when its right and bottom are unchanged. True when a layout
  // was done.
  bool Layout(bool force = false) override;

  void SetBorderWidth(int width);
  int BorderWidth() const { return borderWidth_; }
  void SetBackColour(platform::ui::Colour colour) { backColour_ = colour; }
  platform::ui::Colour BackColour() const { return backColour_; }
  const FramePainter* Painter() const { return painter_.get(); }

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnSize(int width, int height) override;
  void OnPaint(platform::ui::Surface& client) override;

 private:
  IPCameraLink link_;
  std::unique_ptr<CImgDlg> imgDlg_;
  CMotionStateBarDlg* motionBar_ = nullptr;
  std::unique_ptr<FramePainter> painter_;
  bool initialised_ = false;
  platform::ui::Rect lastClient_{-1, -1, -1, -1};
  int borderWidth_ = FramePainter::kDefaultBorderWidth;
  platform::ui::Colour backColour_ = 0xFFFFFF;  // colours only the motion bar
};

}  // namespace velo
