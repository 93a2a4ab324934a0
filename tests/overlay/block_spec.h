#pragma once
// A block as a page would add it, for the overlay tests.

#include <string>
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

}  // namespace velo
