#pragma once
// Blocks as a page adds and reads them, for the overlay tests.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "overlay/block_set.h"

namespace velo {

inline BlockSpec Spec(std::string name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t aspW = 0,
                      int32_t aspH = 0) {
  BlockSpec s;
  s.name = std::move(name);
  s.x = x;
  s.y = y;
  s.w = w;
  s.h = h;
  s.aspW = aspW;
  s.aspH = aspH;
  return s;
}

// The four numbers a page reads back for a named block.
inline std::array<int32_t, 4> Read(const BlockSet& set, std::string_view name) {
  return {set.PointOf(name, 0), set.PointOf(name, 1), set.PointOf(name, 2), set.PointOf(name, 3)};
}

}  // namespace velo
