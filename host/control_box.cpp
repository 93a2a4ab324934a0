/*
 * Checks a page's requested control box and turns it into a client rectangle, and divides a client
 * area into the cells of a camera wall; neither function keeps any state.
 */
#include "host/control_box.h"

#include <cmath>
#include <utility>

#include "host/host_options.h"

namespace velo::host {

namespace {

// NaN and infinities are rejected before trunc, so a value that passes becomes an int without
// loss: 2.5 fails, and -3 passes when it is in range.
bool WholeIn(double value, double low, double high) {
  return std::isfinite(value) && std::trunc(value) == value && value >= low && value <= high;
}

}  // namespace

std::optional<platform::ui::Rect> ControlBox(const BoxRequest& request, std::string* error) {
  const auto fail = [error](std::string why) -> std::optional<platform::ui::Rect> {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
  };
  constexpr double kSide = kMaxWindowSide;
  if (!WholeIn(request.x, -kSide, kSide) || !WholeIn(request.y, -kSide, kSide)) {
    return fail("a control's box needs whole numbers x and y within the window's reach");
  }
  if (!WholeIn(request.width, 1, kSide) || !WholeIn(request.height, 1, kSide)) {
    return fail("a control's box needs a whole width and height of 1.." + std::to_string(kMaxWindowSide));
  }
  // The checks above have made each value a whole number, so these casts drop nothing.
  const int x = static_cast<int>(request.x);
  const int y = static_cast<int>(request.y);
  return platform::ui::Rect{x, y, x + static_cast<int>(request.width), y + static_cast<int>(request.height)};
}

platform::ui::Rect GridCell(int width, int height, int columns, int rows, int index) {
  if (columns < 1 || rows < 1 || index < 0 || index >= columns * rows || width < 1 || height < 1) return {};
  const int column = index % columns;
  const int row = index / columns;
  // Integer division: a width of 100 over 3 columns gives cells 33 wide starting at 0, 33 and 66,
  // and the last one's right edge is 100.
  const int cellWidth = width / columns;
  const int cellHeight = height / rows;
  const int left = column * cellWidth;
  const int top = row * cellHeight;
  const int right = column == columns - 1 ? width : left + cellWidth;
  const int bottom = row == rows - 1 ? height : top + cellHeight;
  return {left, top, right, bottom};
}

}  // namespace velo::host
