#pragma once
// The control's child dialog: it fills the control's window, embeds the camera
// link and services it on its timers, and lays out the video window (and the docked motion bar, when there
// is one) inside itself, giving the video window a FramePainter of its size.
//
// The video window covers the dialog (but for a docked motion bar); the
// dialog paints the same empty picture area underneath, so that a resize never
// shows anything else.
//
// Threads: the UI thread.

#include <memory>

#include "dialogs/motion_state_bar_dlg.h"
#include "session/camera_link.h"
#include "view/img_dlg.h"
#include "platform/ui/window.h"
#include "view/frame_painter.h"

namespace velo {

class CVeloActiveXDlg final : public platform::ui::Window {
 public:
  // The motion bar's width when docked to the right of the video.
  static constexpr int kMotionBarWidth = 50;
  // The camera link's service: every 20 ms (requests applied, sessions
  // started and stopped, the layout kept), and once a second (statistics,
  // the session touched so that it does not time out).
  static constexpr uint32_t kServiceTimer = 0;
  static constexpr uint32_t kServiceIntervalMs = 20;
  static constexpr uint32_t kStatisticsTimer = 1;
  static constexpr uint32_t kStatisticsIntervalMs = 1000;
  // The picture area shown while there is no picture.
  static constexpr platform::ui::Colour kNoPictureColour = platform::ui::Rgb(40, 40, 40);

  CVeloActiveXDlg() = default;
  ~CVeloActiveXDlg() override;

  IPCameraLink& Link() { return link_; }
  // Null until the video window is created.
  CImgDlg* VideoWindow() const { return imgDlg_.get(); }
  CMotionStateBarDlg* MotionBar() const { return motionBar_.get(); }
  // The motion-state display: the video window's graph, or the bar docked
  // right of the video ("MOTIONDLG" = "BAR").
  void SetMotionStyleBar(bool bar) { motionStyleBar_ = bar; }
  bool MotionStyleBar() const { return motionStyleBar_; }
  // Creates, docks and shows the bar, and starts its timer; an existing bar
  // is left as it is.
  CMotionStateBarDlg& EnsureMotionBar();
  // ShowMotionState and CloseMotionState: the bar is made sure of, or the
  // graph shown or hidden.
  void ShowMotionState(bool on);
  // StartMotion: the motion stream for the bar or the graph.
  void StartMotion(const std::string& url);
  bool Initialised() const { return initialised_; }

  // Re-reads the client rectangle and lays out the children; unless forced,
  // nothing happens when its right and bottom are unchanged. True when a layout
  // was done.
  bool Layout(bool force = false);

  void SetBorderWidth(int width);
  int BorderWidth() const { return borderWidth_; }
  void SetBackColour(platform::ui::Colour colour);
  platform::ui::Colour BackColour() const { return backColour_; }
  const FramePainter* Painter() const { return painter_.get(); }
  // The video window's frames counted in the last full second.
  int32_t FramesLastSecond() const { return framesLastSecond_; }

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnSize(int width, int height) override;
  void OnPaint(platform::ui::Surface& client) override;
  void OnTimer(uint32_t id) override;

 private:
  IPCameraLink link_;
  std::unique_ptr<CImgDlg> imgDlg_;
  std::unique_ptr<CMotionStateBarDlg> motionBar_;
  bool motionStyleBar_ = false;
  std::unique_ptr<FramePainter> painter_;
  bool initialised_ = false;
  platform::ui::Rect lastClient_{-1, -1, -1, -1};
  int borderWidth_ = FramePainter::kDefaultBorderWidth;
  platform::ui::Colour backColour_ = 0xFFFFFF;  // colours only the motion bar
  int32_t framesLastSecond_ = 0;
};

}  // namespace velo
