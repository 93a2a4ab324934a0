#pragma once
// What the motion windows draw: the last kLength motion levels of a camera's
// motion stream (oldest overwritten), its sensitivity, and whether motion
// detection is on; plus the geometry of the graph and the bar. Levels above
// 100 - sensitivity count as motion (the alarm threshold).
//
// Pure: no window, socket or clock. Owned by one window, used on its thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"

namespace velo {

class MotionHistory {
 public:
  static constexpr int kLength = 100;
  static constexpr int32_t kStartSensitivity = 80;

  // A new stream: all zeros, the sensitivity back at kStartSensitivity.
  void Reset();
  // One reading of the stream. While it is on, the levels (oldest first) are
  // added and the sensitivity taken; when it goes off the history is zeroed
  // once, so that the next "on" starts from an empty graph.
  void Apply(bool enabled, int32_t sensitivity, std::span<const int32_t> levels);

  bool Enabled() const { return enabled_; }
  int32_t Sensitivity() const { return sensitivity_; }
  int32_t Newest() const { return ring_[(next_ + kLength - 1) % kLength]; }
  // True when the newest level is above the alarm threshold.
  bool Alarm() const { return 100 - sensitivity_ < Newest(); }
  // The history, oldest first.
  std::array<int32_t, kLength> Levels() const;

 private:
  std::array<uint8_t, kLength> ring_{};
  int next_ = 0;  // where the next level goes
  bool cleared_ = false;
  bool enabled_ = false;
  int32_t sensitivity_ = kStartSensitivity;
};

// The graph in a client area (top at 0): one point per level, oldest at the
// left edge, newest at the right, a level of 100 at the top; and the
// threshold line's height.
std::vector<platform::ui::Point> GraphPoints(const MotionHistory& history, const platform::ui::Rect& client);
int GraphThresholdY(int32_t sensitivity, const platform::ui::Rect& client);

// The bar's frame in a client area: kBarWidth x kBarHeight, 5 pixels in from
// the bottom-left corner, or the whole height (width) when the area is too
// small for that. Too small to draw into when under kBarMinimum either way.
inline constexpr int kBarWidth = 40;
inline constexpr int kBarHeight = 70;
inline constexpr int kBarInset = 5;
inline constexpr int kBarMinimum = 30;
platform::ui::Rect BarFrame(const platform::ui::Rect& client);
// The filled part of the frame for a level (0-100).
platform::ui::Rect BarFill(const platform::ui::Rect& frame, int32_t level);

// A message text as lines: split at every line feed, the last line being
// whatever follows the last one (possibly empty). No text, no lines.
std::vector<std::string> MessageLines(std::string_view text);

}  // namespace velo
