/*
 * Turns a 24-bit bottom-up fisheye picture into one or more flat views through per-view sampling
 * tables. SetView and the lens setters only record settings. Render compares every set view of a
 * mode with what its table was last built from and rebuilds the stale ones, split into two halves
 * on SplitWorker when large. It then blanks the target when the views leave gaps or overlap, and
 * samples each view's rows into its rectangle. RenderDualPanorama fills the extra dual mode with
 * two half-height panorama bands and renders it the same way.
 */
#include "fisheye/dewarper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace velo::fisheye {

namespace {

constexpr int kMaxDimension = 8192;

// Only a view's own position and size are checked here; how much of it falls on the target is left
// to ClipTo at render time.
bool UsableRect(const ViewRect& r) {
  return r.left >= 0 && r.top >= 0 && r.width >= 1 && r.height >= 1 && r.left <= kMaxDimension &&
         r.top <= kMaxDimension && r.width <= kMaxDimension && r.height <= kMaxDimension;
}

// The part of a view's rectangle that lies on the target: columns
// [left, left + width) of rows [top, top + rows).
struct Clip {
  // A view that starts right of or below the target keeps zero columns or rows and draws nothing.
  int columns = 0;
  int rows = 0;
};
// For example, left 600 and width 200 on a 640-wide target give 40 columns.
Clip ClipTo(const ViewRect& r, const SourceLayout& target) {
  Clip clip;
  if (r.left < target.width) clip.columns = std::min(r.width, target.width - r.left);
  if (r.top < target.height) clip.rows = std::min(r.height, target.height - r.top);
  return clip;
}

// Pictures are bottom-up, so view row y lies at stored row height-1-y; with a height of 480, row 0
// is the last stored row.
uint8_t* TargetRow(uint8_t* target, const SourceLayout& layout, int y) {
  return target + static_cast<size_t>(layout.height - 1 - y) * layout.stride;
}

}  // namespace

std::optional<SourceLayout> LayoutOf(const FisheyeBitmapInfoHeader* header) {
  // Only uncompressed 24-bit headers are taken; biHeight is used as given, so a negative height
  // fails the lower bound below.
  if (header == nullptr || header->biBitCount != 24 || header->biCompression != 0) return std::nullopt;
  const int width = header->biWidth;
  const int height = header->biHeight;
  if (width < 2 || height < 2 || width > kMaxDimension || height > kMaxDimension) return std::nullopt;
  // Rows are padded to four bytes: a width of 641 needs 1923 bytes, rounded up to 1924.
  return SourceLayout{width, height, (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}};
}

// A non-finite or non-positive focal length is stored as 0 rather than refused.
void Dewarper::SetFocalLength(double focal) { lens_.focal = std::isfinite(focal) && focal > 0 ? focal : 0.0; }

void Dewarper::SetRotateBias(double degrees) {
  // A non-finite bias is ignored and the old one kept.
  if (std::isfinite(degrees)) lens_.bias = degrees;
}

void Dewarper::SetProjection(int code) { lens_.projection = static_cast<int>(ProjectionOfCode(code)); }

// Any variant but 1 becomes 0; BuildRows passes 95.0 for 1 and 90.0 for 0 to the lens model.
void Dewarper::SetModel(int variant) { lens_.model = variant == 1 ? 1 : 0; }

void Dewarper::SetOrientation(unsigned code) { lens_.orientation = Orientation::OfCode(code).code; }

bool Dewarper::SetImageSize(int width, int height) {
  // Only recorded: tables do not depend on this, because Stale compares the source layout itself.
  if (width == imageWidth_ && height == imageHeight_) return false;
  imageWidth_ = width;
  imageHeight_ = height;
  return true;
}

int Dewarper::SetViewSize(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return -1;
  if (width == viewWidth_ && height == viewHeight_) return 0;
  viewWidth_ = width;
  viewHeight_ = height;
  return 1;
}

void Dewarper::Reserve(int width, int height) {
  // A bad size is ignored without any report.
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) return;
  const size_t entries = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (auto& mode : modes_) {
    for (View& view : mode) {
      // Only slots that are set get room, each for the same entry count; each table's real size is
      // still set by Resize in BuildTables.
      if (view.set) view.table.Reserve(entries);
    }
  }
}

Dewarper::View* Dewarper::Slot(int mode, int view) {
  // Modes run from 1 to kDualMode and views from 0 to kViews-1; anything else gives null.
  if (mode < 1 || mode > kDualMode || view < 0 || view >= kViews) return nullptr;
  return &modes_[mode][view];
}

bool Dewarper::SetView(int mode, int view, const ViewSettings& settings, int quality) {
  // The dual mode's slots belong to RenderDualPanorama, so SetView refuses them.
  View* slot = mode == kDualMode ? nullptr : Slot(mode, view);
  if (slot == nullptr || !UsableRect(settings.rect)) return false;
  // Any non-finite angle refuses the whole view and leaves the slot as it was.
  for (double value : {settings.azimuth, settings.tilt, settings.hFov, settings.vFov}) {
    if (!std::isfinite(value)) return false;
  }
  // Built is left alone: Stale sees that the new settings differ from builtFor and rebuilds at the
  // next Render.
  slot->set = true;
  slot->quality = quality;
  slot->settings = settings;
  return true;
}

void Dewarper::Clear(int mode, int view, bool release) {
  // Mode -1 walks modes 1 to kDualMode, dual bands included; any negative view matches every view.
  for (int m = 1; m <= kDualMode; ++m) {
    if (mode != -1 && m != mode) continue;
    for (int v = 0; v < kViews; ++v) {
      if (view >= 0 && v != view) continue;
      View& slot = modes_[m][v];
      // Clearing built forces a rebuild even if the same settings are set again; release also
      // frees the table's memory.
      slot.set = false;
      slot.built = false;
      if (release) slot.table.Release();
    }
  }
}

// A table is rebuilt when it was never built or when the view settings, the shared lens settings
// or the source layout changed since its last build.
bool Dewarper::Stale(const View& view, const SourceLayout& source) const {
  return !view.built || !(view.builtFor == view.settings) || !(view.builtLens == lens_) ||
         !(view.builtSource == source);
}

void Dewarper::BuildRows(View& view, int rowBegin, int rowEnd, const SourceLayout& source) const {
  const ViewSettings& s = view.settings;
  // The circle, lens and projector are made afresh on each call, so each half of a split build has
  // its own.
  const Circle circle = ResolveCircle(s.centreX, s.centreY, s.diameter, source.width, source.height);
  const LensModel lens(static_cast<Projection>(lens_.projection), circle.radius, lens_.focal,
                       lens_.model == 1 ? 95.0 : 90.0);
  const PictureProjector projector(lens, circle, Orientation::OfCode(static_cast<unsigned>(lens_.orientation)));
  // The rotate bias turns every kind of view by the same amount.
  const double azimuth = s.azimuth + lens_.bias;
  switch (s.kind) {
    case ViewKind::kPtz: {
      const PtzCamera camera(azimuth, s.tilt, s.hFov, s.vFov, s.rect.width, s.rect.height);
      // The callback maps a view point to a source point by projecting a camera ray through it
      // onto the lens.
      view.table.Build(rowBegin, rowEnd, source,
                       [&](double x, double y) { return projector.Project(camera.Ray(x, y)); });
      break;
    }
    case ViewKind::kTurnedCircle: {
      const TurnedCircle turned(azimuth, circle.radius, s.rect.width, s.rect.height);
      // When Offset returns nothing, the empty point is passed on to Build.
      view.table.Build(rowBegin, rowEnd, source, [&](double x, double y) {
        std::optional<std::pair<double, double>> point;
        if (const auto offset = turned.Offset(x, y)) point = projector.Place(offset->first, offset->second);
        return point;
      });
      break;
    }
    case ViewKind::kPanorama: {
      // The lens rim's angle, in degrees for this circle's radius, goes to the band along with the
      // spans.
      const PanoramaBand band = PanoramaBand::Make(azimuth, s.hFov, s.vFov, s.tilt, Degrees(lens.RimAngle()),
                                                   s.rect.width, s.rect.height);
      view.table.Build(rowBegin, rowEnd, source,
                       [&](double x, double y) { return projector.Project(band.Ray(x, y)); });
      break;
    }
  }
}

void Dewarper::BuildTables(std::array<View*, kViews>& stale, int count, const SourceLayout& source) {
  int64_t pixels = 0;
  for (int i = 0; i < count; ++i) {
    View& view = *stale[i];
    // Every table is sized before either half runs, so no half resizes a table while the other
    // writes to it.
    view.table.Resize(view.settings.rect.width, view.settings.rect.height);
    pixels += static_cast<int64_t>(view.settings.rect.width) * view.settings.rect.height;
  }
  // Each half builds the upper or lower half of every table on its own grid
  // of nodes (the mapping is exact at every node, so the seam does not show);
  // the split falls on a grid row so that the upper half has whole bands.
  auto half = [&](int which) {
    for (int i = 0; i < count; ++i) {
      View& view = *stale[i];
      const int rows = view.settings.rect.height;
      // Half the rows, rounded up to a multiple of kGrid and capped at the height: with a grid of
      // 16, 100 rows split at 64 (50 rounds up to 64).
      const int middle = std::min(rows, (rows / 2 + RemapTable::kGrid - 1) / RemapTable::kGrid * RemapTable::kGrid);
      if (which == 0) {
        BuildRows(view, 0, middle, source);
      } else {
        BuildRows(view, middle, rows, source);
      }
    }
  };
  // Small jobs run both halves one after the other on the calling thread; large ones go to the
  // object's SplitWorker.
  if (pixels >= kSplitPixels) {
    worker_.Run(half);
  } else {
    half(0);
    half(1);
  }
  for (int i = 0; i < count; ++i) {
    View& view = *stale[i];
    // Each table is stamped with what it was built from only after both halves are done;
    // tableBuilds_ counts one per view, not per half.
    view.built = true;
    view.builtFor = view.settings;
    view.builtLens = lens_;
    view.builtSource = source;
    ++tableBuilds_;
  }
}

bool Dewarper::Render(int mode, const uint8_t* source, const FisheyeBitmapInfoHeader* sourceHeader, uint8_t* target,
                      const FisheyeBitmapInfoHeader* targetHeader) {
  const std::optional<SourceLayout> in = LayoutOf(sourceHeader);
  const std::optional<SourceLayout> out = LayoutOf(targetHeader);
  // Bad headers, null buffers or a mode outside 1..kDualMode refuse the call before any state
  // changes.
  if (!in || !out || source == nullptr || target == nullptr || mode < 1 || mode > kDualMode) return false;
  // Keeps the recorded image size in step with the source; its result is not needed here.
  SetImageSize(in->width, in->height);

  std::array<View*, kViews> views{};
  std::array<View*, kViews> stale{};
  int count = 0;
  int staleCount = 0;
  // Only set slots take part: views keeps them in slot order for drawing, and stale holds the ones
  // that need new tables.
  for (View& view : modes_[mode]) {
    if (!view.set) continue;
    views[count++] = &view;
    if (Stale(view, *in)) stale[staleCount++] = &view;
  }
  if (staleCount > 0) BuildTables(stale, staleCount, *in);

  // Black behind the views unless they tile the whole target.
  int64_t covered = 0;
  bool overlap = false;
  for (int i = 0; i < count; ++i) {
    const ViewRect& a = views[i]->settings.rect;
    const Clip clip = ClipTo(a, *out);
    // Sums each view's clipped area. Without overlap it reaches the target's area only when the
    // views tile it: two 640x240 views on a 640x480 target give 307200, the full area.
    covered += static_cast<int64_t>(clip.columns) * clip.rows;
    for (int j = 0; j < i; ++j) {
      const ViewRect& b = views[j]->settings.rect;
      // A rectangle intersection test on the unclipped rectangles; strict comparisons mean
      // touching edges do not count.
      overlap = overlap || (a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
                            b.top < a.top + a.height);
    }
  }
  const int64_t area = static_cast<int64_t>(out->width) * out->height;
  // Zeroing the whole buffer, padding included, puts black behind the gaps.
  if (overlap || covered < area) std::memset(target, 0, out->stride * static_cast<size_t>(out->height));

  auto half = [&](int which) {
    for (int i = 0; i < count; ++i) {
      const View& view = *views[i];
      const ViewRect& r = view.settings.rect;
      const Clip clip = ClipTo(r, *out);
      // Rendering splits at the middle clipped row, not on a grid row as table building does.
      const int middle = clip.rows / 2;
      const int begin = which == 0 ? 0 : middle;
      const int end = which == 0 ? middle : clip.rows;
      for (int y = begin; y < end; ++y) {
        // Writes clip.columns pixels from table row y, starting three bytes per column past the
        // view's left edge; quality 0 is passed on as true.
        SampleRow(view.table.Row(y), clip.columns, source, in->stride,
                  TargetRow(target, *out, r.top + y) + static_cast<size_t>(r.left) * 3, view.quality == 0);
      }
    }
  };
  // The threshold uses covered, so overlapping views count twice toward the split.
  if (covered >= kSplitPixels) {
    worker_.Run(half);
  } else {
    half(0);
    half(1);
  }
  return true;
}

bool Dewarper::RenderDualPanorama(double azimuth, int centreX, int centreY, int diameter, const uint8_t* source,
                                  const FisheyeBitmapInfoHeader* sourceHeader, uint8_t* target,
                                  const FisheyeBitmapInfoHeader* targetHeader, int quality) {
  const std::optional<SourceLayout> out = LayoutOf(targetHeader);
  if (!out || !std::isfinite(azimuth)) return false;
  // The upper band takes the floor of half the height and the lower band the rest: 481 rows split
  // as 240 and 241.
  const int upper = out->height / 2;
  for (int band = 0; band < 2; ++band) {
    View& view = modes_[kDualMode][band];
    ViewSettings s;
    s.kind = ViewKind::kPanorama;
    // The second band faces 180 degrees on, so the two 180-degree bands together span the full
    // circle.
    s.azimuth = azimuth + 180.0 * band;
    s.hFov = 180;
    // When nothing changed, the settings rebuilt here equal the last ones, so Stale keeps the
    // tables.
    s.rect = {0, band == 0 ? 0 : upper, out->width, band == 0 ? upper : out->height - upper};
    s.centreX = centreX;
    s.centreY = centreY;
    s.diameter = diameter;
    view.set = true;
    view.quality = quality;
    view.settings = s;
  }
  // Source checks are left to Render; a refused source still leaves both bands set.
  return Render(kDualMode, source, sourceHeader, target, targetHeader);
}

std::optional<std::pair<double, double>> Dewarper::PointToAngles(int x, int yFromBottom, int width, int height,
                                                                 double fovDegrees, double pan,
                                                                 double tilt) const {
  // The same 1 to 170 degree field of view range that the API's PTZ setter accepts.
  if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension || !std::isfinite(fovDegrees) ||
      fovDegrees < 1 || fovDegrees > 170 || !std::isfinite(pan) || !std::isfinite(tilt)) {
    return std::nullopt;
  }
  // The rim's angle does not depend on the circle's size.
  const LensModel lens(static_cast<Projection>(lens_.projection), 1.0, lens_.focal, lens_.model == 1 ? 95.0 : 90.0);
  // The bias is added here and subtracted from the result, so the pan comes back in the caller's
  // frame.
  const PtzCamera camera(pan + lens_.bias, tilt, fovDegrees, 0, width, height);
  // Aims at the pixel's centre and turns y from bottom-up to top-down: yFromBottom 0 on a height
  // of 480 gives 479.5.
  const Vec3 ray = camera.Ray(x + 0.5, static_cast<double>(height) - yFromBottom - 0.5);
  double azimuth = 0;
  double angle = 0;
  AnglesOf(ray, azimuth, angle);
  // The tilt is capped at the rim's angle, so a point past the rim returns the rim's angle.
  return std::make_pair(WrapDegrees(azimuth - lens_.bias), std::min(angle, Degrees(lens.RimAngle())));
}

}  // namespace velo::fisheye
