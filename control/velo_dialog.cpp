#include "control/velo_dialog.h"

namespace velo {

using platform::ui::Rect;

CVeloActiveXDlg::~CVeloActiveXDlg() { Destroy(); }

void CVeloActiveXDlg::OnCreate() {
  // The video window and its render thread join here once they exist; the
  // layout is made now either way so that the painter matches the window.
  Layout(true);
  initialised_ = true;
}

void CVeloActiveXDlg::OnDestroy() {
  painter_.reset();
  initialised_ = false;
}

void CVeloActiveXDlg::OnSize(int, int) {
  if (initialised_) Layout();
}

bool CVeloActiveXDlg::Layout(bool force) {
  const Rect client = ClientRect();
  if (!force && client.right == lastClient_.right && client.bottom == lastClient_.bottom) return false;
  lastClient_ = client;
  Rect video = client;
  if (motionBar_ != nullptr) video.right -= kMotionBarWidth;
  // The painter's back buffer has the window's size fixed at creation, so a
  // new size needs a new painter.
  painter_ = std::make_unique<FramePainter>(platform::ui::Size{video.Width(), video.Height()});
  painter_->SetBorderWidth(borderWidth_);
  Invalidate();
  return true;
}

void CVeloActiveXDlg::SetBorderWidth(int width) {
  borderWidth_ = width;
  if (painter_) painter_->SetBorderWidth(width);
  Invalidate();
}

void CVeloActiveXDlg::OnPaint(platform::ui::Surface& client) {
  if (!painter_) return;
  client.FillRect(painter_->PictureRect(), kNoPictureColour);
  painter_->PaintBorder(client);
}

}  // namespace velo
