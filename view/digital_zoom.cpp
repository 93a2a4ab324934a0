/*
 * Turns wheel events into zoom levels and drags into a pan offset from the picture's centre, then
 * maps both to the shown part of a picture. Wheel and Pan only update the plain fields; Region
 * clamps the level and pan again for whatever picture size it is given.
 */
#include "view/digital_zoom.h"

#include <algorithm>
#include <cstdint>

namespace velo {

namespace {

// Half of what the zoom leaves out along one side: how far the region may
// move from the centre.
int Slack(int size, int level) { return size / 2 - size / (2 * level); }

}  // namespace

// Notches reset when the direction flips, so only three in a row one way make a step. For example,
// forward, forward, back leaves notches at -1 and the level as it was.
bool DigitalZoom::Wheel(int delta) {
  if (delta > 0) {
    if (notches < 0) notches = 0;
    if (++notches < kNotchesPerStep) return false;
    notches = 0;
    if (level >= kMaxLevel) return false;
    ++level;
    return true;
  }
  if (notches > 0) notches = 0;
  if (--notches > -kNotchesPerStep) return false;
  notches = 0;
  if (level <= 1) {
    panX = panY = 0;
    return false;
  }
  --level;
  if (level == 1) panX = panY = 0;
  return true;
}

void DigitalZoom::Pan(int dx, int dy, int width, int height, int windowWidth, int windowHeight) {
  if (width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0) return;
  const auto step = [&](int pan, int d, int size, int windowSize) {
    // Window pixels become picture pixels by size * level / windowSize. A 20-pixel drag in a
    // 1000-wide window over a 1920-wide picture at level 3 moves 1920 * 3 * 20 / 1000 = 115, held
    // within a slack of 960 - 320 = 640.
    const int64_t moved = pan + static_cast<int64_t>(size) * level * d / windowSize;
    const int slack = Slack(size, level);
    return static_cast<int>(std::clamp<int64_t>(moved, -slack, slack));
  };
  panX = step(panX, dx, width, windowWidth);
  panY = step(panY, dy, height, windowHeight);
}

platform::ui::Rect DigitalZoom::Region(int width, int height) const {
  const int z = std::clamp(level, 1, kMaxLevel);
  if (z == 1 || width <= 0 || height <= 0) return {0, 0, std::max(width, 0), std::max(height, 0)};
  const int w = width / z;
  const int h = height / z;
  const int slackX = Slack(width, z);
  const int slackY = Slack(height, z);
  const int x0 = std::clamp(slackX - std::clamp(panX, -slackX, slackX), 0, width - w);
  const int y0 = std::clamp(slackY - std::clamp(panY, -slackY, slackY), 0, height - h);
  return {x0, y0, x0 + w, y0 + h};
}

}  // namespace velo
