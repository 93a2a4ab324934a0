/*
 * Keeps a fixed ring of the last kLength motion levels plus the stream's sensitivity, and turns
 * them into pixel geometry for the graph and bar windows. Apply writes levels into the ring and
 * Levels unrolls it oldest first. GraphPoints, GraphThresholdY, BarFrame and BarFill scale levels
 * of 0 to 100 into a client rectangle, and MessageLines splits page text into lines.
 */
#include "dialogs/motion_history.h"

#include <algorithm>

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

namespace {
// Clamping to 0..100 lets every stored level fit a uint8_t slot and keeps scaled heights inside
// the client area.
int32_t Level(int32_t value) { return std::clamp(value, 0, 100); }
}  // namespace

void MotionHistory::Reset() {
  ring_.fill(0);
  next_ = 0;
  cleared_ = false;
  sensitivity_ = kStartSensitivity;
}

void MotionHistory::Apply(bool enabled, int32_t sensitivity, std::span<const int32_t> levels) {
  enabled_ = enabled;
  if (!enabled) {
    // The zeroing happens only on the first off reading; the next enabled reading sets cleared_
    // back to false.
    if (!cleared_) {
      ring_.fill(0);
      next_ = 0;
      cleared_ = true;
    }
    return;
  }
  cleared_ = false;
  // If more than kLength levels arrive in one call, the earliest are overwritten and only the last
  // 100 remain.
  for (const int32_t level : levels) {
    ring_[static_cast<size_t>(next_)] = static_cast<uint8_t>(Level(level));
    next_ = (next_ + 1) % kLength;
  }
  sensitivity_ = Level(sensitivity);
}

std::array<int32_t, MotionHistory::kLength> MotionHistory::Levels() const {
  std::array<int32_t, kLength> levels{};
  // next_ is the slot written next, so it holds the oldest level: with next_ 3, levels[0] is
  // ring_[3] and levels[99] is ring_[2], the newest.
  for (int i = 0; i < kLength; ++i) levels[static_cast<size_t>(i)] = ring_[static_cast<size_t>((next_ + i) % kLength)];
  return levels;
}

std::vector<Point> GraphPoints(const MotionHistory& history, const Rect& client) {
  // The points spread over the whole width, the newest at the right edge.
  // (A whole-pixel step of width / 100 + 1 would put the newest levels past
  // the edge in most window widths.)
  const int span = std::max(client.Width() - 1, 0);
  std::vector<Point> points;
  points.reserve(MotionHistory::kLength);
  const auto levels = history.Levels();
  for (int j = 0; j < MotionHistory::kLength; ++j) {
    // Example: a width of 320 gives span 319, so j 99 lands on the last pixel at left + 319 and j
    // 50 at left + 161; a level of 20 in a client 140 high sits at y 112.
    points.push_back({client.left + j * span / (MotionHistory::kLength - 1),
                      client.bottom - levels[static_cast<size_t>(j)] * client.bottom / 100});
  }
  return points;
}

// Measured from the top, this matches GraphPoints for a level of 100 - sensitivity: sensitivity 80
// with bottom 140 gives y 112, the height of a level of 20.
int GraphThresholdY(int32_t sensitivity, const Rect& client) { return client.bottom * Level(sensitivity) / 100; }

Rect BarFrame(const Rect& client) {
  Rect frame;
  // Example: a client 100 x 50 is under 75 high, so the frame takes the whole height, but it is at
  // least 45 wide, so the frame runs from left + 5 to left + 45.
  if (client.Height() < kBarHeight + kBarInset) {
    frame.top = client.top;
    frame.bottom = client.bottom;
  } else {
    frame.bottom = client.bottom - kBarInset;
    frame.top = frame.bottom - kBarHeight;
  }
  if (client.Width() < kBarWidth + kBarInset) {
    frame.left = client.left;
    frame.right = client.right;
  } else {
    frame.left = client.left + kBarInset;
    frame.right = frame.left + kBarWidth;
  }
  return frame;
}

Rect BarFill(const Rect& frame, int32_t level) {
  // Example: a frame 70 high at level 50 is filled from bottom - 35 down to the bottom.
  return {frame.left, frame.bottom - Level(level) * frame.Height() / 100, frame.right, frame.bottom};
}

std::vector<std::string> MessageLines(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t at = 0;
  // Each search resumes just past the last line feed found, so "a\nb\n" gives "a", "b" and a final
  // empty line.
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', at)) {
    lines.emplace_back(text.substr(at, lf - at));
    at = lf + 1;
  }
  lines.emplace_back(text.substr(at));
  return lines;
}

}  // namespace velo
