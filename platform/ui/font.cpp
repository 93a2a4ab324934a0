#include "platform/ui/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "platform/sync.h"

namespace velo::platform::ui {

namespace {

// fontconfig's configuration is process-wide; resolving under one lock keeps
// concurrent first uses from racing on its initialisation.
LeafMutex& FontconfigLock() {
  static LeafMutex lock;
  return lock;
}

// The file and face index fontconfig picks for a family and weight; "Arial"
// is matched to a metric-compatible family by fontconfig's own aliases.
bool ResolveFontFile(const std::string& family, int weight, std::string& file, int& index) {
  LeafMutexLock lock(FontconfigLock());
  if (!FcInit()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.empty() ? "sans-serif" : family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight <= 0 ? 400 : weight, 1, 1000)));
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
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
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      ok = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return ok;
}

constexpr size_t kMaxCachedGlyphs = 4096;

struct CachedGlyph {
  int width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> coverage;  // width * rows, packed
};

}  // namespace

// One FreeType library and face per distinct font; FreeType objects are not
// thread-safe, so face access and the cache share one lock. Cached glyphs are
// never evicted or moved (node-based map), so a Glyph's coverage pointer stays
// valid while the font lives.
class Font::Impl {
 public:
  Impl(const std::string& family, int heightPx, int weight) {
    if (!ResolveFontFile(family, weight, file_, index_)) return;
    if (FT_Init_FreeType(&library_) != 0) {
      library_ = nullptr;
      return;
    }
    if (FT_New_Face(library_, file_.c_str(), index_, &face_) != 0) {
      face_ = nullptr;
      return;
    }
    if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(std::clamp(heightPx, 1, 2048))) != 0) return;
    ascent_ = static_cast<int>((face_->size->metrics.ascender + 63) >> 6);
    descent_ = static_cast<int>((-face_->size->metrics.descender + 63) >> 6);
    // Ask for a bold rendering of a face that has no bold file.
    emboldenWanted_ = weight >= 600 && !(face_->style_flags & FT_STYLE_FLAG_BOLD);
    valid_ = true;
  }
  ~Impl() {
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  bool valid() const { return valid_; }
  const std::string& file() const { return file_; }
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }

  Glyph Get(char32_t cp) {
    LeafMutexLock lock(glyphLock_);
    const CachedGlyph& c = Lookup(cp);
    return Glyph{c.width, c.rows, c.width, c.left, c.top, c.advance, c.coverage.empty() ? nullptr : c.coverage.data()};
  }

 private:
  // Text comes from pages and cameras: once the cache is full, further new
  // characters draw as '?' instead of growing it without bound.
  const CachedGlyph& Lookup(char32_t cp) VELO_REQUIRES(glyphLock_) {
    auto it = cache_.find(cp);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= kMaxCachedGlyphs && cp != U'?') return Lookup(U'?');
    return cache_.emplace(cp, Render(cp)).first->second;
  }

  CachedGlyph Render(char32_t cp) VELO_REQUIRES(glyphLock_) {
    CachedGlyph g;
    // Control characters take no room and draw nothing, as with TextOut.
    if (!valid_ || cp < 0x20 || cp == 0x7F) return g;
    FT_UInt index = FT_Get_Char_Index(face_, cp);
    if (index == 0 && cp != U' ') index = FT_Get_Char_Index(face_, U'?');
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return g;
    if (emboldenWanted_ && face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Embolden(&face_->glyph->outline, face_->size->metrics.x_ppem * 4);
    }
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return g;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY || bm.width == 0 || bm.rows == 0) return g;
    g.width = static_cast<int>(bm.width);
    g.rows = static_cast<int>(bm.rows);
    g.coverage.resize(static_cast<size_t>(g.width) * static_cast<size_t>(g.rows));
    for (int y = 0; y < g.rows; ++y) {
      const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
      std::copy(row, row + g.width, g.coverage.begin() + static_cast<ptrdiff_t>(y) * g.width);
    }
    return g;
  }

  LeafMutex glyphLock_;
  FT_Library library_ = nullptr;
  FT_Face face_ VELO_PT_GUARDED_BY(glyphLock_) = nullptr;
  std::string file_;
  int index_ = 0;
  int ascent_ = 0;
  int descent_ = 0;
  bool emboldenWanted_ = false;
  bool valid_ = false;
  std::unordered_map<char32_t, CachedGlyph> cache_ VELO_GUARDED_BY(glyphLock_);
};

Font::Font(std::string family, int heightPx, int weight)
    : family_(std::move(family)),
      heightPx_(heightPx == 0 ? 12 : std::abs(heightPx)),
      weight_(weight),
      impl_(std::make_shared<Impl>(family_, heightPx_, weight_)) {}

Font::~Font() = default;
Font::Font(const Font&) = default;
Font& Font::operator=(const Font&) = default;
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;

bool Font::Valid() const { return impl_ && impl_->valid(); }
std::string Font::FilePath() const { return impl_ ? impl_->file() : std::string(); }
int Font::Ascent() const { return Valid() ? impl_->ascent() : 0; }
int Font::Descent() const { return Valid() ? impl_->descent() : 0; }

Font::Glyph Font::GlyphFor(char32_t codePoint) const {
  if (!Valid()) return {};
  return impl_->Get(codePoint);
}

}  // namespace velo::platform::ui
