// Fonts on Linux: the family resolved with fontconfig ("Arial" resolves to
// Liberation Sans through fontconfig's own aliases) and rendered with FreeType.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>

#include "platform/sync.h"
#include "platform/ui/font_face.h"

namespace velo::platform::ui {

namespace {

// fontconfig's configuration is process-wide; resolving under one lock keeps
// concurrent first uses from racing on its initialisation.
LeafMutex& FontconfigLock() {
  // A function-local static, so the lock exists on first use whatever order static objects are
  // initialised in.
  static LeafMutex lock;
  return lock;
}

// The file and face index fontconfig picks for a family and weight.
bool ResolveFontFile(const std::string& family, int weight, std::string& file, int& index) {
  LeafMutexLock lock(FontconfigLock());
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  // An empty family asks for fontconfig's generic sans-serif. The weight is clamped to OpenType's
  // 1..1000, with zero or negative read as 400 (normal), then converted to fontconfig's scale.
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight <= 0 ? 400 : weight, 1, 1000)));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // Configured substitutions, such as family aliases, run before the defaults fill unset fields,
  // and both must run before FcFontMatch.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  bool ok = false;
  if (match) {
    FcChar8* path = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
      file = reinterpret_cast<const char*>(path);
      index = 0;
      // Picks the face within a collection file; when the match has no FC_INDEX, index keeps 0.
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      ok = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return ok;
}

// One FreeType library and face per font.
class FreeTypeFace final : public FontFace {
 public:
  ~FreeTypeFace() override {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  bool Open(const std::string& family, int heightPx, int weight) {
    int index = 0;
    if (!ResolveFontFile(family, weight, file_, index)) return false;
    // The handle is reset on failure so that the destructor does not release it.
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return false;
    }
    if (FT_New_Face(library_, file_.c_str(), index, &face_) != 0) {
      face_ = nullptr;
      return false;
    }
    // A width of 0 makes the width follow the height. If this fails, OpenFontFace drops the face
    // and the destructor releases the face and the library.
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(std::clamp(heightPx, 1, 2048))) != 0) return false;
    // Metrics are 26.6 fixed point: adding 63 and shifting by 6 rounds up to whole pixels, so 700
    // (10.94 px) gives 11. The descender is negative, hence the negation.
    ascent_ = static_cast<int>((face_->size->metrics.ascender + 63) >> 6);
    descent_ = static_cast<int>((-face_->size->metrics.descender + 63) >> 6);
    // Ask for a bold rendering of a face that has no bold file.
    emboldenWanted_ = weight >= 600 && !(face_->style_flags & FT_STYLE_FLAG_BOLD);
    return true;
  }

  const std::string& Source() const override { return file_; }
  int Ascent() const override { return ascent_; }
  int Descent() const override { return descent_; }

  RenderedGlyph Render(char32_t cp) override {
    RenderedGlyph g;
    FT_UInt index = FT_Get_Char_Index(face_, cp);
    // A code point without a glyph draws as the face's '?' instead.
    if (index == 0 && cp != U' ') index = FT_Get_Char_Index(face_, U'?');
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return g;
    if (emboldenWanted_ && face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      // Strength in 26.6 units: x_ppem * 4 is x_ppem / 16 pixels, so a 16 px face gains 64 units,
      // one pixel of stroke.
      FT_Outline_Embolden(&face_->glyph->outline, face_->size->metrics.x_ppem * 4);
    }
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // Rounds the 26.6 advance to the nearest pixel: 600 + 32 = 632, shifted by 6, gives 9.
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    // Empty bitmaps, such as a space, and bitmaps other than 8-bit grey keep only their advance
    // and offsets, with no coverage.
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return g;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
    for (int y = 0; y < g.rows; ++y) {
      // A row may be padded past its width, so each row is read at its own pitch and packed
      // tightly into coverage.
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      std::copy(row, row + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.width);
    }
    return g;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::string file_;
  int ascent_ = 0;
  int descent_ = 0;
  bool emboldenWanted_ = false;
};

}  // namespace

std::unique_ptr<FontFace> OpenFontFace(const std::string& family, int heightPx, int weight) {
  auto face = std::make_unique<FreeTypeFace>();
  if (!face->Open(family, heightPx, weight)) return nullptr;
  return face;
}

}  // namespace velo::platform::ui
