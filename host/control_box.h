#pragma once
// Where a control sits in the page window: the box a page gives it (as a page
// places an <object> tag), and the cells of a camera wall. Pure functions.

#include <optional>
#include <string>

#include "platform/ui/geometry.h"

namespace velo::host {

// A box as the page states it, in the window's client coordinates.
struct BoxRequest {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// The rectangle a request names, or nullopt with `error` set when a value is
// not a whole number, the size is not 1..kMaxWindowSide or the corner lies
// further than kMaxWindowSide outside the window.
std::optional<platform::ui::Rect> ControlBox(const BoxRequest& request, std::string* error);

// Cell `index` (row by row) of a `columns` x `rows` grid over a client area
// of `width` x `height`; the last column and row take the remainder, so the
// cells tile the area exactly. Empty for an index outside the grid.
platform::ui::Rect GridCell(int width, int height, int columns, int rows, int index);

}  // namespace velo::host
