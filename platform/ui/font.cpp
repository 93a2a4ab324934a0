#include "platform/ui/font.h"

#include <cstdlib>
#include <unordered_map>

#include "platform/sync.h"
#include "platform/ui/font_face.h"

namespace velo::platform::ui {

namespace {

constexpr size_t kMaxCachedGlyphs = 4096;

}  // namespace

// One face per distinct font and a cache of its rendered glyphs. Faces are not
// thread-safe, so face access and the cache share one lock. Cached glyphs are
// never evicted or moved (node-based map), so a Glyph's coverage pointer stays
// valid while the font lives.
class Font::Impl {
 public:
  Impl(const std::string& family, int heightPx, int weight) : face_(OpenFontFace(family, heightPx, weight)) {
    if (!face_) return;
    source_ = face_->Source();
    ascent_ = face_->Ascent();
    descent_ = face_->Descent();
  }

  bool valid() const { return face_ != nullptr; }
  const std::string& source() const { return source_; }
  int ascent() const { return ascent_; }
  int descent() const { return descent_; }

  Glyph Get(char32_t cp) {
    LeafMutexLock lock(glyphLock_);
    const RenderedGlyph& c = Lookup(cp);
    return Glyph{c.width, c.rows, c.width, c.left, c.top, c.advance, c.coverage.empty() ? nullptr : c.coverage.data()};
  }

 private:
  // Text comes from pages and cameras: once the cache is full, further new
  // characters draw as '?' instead of growing it without bound.
  const RenderedGlyph& Lookup(char32_t cp) VELO_REQUIRES(glyphLock_) {
    auto it = cache_.find(cp);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= kMaxCachedGlyphs && cp != U'?') return Lookup(U'?');
    // Control characters take no room and draw nothing, as with TextOut.
    RenderedGlyph glyph = (cp < 0x20 || cp == 0x7F) ? RenderedGlyph{} : face_->Render(cp);
    return cache_.emplace(cp, std::move(glyph)).first->second;
  }

  LeafMutex glyphLock_;
  const std::unique_ptr<FontFace> face_ VELO_PT_GUARDED_BY(glyphLock_);
  // The face's fixed facts, read once.
  std::string source_;
  int ascent_ = 0;
  int descent_ = 0;
  std::unordered_map<char32_t, RenderedGlyph> cache_ VELO_GUARDED_BY(glyphLock_);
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
std::string Font::FilePath() const { return impl_ ? impl_->source() : std::string(); }
int Font::Ascent() const { return Valid() ? impl_->ascent() : 0; }
int Font::Descent() const { return Valid() ? impl_->descent() : 0; }

Font::Glyph Font::GlyphFor(char32_t codePoint) const {
  if (!Valid()) return {};
  return impl_->Get(codePoint);
}

}  // namespace velo::platform::ui
