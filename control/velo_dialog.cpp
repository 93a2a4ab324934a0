/*
 * Hosts the video window, an optional motion bar and the painter that draws the frame border
 * around the picture. OnCreate makes the video child over link_, lays out, starts its render
 * thread and sets two timers. OnDestroy undoes all of this, stopping the render thread before
 * destroying the window it draws into. The service timer polls the link and services the video
 * window, and the statistics timer moves the frame and picture counters to the video window.
 * Layout gives the bar a fixed column on the right and makes a new painter whenever the size
 * changes.
 */
#include "control/velo_dialog.h"

#include "dialogs/motion_state_bar_dlg.h"

namespace velo {

using platform::ui::Rect;

CVeloActiveXDlg::~CVeloActiveXDlg() { Destroy(); }

void CVeloActiveXDlg::OnCreate() {
  imgDlg_ = std::make_unique<CImgDlg>(&link_);
  // If the video window cannot be created, the dialog carries on without it, and every later use
  // checks for null.
  if (!imgDlg_->Create(this, ClientRect(), "video", false)) {
    imgDlg_.reset();
  }
  // initialised_ is set only after this forced layout, so OnSize calls during creation are
  // ignored.
  Layout(true);
  initialised_ = true;
  if (imgDlg_ != nullptr) {
    imgDlg_->Show(true);
    imgDlg_->StartRenderThread();
  }
  SetTimer(kStatisticsTimer, kStatisticsIntervalMs);
  SetTimer(kServiceTimer, kServiceIntervalMs);
}

void CVeloActiveXDlg::OnDestroy() {
  if (imgDlg_ != nullptr) {
    imgDlg_->StopRenderThread();
    imgDlg_->Destroy();
    imgDlg_.reset();
  }
  KillTimer(kServiceTimer);
  KillTimer(kStatisticsTimer);
  if (motionBar_ != nullptr) {
    motionBar_->KillTimer(CMotionStateBarDlg::kTimer);
    motionBar_.reset();
  }
  // The painter goes after the video window, which held a pointer to it.
  painter_.reset();
  initialised_ = false;
}

void CVeloActiveXDlg::OnTimer(uint32_t id) {
  if (id == kServiceTimer) {
    Layout();
    // Sessions start and stop only here, on the UI thread.
    const bool closed = link_.Poll();
    if (imgDlg_ != nullptr) imgDlg_->Service(closed);
  } else if (id == kStatisticsTimer) {
    // Both counters are taken, which resets them on each statistics tick.
    framesLastSecond_ = imgDlg_ != nullptr ? imgDlg_->TakeFramesCounted() : 0;
    const int32_t received = link_.TakeReceivedPictures();
    if (imgDlg_ != nullptr) imgDlg_->RefreshStreamInfo(received, framesLastSecond_);
    link_.Touch();
    if (imgDlg_ != nullptr) imgDlg_->UpdateWheel(link_.HasSession(), framesLastSecond_, link_.Live().VideoEnabled());
  }
}

void CVeloActiveXDlg::OnSize(int, int) {
  if (initialised_) Layout();
}

bool CVeloActiveXDlg::Layout(bool force) {
  const Rect client = ClientRect();
  // Only right and bottom are compared, so this returns false unless the size changed or force is
  // set.
  if (!force && client.right == lastClient_.right && client.bottom == lastClient_.bottom) return false;
  lastClient_ = client;
  Rect video = client;
  if (motionBar_ != nullptr) video.right -= kMotionBarWidth;
  if (imgDlg_ != nullptr) {
    imgDlg_->Move(video);
    // The video window drops its painter before the old one is replaced, so it never holds a freed
    // one.
    imgDlg_->SetPainter(nullptr);
  }
  // The painter's back buffer has the window's size fixed at creation, so a
  // new size needs a new painter.
  painter_ = std::make_unique<FramePainter>(platform::ui::Size{video.Width(), video.Height()});
  painter_->SetBorderWidth(borderWidth_);
  if (imgDlg_ != nullptr) imgDlg_->SetPainter(painter_.get());
  if (motionBar_ != nullptr) motionBar_->Move({video.right, client.top, client.right, client.bottom});
  Invalidate();
  return true;
}

void CVeloActiveXDlg::SetBackColour(platform::ui::Colour colour) {
  backColour_ = colour;
  if (motionBar_ != nullptr) motionBar_->SetBackColour(colour);
}

CMotionStateBarDlg& CVeloActiveXDlg::EnsureMotionBar() {
  if (motionBar_ == nullptr) {
    motionBar_ = std::make_unique<CMotionStateBarDlg>([this] { return link_.Active(); });
    motionBar_->SetBackColour(backColour_);
    motionBar_->Create(this, {}, "motion bar", false);
    // A forced layout carves the bar's column out of the video area as soon as the bar exists.
    Layout(true);
    motionBar_->Show(true);
    motionBar_->SetTimer(CMotionStateBarDlg::kTimer, CMotionStateBarDlg::kTimerMs);
  }
  return *motionBar_;
}

void CVeloActiveXDlg::ShowMotionState(bool on) {
  if (motionStyleBar_) {
    EnsureMotionBar();
  } else if (imgDlg_ != nullptr) {
    imgDlg_->ShowMotionState(on);
  }
}

void CVeloActiveXDlg::StartMotion(const std::string& url) {
  const EventStreamAddress address = ParseEventStreamAddress(url);
  if (motionStyleBar_) {
    EnsureMotionBar().StartStream(address);
  } else if (imgDlg_ != nullptr) {
    imgDlg_->StartMotionStream(address);
  }
}

void CVeloActiveXDlg::SetBorderWidth(int width) {
  // The stored width is given to each painter that Layout makes later.
  borderWidth_ = width;
  // The video window hands the new placement to its render thread.
  if (imgDlg_ != nullptr) {
    imgDlg_->SetBorderWidth(width);
  } else if (painter_) {
    painter_->SetBorderWidth(width);
  }
  Invalidate();
}

void CVeloActiveXDlg::OnPaint(platform::ui::Surface& client) {
  if (!painter_) return;
  client.FillRect(painter_->PictureRect(), kNoPictureColour);
  painter_->PaintBorder(client);
}

}  // namespace velo
