#pragma once
// Surface: the device context of this system. A block of 24-bit BGR pixels,
// top-down, rows padded to 4 bytes (the layout of a DIB section), with the GDI
// drawing operations the windows and overlays use: pens of any width, solid
// and null brushes, lines, rectangles, polygons, ellipses, text, block copies
// and the stretch-drawing of a decoded picture (the DrawDib role).
//
// A surface either owns its pixels or views memory owned by someone else (a
// window's client area during PaintDirect, a back buffer). Every operation
// clips to the surface and to the optional clip rectangle and never writes
// outside them.
//
// Threads: a surface is not locked; one thread draws on it at a time (the
// window layer hands out surfaces under its composition lock).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"

namespace velo::platform::ui {

class Font;

// A pen strokes lines and outlines. Width 0 or 1 draws one-pixel lines that,
// like GDI's, leave out their last point; a wider pen draws a stroke of that
// width centred on the line with round ends (for an even width the extra row
// or column lies above or left of the line).
struct Pen {
  Colour colour = 0;
  int width = 1;
  bool null = false;
  static Pen Solid(Colour colour, int width = 1) { return Pen{colour, width, false}; }
  static Pen Null() { return Pen{0, 1, true}; }
};

// A brush fills interiors; a null brush leaves them alone.
struct Brush {
  Colour colour = 0;
  bool null = false;
  static Brush Solid(Colour colour) { return Brush{colour, false}; }
  static Brush Null() { return Brush{0, true}; }
};

class Surface {
 public:
  // An empty surface (no pixels).
  Surface() = default;
  // Owned pixels, cleared to black. Sizes below 1 give an empty surface.
  Surface(int width, int height);
  // A view of memory in this layout that the caller keeps alive; stride is
  // bytes per row, at least width * 3.
  static Surface View(uint8_t* data, int width, int height, int stride);

  // Copying an owning surface copies the pixels; copying a view copies the view.
  Surface(const Surface& other);
  Surface& operator=(const Surface& other);
  Surface(Surface&& other) noexcept;
  Surface& operator=(Surface&& other) noexcept;
  ~Surface() = default;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return stride_; }
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }
  Rect Bounds() const { return {0, 0, width_, height_}; }
  // Bytes of one row for a width: 3 bytes a pixel, padded to 4.
  static int StrideFor(int width) { return (width * 3 + 3) & ~3; }

  // Drawing is limited to this rectangle (and always to the surface).
  void SetClip(const Rect& clip);
  void ResetClip();
  Rect Clip() const { return clip_; }

  void SetPen(const Pen& pen) { pen_ = pen; }
  void SetBrush(const Brush& brush) { brush_ = brush; }
  const Pen& CurrentPen() const { return pen_; }
  const Brush& CurrentBrush() const { return brush_; }

  // The whole surface in one colour (clip rectangle respected).
  void Clear(Colour colour);
  // The rectangle in one colour, pen and brush untouched (GDI FillRect).
  void FillRect(const Rect& rect, Colour colour);
  void SetPixel(int x, int y, Colour colour);
  // The colour at a point, kInvalidColour outside the surface.
  Colour Pixel(int x, int y) const;

  void Line(Point a, Point b);
  void MoveTo(Point p) { position_ = p; }
  void LineTo(Point p);
  // Consecutive lines through the points, not closed.
  void Polyline(std::span<const Point> points);
  // The closed figure filled with the brush (alternate/even-odd rule) and
  // outlined with the pen.
  void Polygon(std::span<const Point> points);
  // GDI Rectangle: the outline with the pen along the rectangle's edge (the
  // right and bottom edges are exclusive: a one-pixel pen draws the last
  // column right - 1), the inside with the brush. With a null pen the brush
  // fills the whole rectangle (GDI would leave out the last column and row; a
  // cleared picture area should not keep a strip of the old picture).
  void Rectangle(const Rect& rect);
  // The ellipse inscribed in the rectangle, filled with the brush and
  // outlined with the pen.
  void Ellipse(const Rect& rect);

  // UTF-8 text with its cell's top-left corner at topLeft, in one colour, on a
  // transparent background (anti-aliased edges are blended with what is there).
  void DrawText(const Font& font, std::string_view utf8, Point topLeft, Colour colour);
  // The size of the text's cell: the sum of the advances and the font's cell
  // height.
  Size TextExtent(const Font& font, std::string_view utf8) const;

  // Copies srcRect of src to dst (same size, no stretching). src may be this
  // surface; overlapping areas copy as if through a temporary.
  void BitBlt(const Surface& src, const Rect& srcRect, Point dst);

  // Stretch-draws the source rectangle of a bottom-up BGR24 picture (rows
  // padded to 4 bytes, as a DIB) into the destination rectangle, with
  // bilinear filtering in 8.8 fixed point when the picture is scaled and a
  // plain row copy when it is not. Source rectangles in picture coordinates
  // with the top row of the picture at y = 0 (the DIB's last row in memory).
  // A source rectangle beyond the picture is clipped to it (the destination
  // keeps its size: the part that exists is stretched over all of it). Runs
  // for every displayed frame: no per-pixel divisions.
  void StretchDib(const uint8_t* bottomUpBgr24, int width, int height, const Rect& src, const Rect& dst);

 private:
  void HorizontalSpan(int y, int x0, int x1, Colour colour);  // [x0, x1], clipped
  void FillClipped(const Rect& rect, Colour colour);
  void ThinLine(Point a, Point b, Colour colour);
  void WideSegment(Point a, Point b, int width, Colour colour);
  void Stroke(Point a, Point b);

  std::vector<uint8_t> owned_;
  uint8_t* data_ = nullptr;
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  Rect clip_{};
  Pen pen_{};
  Brush brush_{};
  Point position_{};
};

}  // namespace velo::platform::ui
