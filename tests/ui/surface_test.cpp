#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/surface.h"

namespace velo::platform::ui {
namespace {

constexpr Colour kBlack = Rgb(0, 0, 0);
constexpr Colour kPenColour = Rgb(255, 0, 0);
constexpr Colour kBrushColour = Rgb(0, 0, 255);

// One drawing and the pixels it must (and must not) set on a black 40x30
// surface.
struct ShapeCase {
  const char* name;
  Pen pen;
  Brush brush;
  void (*draw)(Surface&);
  std::vector<std::pair<Point, Colour>> expected;
};

std::vector<ShapeCase> ShapeCases() {
  const Pen thin = Pen::Solid(kPenColour, 1);
  const Brush solid = Brush::Solid(kBrushColour);
  return {
      {"ThinLineLeavesOutLastPoint", thin, solid,
       [](Surface& s) { s.Line({2, 5}, {8, 5}); },
       {{{2, 5}, kPenColour}, {{7, 5}, kPenColour}, {{8, 5}, kBlack}, {{1, 5}, kBlack}, {{5, 4}, kBlack}}},
      {"ThinDiagonalLine", thin, solid,
       [](Surface& s) { s.Line({0, 0}, {10, 10}); },
       {{{0, 0}, kPenColour}, {{5, 5}, kPenColour}, {{9, 9}, kPenColour}, {{10, 10}, kBlack}, {{5, 6}, kBlack}}},
      // An even-width stroke covers exactly `width` rows, the extra one above.
      {"EvenWidePenCentredOnLine", Pen::Solid(kPenColour, 4), solid,
       [](Surface& s) { s.Line({10, 10}, {20, 10}); },
       {{{15, 8}, kPenColour}, {{15, 11}, kPenColour}, {{15, 7}, kBlack}, {{15, 12}, kBlack},
        {{8, 10}, kPenColour} /* round cap */, {{7, 10}, kBlack}}},
      {"OddWidePenVertical", Pen::Solid(kPenColour, 3), solid,
       [](Surface& s) { s.Line({20, 5}, {20, 25}); },
       {{{19, 15}, kPenColour}, {{20, 15}, kPenColour}, {{21, 15}, kPenColour}, {{18, 15}, kBlack}, {{22, 15}, kBlack}}},
      // The border of a frame painter: a pen twice the margin along the edge
      // covers exactly the margin inside the surface.
      {"BorderPenCoversMargin", Pen::Solid(kPenColour, 6), solid,
       [](Surface& s) { s.Line({40, 30}, {0, 30}); },
       {{{20, 27}, kPenColour}, {{20, 29}, kPenColour}, {{20, 26}, kBlack}}},
      {"RectangleThinPenAndBrush", thin, solid,
       [](Surface& s) { s.Rectangle({10, 10, 20, 20}); },
       {{{10, 10}, kPenColour}, {{19, 10}, kPenColour}, {{19, 19}, kPenColour}, {{10, 19}, kPenColour},
        {{15, 15}, kBrushColour}, {{11, 11}, kBrushColour}, {{20, 15}, kBlack}, {{15, 20}, kBlack}}},
      {"RectangleNullBrushKeepsInside", thin, Brush::Null(),
       [](Surface& s) { s.Rectangle({10, 10, 20, 20}); },
       {{{10, 15}, kPenColour}, {{15, 15}, kBlack}, {{11, 11}, kBlack}}},
      {"RectangleNullPenFillsWholeRect", Pen::Null(), solid,
       [](Surface& s) { s.Rectangle({10, 10, 20, 20}); },
       {{{10, 10}, kBrushColour}, {{19, 19}, kBrushColour}, {{20, 20}, kBlack}}},
      {"RectangleWidePenStraddlesEdge", Pen::Solid(kPenColour, 4), solid,
       [](Surface& s) { s.Rectangle({10, 10, 30, 25}); },
       {{{8, 15}, kPenColour}, {{11, 15}, kPenColour}, {{12, 15}, kBrushColour}, {{7, 15}, kBlack},
        {{30, 15}, kPenColour}, {{31, 15}, kBlack}, {{26, 15}, kBrushColour}, {{27, 15}, kPenColour},
        {{8, 8}, kPenColour} /* square corner */}},
      {"RectangleClippedAtEdges", thin, solid,
       [](Surface& s) { s.Rectangle({-5, -5, 5, 5}); },
       {{{0, 0}, kBrushColour}, {{4, 4}, kPenColour}, {{4, 0}, kPenColour}, {{5, 5}, kBlack}}},
      {"LineFromFarAwayIsClipped", thin, solid,
       [](Surface& s) { s.Line({-1000000000, 7}, {1000000000, 7}); },
       {{{0, 7}, kPenColour}, {{39, 7}, kPenColour}, {{20, 6}, kBlack}}},
      {"HugePenIsBounded", Pen::Solid(kPenColour, std::numeric_limits<int>::max()), solid,
       [](Surface& s) { s.Line({20, 15}, {21, 15}); },
       {{{0, 0}, kPenColour}, {{39, 29}, kPenColour}}},
      {"PolygonFilledAndOutlined", thin, solid,
       [](Surface& s) {
         const Point tri[] = {{5, 5}, {35, 5}, {20, 25}};
         s.Polygon(tri);
       },
       {{{20, 10}, kBrushColour}, {{5, 5}, kPenColour}, {{20, 5}, kPenColour}, {{5, 20}, kBlack}, {{35, 20}, kBlack}}},
      {"PolygonEvenOddLeavesHole", Pen::Null(), solid,
       [](Surface& s) {
         // A five-pointed star: its centre is outside under the alternate rule.
         const Point star[] = {{20, 2}, {28, 27}, {6, 11}, {34, 11}, {12, 27}};
         s.Polygon(star);
       },
       {{{20, 16}, kBlack}, {{20, 6}, kBrushColour}, {{9, 12}, kBrushColour}}},
      {"PolylineIsOpen", thin, solid,
       [](Surface& s) {
         const Point pts[] = {{5, 5}, {15, 5}, {15, 15}};
         s.Polyline(pts);
       },
       {{{10, 5}, kPenColour}, {{15, 10}, kPenColour}, {{10, 10}, kBlack}, {{5, 10}, kBlack}}},
      {"EllipseTouchesItsBox", thin, solid,
       [](Surface& s) { s.Ellipse({0, 0, 40, 30}); },
       {{{20, 15}, kBrushColour}, {{0, 15}, kPenColour}, {{39, 14}, kPenColour}, {{20, 0}, kPenColour},
        {{19, 29}, kPenColour}, {{1, 1}, kBlack}, {{38, 28}, kBlack}}},
      {"EllipseNullBrushWidePen", Pen::Solid(kPenColour, 3), Brush::Null(),
       [](Surface& s) { s.Ellipse({10, 5, 30, 25}); },
       {{{20, 15}, kBlack}, {{10, 15}, kPenColour}, {{11, 15}, kPenColour}, {{29, 15}, kPenColour}}},
      {"EllipseOutsideSurfaceIsClipped", thin, solid,
       [](Surface& s) { s.Ellipse({-100, -100, 60, 60}); },
       {{{0, 0}, kBrushColour}, {{39, 29}, kBrushColour}}},
  };
}

TEST(SurfaceTest, ShapesSetTheExpectedPixels) {
  for (const ShapeCase& c : ShapeCases()) {
    SCOPED_TRACE(c.name);
    Surface s(40, 30);
    s.SetPen(c.pen);
    s.SetBrush(c.brush);
    c.draw(s);
    for (const auto& [p, colour] : c.expected) {
      EXPECT_EQ(s.Pixel(p.x, p.y), colour) << "at (" << p.x << ", " << p.y << ")";
    }
  }
}

TEST(SurfaceTest, ClipRectangleAndBoundsAreNeverCrossed) {
  // A view over a larger buffer: the guard bytes around it must stay intact
  // whatever is drawn.
  constexpr int kW = 21, kH = 9;
  const int stride = Surface::StrideFor(kW) + 8;
  std::vector<uint8_t> memory(static_cast<size_t>(stride) * (kH + 2), 0xAB);
  Surface s = Surface::View(memory.data() + stride, kW, kH, stride);
  s.SetPen(Pen::Solid(kPenColour, 7));
  s.SetBrush(Brush::Solid(kBrushColour));
  s.Rectangle({-50, -50, 100, 100});
  s.Ellipse({-10, -10, 40, 30});
  const Point poly[] = {{-100, 4}, {200, -30}, {50, 60}};
  s.Polygon(poly);
  s.Line({-5, -5}, {30, 20});
  s.FillRect({-3, -3, 50, 50}, kPenColour);
  Surface other(30, 30);
  s.BitBlt(other, {-10, -10, 40, 40}, {-7, -2});
  for (int y = 0; y < kH + 2; ++y) {
    for (int x = 0; x < stride; ++x) {
      const bool inside = y >= 1 && y <= kH && x < kW * 3;
      if (!inside) {
        ASSERT_EQ(memory[static_cast<size_t>(y) * stride + x], 0xAB) << x << "," << y;
      }
    }
  }

  Surface clipped(20, 20);
  clipped.SetClip({5, 5, 10, 10});
  clipped.Clear(kPenColour);
  clipped.SetPen(Pen::Solid(kBrushColour, 9));
  clipped.Line({0, 7}, {20, 7});
  EXPECT_EQ(clipped.Pixel(4, 7), kBlack);
  EXPECT_EQ(clipped.Pixel(10, 7), kBlack);
  EXPECT_EQ(clipped.Pixel(7, 7), kBrushColour);
  EXPECT_EQ(clipped.Pixel(5, 5), kBrushColour);
  EXPECT_EQ(clipped.Pixel(4, 4), kBlack);
  EXPECT_EQ(clipped.Pixel(-1, 0), kInvalidColour);
}

// Horizontal and vertical wide strokes (the frames drawn over every picture)
// cover exactly the pixels whose centres lie within half the width of the
// segment, round ends included, for odd and even widths alike.
TEST(SurfaceTest, AxisAlignedWideLinesCoverTheirCapsule) {
  const Point segments[][2] = {{{5, 10}, {30, 10}}, {{30, 12}, {6, 12}}, {{12, 3}, {12, 26}}, {{20, 25}, {20, 4}}};
  for (int width = 2; width <= 7; ++width) {
    for (const auto& segment : segments) {
      SCOPED_TRACE(testing::Message() << "width " << width << " from (" << segment[0].x << ", " << segment[0].y
                                      << ") to (" << segment[1].x << ", " << segment[1].y << ")");
      Surface surface(40, 30);
      surface.SetPen(Pen::Solid(kPenColour, width));
      surface.Line(segment[0], segment[1]);
      // An even width is moved half a pixel up and left.
      const double shift = width % 2 == 0 ? 0.5 : 0.0;
      const double ax = segment[0].x - shift, ay = segment[0].y - shift;
      const double bx = segment[1].x - shift, by = segment[1].y - shift;
      const double r = width / 2.0;
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          // Distance from the pixel centre to the segment.
          const double cx = std::clamp<double>(x, std::min(ax, bx), std::max(ax, bx));
          const double cy = std::clamp<double>(y, std::min(ay, by), std::max(ay, by));
          const double d = std::hypot(x - cx, y - cy);
          if (std::abs(d - r) < 1e-9) continue;  // on the boundary: either way
          EXPECT_EQ(surface.Pixel(x, y), d < r ? kPenColour : kBlack) << "at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

// One-pixel horizontal and vertical lines leave out their end point, in
// either direction, and stop at the clip rectangle.
TEST(SurfaceTest, ThinAxisLinesLeaveOutTheirEndAndStopAtTheClip) {
  const Point segments[][2] = {{{5, 10}, {30, 10}}, {{30, 12}, {6, 12}}, {{12, 3}, {12, 26}}, {{20, 25}, {20, 4}}};
  for (const auto& segment : segments) {
    for (const bool clipped : {false, true}) {
      SCOPED_TRACE(testing::Message() << "from (" << segment[0].x << ", " << segment[0].y << ") to ("
                                      << segment[1].x << ", " << segment[1].y << ")" << (clipped ? " clipped" : ""));
      Surface surface(40, 30);
      const Rect clip{8, 6, 25, 20};
      if (clipped) surface.SetClip(clip);
      surface.SetPen(Pen::Solid(kPenColour, 1));
      surface.Line(segment[0], segment[1]);
      const Point a = segment[0], b = segment[1];
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          const bool onLine = x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) &&
                              y <= std::max(a.y, b.y) && !(x == b.x && y == b.y);
          const bool drawn = onLine && (!clipped || clip.Contains({x, y}));
          EXPECT_EQ(surface.Pixel(x, y), drawn ? kPenColour : kBlack) << "at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

TEST(SurfaceTest, BitBltCopiesAndHandlesOverlap) {
  Surface s(10, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) s.SetPixel(x, y, Rgb(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7));
  }
  const Surface original = s;
  // Shift down-right by two within the same surface.
  s.BitBlt(s, {0, 0, 8, 8}, {2, 2});
  for (int y = 2; y < 10; ++y) {
    for (int x = 2; x < 10; ++x) ASSERT_EQ(s.Pixel(x, y), original.Pixel(x - 2, y - 2)) << x << "," << y;
  }
  EXPECT_EQ(s.Pixel(1, 1), original.Pixel(1, 1));
  // A source rectangle partly outside its surface copies only what exists,
  // at the place it would have had.
  Surface d(10, 10);
  d.BitBlt(original, {-3, -3, 4, 4}, {0, 0});
  EXPECT_EQ(d.Pixel(3, 3), original.Pixel(0, 0));
  EXPECT_EQ(d.Pixel(6, 6), original.Pixel(3, 3));
  EXPECT_EQ(d.Pixel(2, 2), kBlack);
}

TEST(SurfaceTest, CopiesOwnPixelsAndViewsShareThem) {
  Surface a(4, 4);
  a.Clear(kPenColour);
  Surface b = a;
  b.Clear(kBrushColour);
  EXPECT_EQ(a.Pixel(1, 1), kPenColour);
  Surface view = Surface::View(a.Data(), a.Width(), a.Height(), a.Stride());
  view.SetPixel(2, 2, kBrushColour);
  EXPECT_EQ(a.Pixel(2, 2), kBrushColour);
  Surface moved = std::move(a);
  EXPECT_EQ(moved.Pixel(2, 2), kBrushColour);
  EXPECT_TRUE(Surface(0, 5).IsEmpty());
  EXPECT_TRUE(Surface::View(nullptr, 4, 4, 12).IsEmpty());
  EXPECT_TRUE(Surface::View(a.Data(), 4, 4, 5).IsEmpty());  // stride shorter than a row
}

TEST(FontTest, ArialResolvesAndDrawsInsideItsExtent) {
  const Font font("Arial", 16);
  ASSERT_TRUE(font.Valid());
  // Arial itself where the system has it, else its metric-compatible
  // stand-in, Liberation Sans (fontconfig's alias names its file, GDI under
  // Wine its face).
  std::string source = font.FilePath();
  std::erase(source, ' ');
  EXPECT_TRUE(source.find("LiberationSans") != std::string::npos || source.find("Arial") != std::string::npos)
      << font.FilePath();
  const Font bold("Arial", 16, 700);
  ASSERT_TRUE(bold.Valid());
  EXPECT_NE(bold.FilePath(), font.FilePath());

  Surface s(200, 60);
  const Point origin{10, 12};
  const Size extent = s.TextExtent(font, "Hello, camera");
  EXPECT_GT(extent.width, 60);
  EXPECT_LT(extent.width, 140);
  EXPECT_GE(extent.height, 16);
  EXPECT_LE(extent.height, 24);
  const Colour green = Rgb(100, 255, 100);
  s.DrawText(font, "Hello, camera", origin, green);
  int exact = 0;
  const Rect box{origin.x, origin.y, origin.x + extent.width, origin.y + extent.height};
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      const Colour c = s.Pixel(x, y);
      if (c == kBlack) continue;
      EXPECT_TRUE(box.Contains({x, y})) << "ink outside the extent at " << x << "," << y;
      if (c == green) ++exact;
    }
  }
  EXPECT_GT(exact, 20);
  // A longer text is wider; bold is wider than regular.
  EXPECT_GT(s.TextExtent(font, "Hello, camera!!").width, extent.width);
  EXPECT_GT(s.TextExtent(bold, "Hello, camera").width, extent.width);
}

TEST(FontTest, BadInputDrawsBoundedOrNothing) {
  const Font font("Arial", 12);
  Surface s(30, 20);
  // Malformed UTF-8, text running far off the surface, a negative position.
  s.DrawText(font, std::string("\xff\xfe\xc3", 3), {0, 0}, kPenColour);
  s.DrawText(font, std::string(5000, 'W'), {-100000, -5}, kPenColour);
  EXPECT_GT(s.TextExtent(font, std::string("\xe2\x82", 2)).width, 0);
  EXPECT_EQ(s.TextExtent(font, "a\r\n\tb").width, s.TextExtent(font, "ab").width);
  // Thousands of distinct characters do not grow the glyph cache without
  // bound: past its limit new characters measure and draw as '?'.
  const Font fresh("Arial", 12);
  const int wideW = s.TextExtent(fresh, "W").width - s.TextExtent(fresh, "?").width;
  ASSERT_NE(wideW, 0);
  const Font filled("Arial", 12);
  std::string many;
  for (char32_t cp = 0x4E00; cp < 0x4E00 + 4200; ++cp) {
    many += static_cast<char>(0xE0 | (cp >> 12));
    many += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    many += static_cast<char>(0x80 | (cp & 0x3F));
  }
  s.DrawText(filled, many, {0, 0}, kPenColour);
  EXPECT_EQ(s.TextExtent(filled, "W").width, s.TextExtent(filled, "?").width);
  // A family that does not exist still falls back to some font.
  EXPECT_TRUE(Font("NoSuchFamilyAnywhere", 12).Valid());
  const Font moved = Font("Arial", 12);
  EXPECT_TRUE(moved.Valid());
}

}  // namespace
}  // namespace velo::platform::ui
