#pragma once
// Points, sizes, rectangles and colours as the drawing and window code use
// them: Win32 conventions, so that geometry written for GDI reads the same
// here. A rectangle's right and bottom edges are exclusive.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velo::platform::ui {

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  // Saturating, so that a rectangle from outside with far-apart edges
  // cannot overflow.
  int Width() const { return Span(left, right); }
  int Height() const { return Span(top, bottom); }
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  friend bool operator==(const Rect&, const Rect&) = default;

 private:
  static int Span(int from, int to) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{to} - from, INT32_MIN, INT32_MAX));
  }
};

// The overlap of two rectangles; an empty rectangle (all zero) when they do not
// overlap.
inline Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  return r.Empty() ? Rect{} : r;
}

// COLORREF layout: 0x00BBGGRR.
using Colour = uint32_t;

constexpr Colour Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<Colour>(r) | (static_cast<Colour>(g) << 8) | (static_cast<Colour>(b) << 16);
}
constexpr uint8_t GetR(Colour c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetG(Colour c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetB(Colour c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

// What Pixel() answers for a point outside the surface (CLR_INVALID).
inline constexpr Colour kInvalidColour = 0xFFFFFFFFu;

}  // namespace velo::platform::ui
