/*
 * Shows the motion history as a line graph with the threshold drawn across it, or text lines while
 * detection is off. Its own timer is started in OnCreate and killed in OnDestroy; every kRefreshMs
 * it takes the feed's new levels and repaints. settings_ is called again on each Orvex query
 * rather than kept as a copy.
 */
#include "dialogs/motion_state_dlg.h"

#include <utility>

namespace velo {

using platform::ui::Pen;
using platform::ui::Point;
using platform::ui::Rect;
using platform::ui::Surface;

CMotionStateDlg::CMotionStateDlg(std::function<ConnectionSettings()> settings)
    : settings_(std::move(settings)), feed_(settings_) {}

// An empty settings_ counts as not ORVEX.
bool CMotionStateDlg::Orvex() const { return settings_ && settings_().brand == "ORVEX"; }

CMotionStateDlg::~CMotionStateDlg() {
  Destroy();
}

void CMotionStateDlg::OnCreate() {
  if (Title().empty()) SetTitle("Motion");
  SetTimer(kRefreshTimer, kRefreshMs);
}

void CMotionStateDlg::OnDestroy() { KillTimer(kRefreshTimer); }

void CMotionStateDlg::OnTimer(uint32_t id) {
  if (id == kRefreshTimer) Refresh();
}

void CMotionStateDlg::StartStream(const EventStreamAddress& address) {
  feed_.Start(address);
  Invalidate();
}

void CMotionStateDlg::SetTitleText(const std::string& title) { SetTitle(title.empty() ? "Motion" : title); }

void CMotionStateDlg::SetMessage(std::string_view text) {
  lines_ = MessageLines(text);
  Invalidate();
}

void CMotionStateDlg::SetUpdating(bool updating) {
  updating_ = updating;
  Invalidate();
}

void CMotionStateDlg::Refresh() {
  feed_.Take();
  Invalidate();
}

void CMotionStateDlg::DrawText(Surface& client, std::string_view text, Point at) {
  // The font is made on the first text drawn and then kept.
  if (!font_) font_.emplace("Arial", 14);
  client.DrawText(*font_, text, at, kTextColour);
}

void CMotionStateDlg::OnPaint(Surface& client) {
  const Rect r = ClientRect();
  client.FillRect(r, kBackColour);
  if (feed_.History().Enabled()) {
    const std::vector<Point> points = GraphPoints(feed_.History(), r);
    client.SetPen(Pen::Solid(kLevelColour, kLevelPenWidth));
    client.Polyline(points);
    const int y = GraphThresholdY(feed_.History().Sensitivity(), r);
    client.SetPen(Pen::Solid(kThresholdColour, kThresholdPenWidth));
    client.Line({r.left, y}, {r.right, y});
    // While detection is on, the graph replaces all the text.
    return;
  }
  const int middle = r.bottom / 2;
  if (!lines_.empty()) {
    const int count = static_cast<int>(lines_.size());
    // This centres the block on the middle: with middle 70, three lines start at 50 (50, 70, 90)
    // and two lines start at 60 (60, 80).
    int y = middle - (count / 2) * kLineSpacing + (count % 2 == 0 ? 10 : 0);
    for (const std::string& line : lines_) {
      // Lines that fall outside the client area are skipped.
      if (y >= r.top && y < r.bottom) DrawText(client, line, {r.left + 2, y});
      y += kLineSpacing;
    }
  } else if (updating_) {
    DrawText(client, "Motion Detection Updating", {r.left + 25, middle - 15});
    DrawText(client, "Please Wait", {r.left + 83, middle + 15});
  } else {
    DrawText(client, kNotActive, {r.left + 2, middle});
  }
}

}  // namespace velo
