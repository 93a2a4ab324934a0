#include "platform/ui/surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ui/font.h"

namespace velo::platform::ui {

namespace {

// Coordinates from callers may be anything (overlay geometry comes from the
// page); everything below works on doubles or 64-bit values so that no
// arithmetic overflows before clipping.
constexpr int kMaxSurfaceSide = 1 << 15;

void PutPixel(uint8_t* p, Colour c) {
  p[0] = GetB(c);
  p[1] = GetG(c);
  p[2] = GetR(c);
}

// `count` pixels of one colour from p: the frames and bars drawn over every
// frame are long runs, so a run is doubled with block copies rather than
// written three bytes at a time.
void PutPixels(uint8_t* p, int count, Colour c) {
  constexpr int kSeed = 8;
  const int seed = std::min(count, kSeed);
  for (int i = 0; i < seed; ++i) PutPixel(p + i * 3, c);
  size_t done = static_cast<size_t>(seed) * 3;
  const size_t total = static_cast<size_t>(std::max(count, 0)) * 3;
  while (done < total) {
    const size_t n = std::min(done, total - done);
    std::memcpy(p + done, p, n);
    done += n;
  }
}

uint8_t Blend(uint8_t dst, uint8_t src, unsigned alpha) {
  return static_cast<uint8_t>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

// Decodes one UTF-8 sequence; malformed input yields U+FFFD and advances one
// byte, so that every byte string draws something bounded.
char32_t NextCodePoint(std::string_view text, size_t& i) {
  const auto lead = static_cast<uint8_t>(text[i]);
  int extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + extra >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<uint8_t>(text[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// The open x-interval (lo, hi) a horizontal line at yc has inside the two
// round ends (discs of radius r about a and b); empty (lo > hi) when it
// misses both.
void CapsuleEnds(double ax, double ay, double bx, double by, double r, double yc, double& lo, double& hi) {
  lo = std::numeric_limits<double>::infinity();
  hi = -lo;
  const auto disc = [&](double cx, double cy) {
    const double dy = yc - cy;
    if (std::abs(dy) >= r) return;
    const double half = std::sqrt(r * r - dy * dy);
    lo = std::min(lo, cx - half);
    hi = std::max(hi, cx + half);
  };
  disc(ax, ay);
  disc(bx, by);
}

// The open x-interval (lo, hi) where a horizontal line at yc lies inside the
// capsule of radius r around the segment a-b; false when it misses.
bool CapsuleRow(double ax, double ay, double bx, double by, double r, double yc, double& lo, double& hi) {
  CapsuleEnds(ax, ay, bx, by, r, yc, lo, hi);
  const double dx = bx - ax;
  const double dy = by - ay;
  const double len = std::hypot(dx, dy);
  if (len > 0) {
    // The band: 0 <= (p - a).d <= len and |(p - a).n| < r, with p = (x, yc).
    // Each condition is linear in x; intersect the resulting intervals.
    double bandLo = -std::numeric_limits<double>::infinity();
    double bandHi = std::numeric_limits<double>::infinity();
    bool empty = false;
    const auto constrain = [&](double coef, double offset, double min, double max) {
      // min <= coef * x + offset <= max
      if (std::abs(coef) < 1e-12) {
        if (offset < min || offset > max) empty = true;
        return;
      }
      double x1 = (min - offset) / coef;
      double x2 = (max - offset) / coef;
      if (x1 > x2) std::swap(x1, x2);
      bandLo = std::max(bandLo, x1);
      bandHi = std::min(bandHi, x2);
    };
    const double ux = dx / len;
    const double uy = dy / len;
    constrain(ux, -ax * ux + (yc - ay) * uy, 0.0, len);
    constrain(-uy, ax * uy + (yc - ay) * ux, -r, r);
    if (!empty && bandLo < bandHi) {
      lo = std::min(lo, bandLo);
      hi = std::max(hi, bandHi);
    }
  }
  return lo < hi;
}

// CapsuleRow for a horizontal or vertical segment: the band is the segment's
// own span (horizontal) or the stroke's width (vertical), so no general
// projection is needed. Gives the same interval, bit for bit.
bool AxisCapsuleRow(double ax, double ay, double bx, double by, double r, double yc, double& lo, double& hi) {
  CapsuleEnds(ax, ay, bx, by, r, yc, lo, hi);
  double bandLo = 0;
  double bandHi = 0;
  if (ay == by && ax != bx) {
    if (std::abs(yc - ay) > r) return lo < hi;
    bandLo = std::min(ax, bx);
    bandHi = std::max(ax, bx);
  } else if (ax == bx && ay != by) {
    if (yc < std::min(ay, by) || yc > std::max(ay, by)) return lo < hi;
    bandLo = ax - r;
    bandHi = ax + r;
  } else {
    return lo < hi;
  }
  if (bandLo < bandHi) {
    lo = std::min(lo, bandLo);
    hi = std::max(hi, bandHi);
  }
  return lo < hi;
}

}  // namespace

Surface::Surface(int width, int height) {
  if (width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return;
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  owned_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(height), 0);
  data_ = owned_.data();
  clip_ = Bounds();
}

Surface Surface::View(uint8_t* data, int width, int height, int stride) {
  Surface s;
  if (!data || width <= 0 || height <= 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      stride < width * 3) {
    return s;
  }
  s.data_ = data;
  s.width_ = width;
  s.height_ = height;
  s.stride_ = stride;
  s.clip_ = s.Bounds();
  return s;
}

Surface::Surface(const Surface& other) { *this = other; }

Surface& Surface::operator=(const Surface& other) {
  if (this == &other) return *this;
  width_ = other.width_;
  height_ = other.height_;
  clip_ = other.clip_;
  pen_ = other.pen_;
  brush_ = other.brush_;
  position_ = other.position_;
  if (other.data_ == other.owned_.data() && !other.owned_.empty()) {
    // An owner copies its pixels, packed at this surface's own stride.
    stride_ = StrideFor(width_);
    owned_.assign(static_cast<size_t>(stride_) * static_cast<size_t>(height_), 0);
    data_ = owned_.data();
    for (int y = 0; y < height_; ++y) {
      std::memcpy(data_ + static_cast<ptrdiff_t>(y) * stride_, other.data_ + static_cast<ptrdiff_t>(y) * other.stride_,
                  static_cast<size_t>(width_) * 3);
    }
  } else {
    owned_.clear();
    data_ = other.data_;
    stride_ = other.stride_;
  }
  return *this;
}

Surface::Surface(Surface&& other) noexcept { *this = std::move(other); }

Surface& Surface::operator=(Surface&& other) noexcept {
  if (this == &other) return *this;
  const bool owner = other.data_ == other.owned_.data() && !other.owned_.empty();
  owned_ = std::move(other.owned_);
  data_ = owner ? owned_.data() : other.data_;
  width_ = other.width_;
  height_ = other.height_;
  stride_ = other.stride_;
  clip_ = other.clip_;
  pen_ = other.pen_;
  brush_ = other.brush_;
  position_ = other.position_;
  other.owned_.clear();
  other.data_ = nullptr;
  other.width_ = other.height_ = other.stride_ = 0;
  other.clip_ = {};
  return *this;
}

void Surface::SetClip(const Rect& clip) { clip_ = Intersect(clip, Bounds()); }

void Surface::ResetClip() { clip_ = Bounds(); }

void Surface::Clear(Colour colour) { FillClipped(Bounds(), colour); }

void Surface::FillRect(const Rect& rect, Colour colour) { FillClipped(rect, colour); }

void Surface::FillClipped(const Rect& rect, Colour colour) {
  const Rect r = Intersect(rect, clip_);
  if (r.Empty()) return;
  uint8_t* first = data_ + static_cast<ptrdiff_t>(r.top) * stride_ + static_cast<ptrdiff_t>(r.left) * 3;
  PutPixels(first, r.Width(), colour);
  const size_t bytes = static_cast<size_t>(r.Width()) * 3;
  for (int y = r.top + 1; y < r.bottom; ++y) {
    std::memcpy(data_ + static_cast<ptrdiff_t>(y) * stride_ + static_cast<ptrdiff_t>(r.left) * 3, first, bytes);
  }
}

void Surface::HorizontalSpan(int y, int x0, int x1, Colour colour) {
  if (y < clip_.top || y >= clip_.bottom) return;
  x0 = std::max(x0, clip_.left);
  x1 = std::min(x1, clip_.right - 1);
  if (x0 > x1) return;
  PutPixels(data_ + static_cast<ptrdiff_t>(y) * stride_ + static_cast<ptrdiff_t>(x0) * 3, x1 - x0 + 1, colour);
}

void Surface::SetPixel(int x, int y, Colour colour) {
  if (!clip_.Contains({x, y})) return;
  PutPixel(data_ + static_cast<ptrdiff_t>(y) * stride_ + static_cast<ptrdiff_t>(x) * 3, colour);
}

Colour Surface::Pixel(int x, int y) const {
  if (!Bounds().Contains({x, y})) return kInvalidColour;
  const uint8_t* p = data_ + static_cast<ptrdiff_t>(y) * stride_ + static_cast<ptrdiff_t>(x) * 3;
  return Rgb(p[2], p[1], p[0]);
}

void Surface::ThinLine(Point a, Point b, Colour colour) {
  if (clip_.Empty() || a == b) return;
  // A line with far-away end points is first cut to the clip box (grown by a
  // pixel against rounding), so that only visible steps are walked. The end
  // point is left out, as GDI does, only when it is the caller's own.
  double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
  const Rect& c = clip_;
  const double minX = c.left - 1.0, maxX = c.right, minY = c.top - 1.0, maxY = c.bottom;
  bool cutEnd = false;
  if (!clip_.Contains(a) || !clip_.Contains(b)) {
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0, t1 = 1;
    const auto edge = [&](double p, double q) {
      if (p == 0) return q >= 0;
      const double t = q / p;
      if (p < 0) t0 = std::max(t0, t);
      else t1 = std::min(t1, t);
      return true;
    };
    if (!edge(-dx, x0 - minX) || !edge(dx, maxX - x0) || !edge(-dy, y0 - minY) || !edge(dy, maxY - y0) || t0 > t1) {
      return;
    }
    cutEnd = t1 < 1;
    const double nx0 = x0 + t0 * dx, ny0 = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = nx0;
    y0 = ny0;
  }
  int x = static_cast<int>(std::lround(x0)), y = static_cast<int>(std::lround(y0));
  const int ex = static_cast<int>(std::lround(x1)), ey = static_cast<int>(std::lround(y1));
  const int dx = std::abs(ex - x), dy = -std::abs(ey - y);
  const int sx = x < ex ? 1 : -1, sy = y < ey ? 1 : -1;
  int err = dx + dy;
  const int steps = std::max(dx, -dy) + (cutEnd ? 1 : 0);
  if (dy == 0 && steps > 0) {
    // A horizontal line is one run.
    const int last = x + sx * (steps - 1);
    HorizontalSpan(y, std::min(x, last), std::max(x, last), colour);
    return;
  }
  if (dx == 0 && steps > 0) {
    // A vertical one steps a row at a time, clipped once.
    if (x < clip_.left || x >= clip_.right) return;
    const int last = y + sy * (steps - 1);
    const int from = std::max(std::min(y, last), clip_.top);
    const int to = std::min(std::max(y, last), clip_.bottom - 1);
    uint8_t* p = data_ + static_cast<ptrdiff_t>(from) * stride_ + static_cast<ptrdiff_t>(x) * 3;
    for (int row = from; row <= to; ++row, p += stride_) PutPixel(p, colour);
    return;
  }
  for (int i = 0; i < steps; ++i) {
    if (clip_.Contains({x, y})) PutPixel(data_ + static_cast<ptrdiff_t>(y) * stride_ + static_cast<ptrdiff_t>(x) * 3, colour);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void Surface::WideSegment(Point a, Point b, int width, Colour colour) {
  if (clip_.Empty()) return;
  const double r = width / 2.0;
  // Pixel centres are at integer coordinates; an even-width stroke is moved
  // half a pixel up and left so that it covers exactly `width` rows/columns.
  const double shift = (width % 2 == 0) ? 0.5 : 0.0;
  const double ax = a.x - shift, ay = a.y - shift, bx = b.x - shift, by = b.y - shift;
  const double top = std::max<double>(clip_.top, std::floor(std::min(ay, by) - r));
  const double bottom = std::min<double>(clip_.bottom - 1, std::ceil(std::max(ay, by) + r));
  // Horizontal and vertical strokes (every frame drawn over the picture)
  // take the short way to the same interval.
  // A vertical one covers the same columns on every row clear of its round
  // ends: those rows take the first one's span.
  const bool axisAligned = ax == bx || ay == by;
  const bool vertical = ax == bx;
  const double yMin = std::min(ay, by);
  const double yMax = std::max(ay, by);
  bool haveBody = false;
  int bodyX0 = 0;
  int bodyX1 = 0;
  for (int y = static_cast<int>(top); y <= static_cast<int>(bottom); ++y) {
    const bool body = vertical && y - yMin >= r && yMax - y >= r;
    if (body && haveBody) {
      uint8_t* p = data_ + static_cast<ptrdiff_t>(y) * stride_ + static_cast<ptrdiff_t>(bodyX0) * 3;
      for (int x = bodyX0; x <= bodyX1; ++x, p += 3) PutPixel(p, colour);
      continue;
    }
    double lo, hi;
    const bool hit = axisAligned ? AxisCapsuleRow(ax, ay, bx, by, r, y, lo, hi)
                                 : CapsuleRow(ax, ay, bx, by, r, y, lo, hi);
    if (!hit) continue;
    lo = std::max(lo, static_cast<double>(clip_.left) - 1.0);
    hi = std::min(hi, static_cast<double>(clip_.right));
    const int x0 = static_cast<int>(std::floor(lo)) + 1;
    const int x1 = static_cast<int>(std::ceil(hi)) - 1;
    if (body) {
      // Clipped once here; the rows themselves lie inside the clip.
      haveBody = true;
      bodyX0 = std::max(x0, clip_.left);
      bodyX1 = std::min(x1, clip_.right - 1);
    }
    HorizontalSpan(y, x0, x1, colour);
  }
}

void Surface::Stroke(Point a, Point b) {
  if (pen_.null || IsEmpty()) return;
  if (pen_.width <= 1) {
    ThinLine(a, b, pen_.colour);
  } else {
    WideSegment(a, b, std::min(pen_.width, 2 * kMaxSurfaceSide), pen_.colour);
  }
}

void Surface::Line(Point a, Point b) {
  Stroke(a, b);
  position_ = b;
}

void Surface::LineTo(Point p) { Line(position_, p); }

void Surface::Polyline(std::span<const Point> points) {
  for (size_t i = 1; i < points.size(); ++i) Stroke(points[i - 1], points[i]);
  if (!points.empty()) position_ = points.back();
}

void Surface::Polygon(std::span<const Point> points) {
  if (points.size() < 2 || IsEmpty()) return;
  if (!brush_.null && points.size() >= 3) {
    // Even-odd scan conversion sampling pixel centres at (x + 0.5, y + 0.5):
    // a polygon covers the pixels left and above its edges, like a
    // rectangle's right and bottom edges are exclusive.
    double minY = points[0].y, maxY = points[0].y;
    for (const Point& p : points) {
      minY = std::min<double>(minY, p.y);
      maxY = std::max<double>(maxY, p.y);
    }
    const int y0 = std::max(clip_.top, static_cast<int>(std::floor(minY)));
    const int y1 = std::min(clip_.bottom - 1, static_cast<int>(std::ceil(maxY)));
    std::vector<double> crossings;
    crossings.reserve(points.size());
    for (int y = y0; y <= y1; ++y) {
      const double yc = y + 0.5;
      crossings.clear();
      for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const Point& q = points[(i + 1) % points.size()];
        const double py = p.y, qy = q.y;
        if ((py <= yc && yc < qy) || (qy <= yc && yc < py)) {
          crossings.push_back(p.x + (yc - py) * (static_cast<double>(q.x) - p.x) / (qy - py));
        }
      }
      std::sort(crossings.begin(), crossings.end());
      for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
        const double xa = std::max(crossings[k], static_cast<double>(clip_.left) - 1.0);
        const double xb = std::min(crossings[k + 1], static_cast<double>(clip_.right) + 1.0);
        HorizontalSpan(y, static_cast<int>(std::ceil(xa - 0.5)), static_cast<int>(std::ceil(xb - 0.5)) - 1,
                       brush_.colour);
      }
    }
  }
  if (!pen_.null) {
    for (size_t i = 0; i < points.size(); ++i) Stroke(points[i], points[(i + 1) % points.size()]);
  }
  position_ = points.front();
}

void Surface::Rectangle(const Rect& rect) {
  if (IsEmpty() || rect.Empty()) return;
  if (pen_.null) {
    if (!brush_.null) FillClipped(rect, brush_.colour);
    return;
  }
  // The pen's centre line runs along the outermost pixels of the rectangle;
  // a pen of width w covers `lo` pixels outside that line and `hi` inside.
  const int64_t w = std::clamp(pen_.width, 1, 2 * kMaxSurfaceSide);
  const int64_t lo = w / 2;
  const int64_t hi = w - 1 - lo;
  const auto clampInt = [](int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
  };
  const int64_t l = rect.left, t = rect.top, r = static_cast<int64_t>(rect.right) - 1, b = static_cast<int64_t>(rect.bottom) - 1;
  if (!brush_.null) {
    FillClipped({clampInt(l + hi + 1), clampInt(t + hi + 1), clampInt(r - lo), clampInt(b - lo)}, brush_.colour);
  }
  const Colour c = pen_.colour;
  const int ol = clampInt(l - lo), ot = clampInt(t - lo), orr = clampInt(r + hi + 1), ob = clampInt(b + hi + 1);
  FillClipped({ol, ot, orr, clampInt(t + hi + 1)}, c);                      // top band
  FillClipped({ol, clampInt(b - lo), orr, ob}, c);                          // bottom band
  FillClipped({ol, ot, clampInt(l + hi + 1), ob}, c);                       // left band
  FillClipped({clampInt(r - lo), ot, orr, ob}, c);                          // right band
  position_ = {rect.left, rect.top};
}

void Surface::Ellipse(const Rect& rect) {
  if (IsEmpty() || rect.Empty()) return;
  // Pixel centres inside ((x - cx) / a)^2 + ((y - cy) / b)^2 < 1 belong to the
  // ellipse; with a and b half the box size it touches all four sides of the
  // box (right and bottom exclusive).
  const double cx = (static_cast<double>(rect.left) + rect.right - 1) / 2.0;
  const double cy = (static_cast<double>(rect.top) + rect.bottom - 1) / 2.0;
  const double a = (static_cast<double>(rect.right) - rect.left) / 2.0;
  const double b = (static_cast<double>(rect.bottom) - rect.top) / 2.0;
  const double w = pen_.null ? 0.0 : std::max(1, pen_.width);
  // The pen's centre runs half a pixel inside the box edge.
  const double outerA = pen_.null ? a : a - 0.5 + w / 2.0;
  const double outerB = pen_.null ? b : b - 0.5 + w / 2.0;
  const double innerA = pen_.null ? a : a - 0.5 - w / 2.0;
  const double innerB = pen_.null ? b : b - 0.5 - w / 2.0;
  const auto halfWidth = [](double ra, double rb, double dy) {
    if (ra <= 0 || rb <= 0 || std::abs(dy) >= rb) return -1.0;
    return ra * std::sqrt(1.0 - (dy * dy) / (rb * rb));
  };
  const auto span = [&](int y, double from, double to, Colour colour) {
    // pixel centres x with from < x - cx < to
    from = std::max(from, clip_.left - 1 - cx);
    to = std::min(to, clip_.right - cx);
    const int x0 = static_cast<int>(std::floor(cx + from)) + 1;
    const int x1 = static_cast<int>(std::ceil(cx + to)) - 1;
    HorizontalSpan(y, x0, x1, colour);
  };
  const int y0 = static_cast<int>(std::max<double>(clip_.top, std::floor(cy - outerB)));
  const int y1 = static_cast<int>(std::min<double>(clip_.bottom - 1, std::ceil(cy + outerB)));
  for (int y = y0; y <= y1; ++y) {
    const double dy = y - cy;
    const double ho = halfWidth(outerA, outerB, dy);
    const double hi = halfWidth(innerA, innerB, dy);
    if (!brush_.null && hi > 0) span(y, -hi, hi, brush_.colour);
    if (!pen_.null && ho > 0) {
      if (hi > 0) {
        // Pixels exactly on the inner boundary belong to the ring, not the
        // brush (whose span is open there).
        span(y, -ho, -hi + 1e-7, pen_.colour);
        span(y, hi - 1e-7, ho, pen_.colour);
      } else {
        span(y, -ho, ho, pen_.colour);
      }
    }
  }
  position_ = {rect.left, rect.top};
}

void Surface::DrawText(const Font& font, std::string_view utf8, Point topLeft, Colour colour) {
  if (IsEmpty() || !font.Valid()) return;
  const int64_t baseline = static_cast<int64_t>(topLeft.y) + font.Ascent();
  int64_t penX = topLeft.x;
  const uint8_t cb = GetB(colour), cg = GetG(colour), cr = GetR(colour);
  for (size_t i = 0; i < utf8.size();) {
    const char32_t cp = NextCodePoint(utf8, i);
    const Font::Glyph g = font.GlyphFor(cp);
    const int64_t gx = penX + g.left;
    const int64_t gy = baseline - g.top;
    for (int row = 0; row < g.rows; ++row) {
      const int64_t y = gy + row;
      if (y < clip_.top || y >= clip_.bottom) continue;
      const uint8_t* cov = g.coverage + static_cast<ptrdiff_t>(row) * g.pitch;
      for (int col = 0; col < g.width; ++col) {
        const int64_t x = gx + col;
        if (x < clip_.left || x >= clip_.right) continue;
        const unsigned alpha = cov[col];
        if (alpha == 0) continue;
        uint8_t* p = data_ + y * stride_ + x * 3;
        if (alpha == 255) {
          p[0] = cb;
          p[1] = cg;
          p[2] = cr;
        } else {
          p[0] = Blend(p[0], cb, alpha);
          p[1] = Blend(p[1], cg, alpha);
          p[2] = Blend(p[2], cr, alpha);
        }
      }
    }
    penX += g.advance;
    if (penX > clip_.right + 0x10000LL) break;  // nothing more can be visible
  }
}

Size Surface::TextExtent(const Font& font, std::string_view utf8) const {
  if (!font.Valid()) return {};
  int64_t width = 0;
  for (size_t i = 0; i < utf8.size();) width += font.GlyphFor(NextCodePoint(utf8, i)).advance;
  return {static_cast<int>(std::min<int64_t>(width, std::numeric_limits<int>::max())), font.CellHeight()};
}

void Surface::BitBlt(const Surface& src, const Rect& srcRect, Point dst) {
  if (IsEmpty() || src.IsEmpty()) return;
  // Clip the source to its surface, move the destination along, then clip
  // the destination and move the source back along.
  Rect s = Intersect(srcRect, src.Bounds());
  if (s.Empty()) return;
  const int64_t dx = static_cast<int64_t>(dst.x) + (static_cast<int64_t>(s.left) - srcRect.left);
  const int64_t dy = static_cast<int64_t>(dst.y) + (static_cast<int64_t>(s.top) - srcRect.top);
  const int64_t dl = std::max<int64_t>(dx, clip_.left);
  const int64_t dt = std::max<int64_t>(dy, clip_.top);
  const int64_t dr = std::min<int64_t>(dx + s.Width(), clip_.right);
  const int64_t db = std::min<int64_t>(dy + s.Height(), clip_.bottom);
  if (dl >= dr || dt >= db) return;
  const int sl = s.left + static_cast<int>(dl - dx);
  const int st = s.top + static_cast<int>(dt - dy);
  const int w = static_cast<int>(dr - dl);
  const int h = static_cast<int>(db - dt);
  const size_t bytes = static_cast<size_t>(w) * 3;
  const bool sameMemory = src.data_ == data_;
  // Copying within one surface downwards must go bottom-up.
  const bool reverse = sameMemory && dt > st;
  for (int i = 0; i < h; ++i) {
    const int row = reverse ? h - 1 - i : i;
    std::memmove(data_ + (dt + row) * stride_ + dl * 3,
                 src.data_ + static_cast<ptrdiff_t>(st + row) * src.stride_ + static_cast<ptrdiff_t>(sl) * 3, bytes);
  }
}

}  // namespace velo::platform::ui
