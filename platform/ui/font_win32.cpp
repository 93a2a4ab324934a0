// Fonts on Windows: the family as GDI matches it (Windows has "Arial"; Wine
// substitutes a metric-compatible face for it), glyphs rendered by GDI as
// 65-level grey coverage on a memory device context of the font's own.

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/ui/font_face.h"
#include "platform/win32_text.h"

namespace velo::platform::ui {

namespace {

// GDI's grey levels run 0..64.
constexpr int kGdiGreyLevels = 64;

class GdiFace final : public FontFace {
 public:
  ~GdiFace() override {
    if (dc_) {
      if (previous_) SelectObject(dc_, previous_);
      DeleteDC(dc_);
    }
    if (font_) DeleteObject(font_);
  }

  bool Open(const std::string& family, int heightPx, int weight) {
    LOGFONTW lf{};
    lf.lfHeight = -std::clamp(heightPx, 1, 2048);  // negative: the character (em) height
    lf.lfWeight = std::clamp(weight <= 0 ? FW_NORMAL : weight, 1, 1000);
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = ANTIALIASED_QUALITY;
    const std::wstring name = win32::Widen(family.empty() ? std::string("Arial") : family);
    // LOGFONT holds at most 31 characters and the terminator.
    std::copy_n(name.begin(), std::min<size_t>(name.size(), LF_FACESIZE - 1), lf.lfFaceName);
    font_ = CreateFontIndirectW(&lf);
    dc_ = CreateCompatibleDC(nullptr);
    if (!font_ || !dc_) return false;
    previous_ = SelectObject(dc_, font_);
    TEXTMETRICW metrics{};
    if (!GetTextMetricsW(dc_, &metrics)) return false;
    ascent_ = metrics.tmAscent;
    descent_ = metrics.tmDescent;
    wchar_t face[LF_FACESIZE] = {};
    const int length = GetTextFaceW(dc_, LF_FACESIZE, face);
    source_ = win32::Narrow(std::wstring_view(face, static_cast<size_t>(std::max(0, length - 1))));
    // The weight GDI matched: a bold request may be met by a bold face or
    // by GDI emboldening the regular one.
    source_ += " " + std::to_string(metrics.tmWeight);
    return true;
  }

  const std::string& Source() const override { return source_; }
  int Ascent() const override { return ascent_; }
  int Descent() const override { return descent_; }

  RenderedGlyph Render(char32_t cp) override {
    WORD index = Index(cp);
    if (index == kMissing && cp != U' ') index = Index(U'?');
    RenderedGlyph g;
    if (index == kMissing) return g;
    GLYPHMETRICS gm{};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    const UINT format = GGO_GRAY8_BITMAP | GGO_GLYPH_INDEX;
    const DWORD size = GetGlyphOutlineW(dc_, index, format, &gm, 0, nullptr, &identity);
    if (size == GDI_ERROR) return g;
    g.advance = gm.gmCellIncX;
    g.left = gm.gmptGlyphOrigin.x;
    g.top = gm.gmptGlyphOrigin.y;
    // An empty glyph (a space) has no bitmap, only its advance.
    if (size == 0 || gm.gmBlackBoxX == 0 || gm.gmBlackBoxY == 0) return g;
    std::vector<uint8_t> bitmap(size);
    if (GetGlyphOutlineW(dc_, index, format, &gm, size, bitmap.data(), &identity) == GDI_ERROR) return g;
    // Rows are padded to 4 bytes; the buffer's size bounds what is read.
    const size_t pitch = (static_cast<size_t>(gm.gmBlackBoxX) + 3) & ~size_t{3};
    const size_t rows = std::min<size_t>(gm.gmBlackBoxY, bitmap.size() / pitch);
    g.width = static_cast<int>(gm.gmBlackBoxX);
    g.rows = static_cast<int>(rows);
    g.coverage.resize(static_cast<size_t>(g.width) * rows);
    for (size_t y = 0; y < rows; ++y) {
      for (size_t x = 0; x < static_cast<size_t>(g.width); ++x) {
        const int level = std::min<int>(bitmap[y * pitch + x], kGdiGreyLevels);
        g.coverage[y * static_cast<size_t>(g.width) + x] = static_cast<uint8_t>(level * 255 / kGdiGreyLevels);
      }
    }
    return g;
  }

 private:
  static constexpr WORD kMissing = 0xFFFF;

  // The face's glyph for a code point; kMissing when it has none (GDI's
  // glyph indices cover the Basic Multilingual Plane only).
  WORD Index(char32_t cp) {
    if (cp > 0xFFFF) return kMissing;
    const wchar_t ch = static_cast<wchar_t>(cp);
    WORD index = kMissing;
    if (GetGlyphIndicesW(dc_, &ch, 1, &index, GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) return kMissing;
    return index;
  }

  HFONT font_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  std::string source_;
  int ascent_ = 0;
  int descent_ = 0;
};

}  // namespace

std::unique_ptr<FontFace> OpenFontFace(const std::string& family, int heightPx, int weight) {
  auto face = std::make_unique<GdiFace>();
  if (!face->Open(family, heightPx, weight)) return nullptr;
  return face;
}

}  // namespace velo::platform::ui
