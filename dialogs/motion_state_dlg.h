#pragma once
// CMotionStateDlg: the motion graph. A small top-level window that shows the
// last 100 motion levels of the camera's motion stream as a line, with the
// alarm threshold as a red line across; while the camera has motion
// detection off it shows the page's message lines instead, or that
// detection is being updated, or that it is not active.
//
// It owns the MotionState it reads (one per StartStream) and refreshes
// itself every kRefreshMs from its own timer, on the UI thread, so the
// window is only ever drawn there. The camera's brand is not copied in: it
// is read from the page's settings whenever asked, so a brand the page names
// after the window was made holds at once.
//
// Threads: the UI thread only; the stream's worker fills the MotionState.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/motion_feed.h"
#include "dialogs/motion_history.h"
#include "net/connection_settings.h"
#include "net/http/event_parts.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace velo {

class CMotionStateDlg final : public platform::ui::Window {
 public:
  static constexpr platform::ui::Size kSize{320, 140};
  static constexpr uint32_t kRefreshTimer = 0;
  static constexpr uint32_t kRefreshMs = 100;
  static constexpr platform::ui::Colour kBackColour = platform::ui::Rgb(255, 255, 255);
  static constexpr platform::ui::Colour kLevelColour = platform::ui::Rgb(50, 50, 255);
  static constexpr platform::ui::Colour kThresholdColour = platform::ui::Rgb(255, 50, 50);
  static constexpr platform::ui::Colour kTextColour = platform::ui::Rgb(0, 0, 0);
  static constexpr int kLevelPenWidth = 3;
  static constexpr int kThresholdPenWidth = 2;
  static constexpr int kLineSpacing = 20;
  static constexpr std::string_view kNotActive = "Motion Detection Is Not Active";

  // `settings` gives the HTTP port and credentials when a stream starts,
  // and the camera's brand.
  explicit CMotionStateDlg(std::function<ConnectionSettings()> settings);
  ~CMotionStateDlg() override;

  // Replaces the stream (an empty path: the token stream) and starts the
  // graph from zero.
  void StartStream(const EventStreamAddress& address);
  // An empty title gives "Motion".
  void SetTitleText(const std::string& title);
  void SetMessage(std::string_view text);
  void SetUpdating(bool updating);
  // The camera's brand is "ORVEX" (the window belongs under the video).
  bool Orvex() const;

  // Takes the stream's new levels and redraws (the timer's work).
  void Refresh();
  const MotionHistory& History() const { return feed_.History(); }

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnTimer(uint32_t id) override;
  void OnPaint(platform::ui::Surface& client) override;

 private:
  void DrawText(platform::ui::Surface& client, std::string_view text, platform::ui::Point at);

  std::function<ConnectionSettings()> settings_;
  MotionFeed feed_;
  std::vector<std::string> lines_;
  bool updating_ = false;
  std::optional<platform::ui::Font> font_;
};

}  // namespace velo
