// Runs a byte-coded sequence of drawing operations with arbitrary geometry on
// a surface that views the middle of a larger buffer, then checks that no
// byte outside the view changed. Pictures for StretchDib are allocated at
// their exact size, so reading past one trips the address sanitizer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/surface.h"

namespace {

using velo::platform::ui::Brush;
using velo::platform::ui::Font;
using velo::platform::ui::Pen;
using velo::platform::ui::Point;
using velo::platform::ui::Rect;
using velo::platform::ui::Surface;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return pos_ >= size_; }
  uint8_t U8() { return pos_ < size_ ? data_[pos_++] : 0; }
  int32_t I32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | U8();
    // Mostly small coordinates near the surface, sometimes anything at all.
    if ((v & 0xC0000000u) != 0xC0000000u) return static_cast<int32_t>(v % 160) - 40;
    return static_cast<int32_t>(v * 4u + 3u);  // any value of the whole range
  }
  Point P() {
    const int32_t x = I32();
    return {x, I32()};
  }
  Rect R() {
    const int32_t l = I32(), t = I32(), r = I32();
    return {l, t, r, I32()};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

constexpr int kWidth = 37, kHeight = 23;
constexpr int kGuard = 64;

}  // namespace

// fontconfig keeps its process-wide configuration until exit on purpose.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Font font("Arial", 12);
  const int stride = Surface::StrideFor(kWidth) + 5;
  std::vector<uint8_t> memory(static_cast<size_t>(stride) * kHeight + 2 * kGuard, 0x5A);
  Surface s = Surface::View(memory.data() + kGuard, kWidth, kHeight, stride);
  Reader in(data, size);
  for (int op = 0; op < 64 && !in.Empty(); ++op) {
    switch (in.U8() % 13) {
      case 0: {
        const uint32_t colour = in.U8() * 0x010203u;
        const int width = in.U8() < 250 ? in.U8() % 12 : in.I32();
        s.SetPen(in.U8() & 1 ? Pen::Null() : Pen::Solid(colour, width));
        break;
      }
      case 1: s.SetBrush(in.U8() & 1 ? Brush::Null() : Brush::Solid(in.U8() * 0x030201u)); break;
      case 2: {
        const Point a = in.P();
        s.Line(a, in.P());
        break;
      }
      case 3: s.Rectangle(in.R()); break;
      case 4: s.Ellipse(in.R()); break;
      case 5:
      case 6: {
        std::vector<Point> points(in.U8() % 12);
        for (Point& p : points) p = in.P();
        if (op % 2) s.Polygon(points); else s.Polyline(points);
        break;
      }
      case 7: {
        const Rect r = in.R();
        s.FillRect(r, in.U8());
        break;
      }
      case 8: s.SetClip(in.R()); break;
      case 9: {
        Surface other(in.U8() % 50 + 1, in.U8() % 50 + 1);
        const Rect r = in.R();
        s.BitBlt(in.U8() & 1 ? other : s, r, in.P());
        break;
      }
      case 10: {
        const int w = in.U8() % 64 + 1, h = in.U8() % 64 + 1;
        // Exactly the picture's size: no slack to hide an over-read.
        std::unique_ptr<uint8_t[]> bits(new uint8_t[static_cast<size_t>(Surface::StrideFor(w)) * h]);
        std::memset(bits.get(), in.U8(), static_cast<size_t>(Surface::StrideFor(w)) * h);
        const Rect src = in.R();
        s.StretchDib(bits.get(), w, h, src, in.R());
        break;
      }
      case 11: {
        std::string text(in.U8() % 16, '\0');
        for (char& c : text) c = static_cast<char>(in.U8());
        s.DrawText(font, text, in.P(), 0xFFFFFF);
        (void)s.TextExtent(font, text);
        break;
      }
      case 12: s.ResetClip(); break;
    }
  }
  for (size_t i = 0; i < memory.size(); ++i) {
    const bool inView = i >= kGuard && i < kGuard + static_cast<size_t>(stride) * kHeight &&
                        (i - kGuard) % static_cast<size_t>(stride) < kWidth * 3;
    if (!inView && memory[i] != 0x5A) std::abort();
  }
  return 0;
}
