#pragma once
// CMotionStateBarDlg: the motion bar docked to the right of the video. Shows
// the camera's newest motion level as a vertical bar in a 10-step frame, red
// above the alarm threshold and green below; an empty frame while motion
// detection is off.
//
// It owns the MotionState it reads (one per StartStream) and redraws on
// every timer message it receives (its owner starts the timer).
//
// Threads: the UI thread only; the stream's worker fills the MotionState.

#include <functional>
#include <memory>
#include <string>

#include "dialogs/motion_feed.h"
#include "dialogs/motion_history.h"
#include "net/connection_settings.h"
#include "net/http/event_parts.h"
#include "platform/ui/surface.h"
#include "platform/ui/window.h"

namespace velo {

class CMotionStateBarDlg final : public platform::ui::Window {
 public:
  static constexpr uint32_t kTimer = 0;
  static constexpr uint32_t kTimerMs = 20;
  static constexpr platform::ui::Colour kAlarmColour = platform::ui::Rgb(255, 50, 50);
  static constexpr platform::ui::Colour kQuietColour = platform::ui::Rgb(90, 255, 90);
  static constexpr platform::ui::Colour kFrameColour = platform::ui::Rgb(0, 0, 0);
  static constexpr platform::ui::Colour kDefaultBackColour = platform::ui::Rgb(255, 255, 255);

  // `settings` gives the HTTP port and credentials when a stream starts.
  explicit CMotionStateBarDlg(std::function<ConnectionSettings()> settings);
  ~CMotionStateBarDlg() override;

  void StartStream(const EventStreamAddress& address);
  void SetBackColour(platform::ui::Colour colour);
  platform::ui::Colour BackColour() const { return backColour_; }

  const MotionHistory& History() const { return feed_.History(); }

  // The bar onto a surface of the client area's size.
  static void Draw(platform::ui::Surface& surface, const MotionHistory& history, platform::ui::Colour back);

 protected:
  void OnTimer(uint32_t id) override;
  void OnPaint(platform::ui::Surface& client) override;

 private:
  void Refresh();

  MotionFeed feed_;
  platform::ui::Colour backColour_ = kDefaultBackColour;
  platform::ui::Surface offscreen_;  // the client area's size; remade on a resize
};

}  // namespace velo
