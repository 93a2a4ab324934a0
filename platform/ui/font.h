#pragma once
// A font for Surface::DrawText: a family name resolved and rendered by the
// system's font machinery - fontconfig and FreeType on Linux ("Arial"
// resolves to Liberation Sans), GDI on Windows.
//
// Copies share one face and one glyph cache. A font may be used from several
// threads at once (the UI thread and a render thread): the cache has its own
// lock.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/geometry.h"

namespace velo::platform::ui {

class Font {
 public:
  // heightPx is the character (em) height in pixels, the magnitude of a GDI
  // LOGFONT's negative lfHeight; a negative value is taken by its magnitude.
  // weight follows LOGFONT: 400 normal, 700 bold.
  Font(std::string family, int heightPx, int weight = 400);
  ~Font();
  Font(const Font&);
  Font& operator=(const Font&);
  Font(Font&&) noexcept;
  Font& operator=(Font&&) noexcept;

  // False when no font file could be found or opened; such a font draws
  // nothing and measures zero.
  bool Valid() const;
  const std::string& Family() const { return family_; }
  int HeightPx() const { return heightPx_; }
  int Weight() const { return weight_; }
  // Where the glyphs come from (empty when nowhere): the file fontconfig
  // chose; with GDI, the face and weight GDI matched ("Arial 400").
  std::string FilePath() const;

  // The line metrics in pixels: ascent above the baseline, descent below it
  // (positive), and their sum, the height of a text cell.
  int Ascent() const;
  int Descent() const;
  int CellHeight() const { return Ascent() + Descent(); }

  // A rendered glyph: 8-bit coverage, `pitch` bytes per row. Internal to the
  // drawing code, but small and stable, so it is declared here.
  struct Glyph {
    int width = 0;
    int rows = 0;
    int pitch = 0;
    int left = 0;     // from the pen position to the bitmap's left edge
    int top = 0;      // from the baseline up to the bitmap's top row
    int advance = 0;  // pen advance in pixels
    const uint8_t* coverage = nullptr;
  };
  // The glyph of one code point (cached after the first call); a zero glyph
  // for a font that is not valid.
  Glyph GlyphFor(char32_t codePoint) const;

  class Impl;

 private:
  std::string family_;
  int heightPx_;
  int weight_;
  std::shared_ptr<Impl> impl_;
};

}  // namespace velo::platform::ui
