/*
 * Draws the newest motion level as a filled bar inside a ten-step frame. Each timer message takes
 * new levels from feed_ and asks for a repaint. OnPaint renders Draw into an offscreen surface the
 * size of the client area, then copies that surface to the window in one blit.
 */
#include "dialogs/motion_state_bar_dlg.h"


namespace velo {

using platform::ui::Brush;
using platform::ui::Pen;
using platform::ui::Rect;
using platform::ui::Surface;

CMotionStateBarDlg::CMotionStateBarDlg(std::function<ConnectionSettings()> settings)
    : feed_(std::move(settings)) {}

CMotionStateBarDlg::~CMotionStateBarDlg() {
  // Destroying the window in the body happens before feed_ and offscreen_ are destroyed.
  Destroy();
}

void CMotionStateBarDlg::StartStream(const EventStreamAddress& address) {
  feed_.Start(address);
  Invalidate();
}

void CMotionStateBarDlg::SetBackColour(platform::ui::Colour colour) {
  if (colour == backColour_) return;
  backColour_ = colour;
  Invalidate();
}

void CMotionStateBarDlg::OnTimer(uint32_t id) {
  if (id == kTimer) Refresh();
}

void CMotionStateBarDlg::Refresh() {
  feed_.Take();
  Invalidate();
}

void CMotionStateBarDlg::Draw(Surface& surface, const MotionHistory& history, platform::ui::Colour back) {
  const Rect client{0, 0, surface.Width(), surface.Height()};
  surface.FillRect(client, back);
  const Rect frame = BarFrame(client);
  // When the frame is under kBarMinimum pixels in either direction, only the background is drawn.
  if (frame.Height() < kBarMinimum || frame.Width() < kBarMinimum) return;
  if (history.Enabled()) {
    const platform::ui::Colour colour = history.Alarm() ? kAlarmColour : kQuietColour;
    surface.SetPen(Pen::Solid(colour, 2));
    surface.SetBrush(Brush::Solid(colour));
    surface.Rectangle(BarFill(frame, history.Newest()));
  }
  surface.SetPen(Pen::Solid(kFrameColour, 1));
  surface.SetBrush(Brush::Null());
  surface.Rectangle(frame);
  // Nine lines split the frame into ten steps; in a frame 70 high they sit 7, 14, up to 63 pixels
  // above the bottom.
  for (int j = 1; j <= 9; ++j) {
    const int y = frame.bottom - frame.Height() * j / 10;
    surface.Line({frame.left, y}, {frame.right, y});
  }
}

void CMotionStateBarDlg::OnPaint(Surface& client) {
  const Rect r = ClientRect();
  // The offscreen surface is rebuilt only when the client size has changed.
  if (offscreen_.Width() != r.Width() || offscreen_.Height() != r.Height()) {
    offscreen_ = Surface(r.Width(), r.Height());
  }
  Draw(offscreen_, feed_.History(), backColour_);
  client.BitBlt(offscreen_, r, {0, 0});
}

}  // namespace velo
