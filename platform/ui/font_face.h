#pragma once
// Internal: what a font backend gives Font (font.cpp) - one face of a family
// at one size, opened by the system's font machinery, that renders glyphs as
// 8-bit coverage. font_freetype.cpp (fontconfig and FreeType) on Linux,
// font_win32.cpp (GDI) on Windows; CMake picks the file.
//
// Threads: a face is used by one thread at a time (Font holds its lock around
// every call).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velo::platform::ui {

struct RenderedGlyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> coverage;  // width * rows, packed, 0..255
};

class FontFace {
 public:
  virtual ~FontFace() = default;
  // Where the glyphs come from, for diagnostics and tests: the font file, or
  // the face and weight the system matched.
  virtual const std::string& Source() const = 0;
  virtual int Ascent() const = 0;
  virtual int Descent() const = 0;
  // A printable code point's glyph; the face's '?' for one it lacks.
  virtual RenderedGlyph Render(char32_t codePoint) = 0;
};

// Null when no face could be opened. heightPx is positive; weight as LOGFONT.
std::unique_ptr<FontFace> OpenFontFace(const std::string& family, int heightPx, int weight);

}  // namespace velo::platform::ui
