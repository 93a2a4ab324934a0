/*
 * Converts decoded FFmpeg frames into 24-bit BGR pictures of a requested size, optionally
 * deinterlacing 8-bit planar sources first. PictureConverter caches its pipeline for one source
 * size, source format and target size, and Prepare rebuilds it, optionally under the FFmpeg lock,
 * when any of these changes. A resized YUV 4:2:0 or 4:2:2 source is first resized in its own
 * layout, by nearest-neighbour runs, plane resizers or a swscale context, and then turned into BGR
 * by a same-size swscale step; every other case uses one swscale context. Convert fills a
 * bottom-up bitmap buffer, and ConvertInto writes into a caller's rows, optionally from a cropped
 * region.
 */
#include "media/picture_converter.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace velo::media {

namespace {

// The YUVJ formats are the YUV ones at full range; swscale wants the plain
// format plus the range (it warns about the J formats and guesses).
AVPixelFormat PlainFormat(AVPixelFormat format, bool& fullRange) {
  // `fullRange` is only ever set to true here, so the caller's starting value stands for every
  // format that is not a J format.
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

// One plane of a planar 8-bit picture, in pixels.
struct PlaneSize {
  int width = 0;
  int height = 0;
};

// The sizes of the planes of `format`, or 0 planes when the format is not
// planar 8-bit (then it is not deinterlaced).
int PlanarPlaneSizes(const AVPixFmtDescriptor* desc, int width, int height, PlaneSize (&planes)[4]) {
  if (desc == nullptr) return 0;
  // Palette, bit-packed and hardware formats have no byte-per-sample planes to filter or cut.
  const uint64_t unsupported = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL;
  if ((desc->flags & unsupported) != 0) return 0;
  // A packed format with several components is refused; a one-component format such as grey passes
  // without the planar flag.
  if (desc->nb_components > 1 && (desc->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return 0;
  int count = 0;
  for (int c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& comp = desc->comp[c];
    // Each component must be one whole byte in its own plane, so a plane row is exactly its width
    // in bytes, which DeinterlacePlane, ResizePlaneNearest and CutRegion rely on.
    if (comp.depth != 8 || comp.step != 1 || comp.shift != 0 || comp.offset != 0 || comp.plane > 3) return 0;
    // Components 1 and 2 are subsampled chroma only in YUV formats; planar RGB keeps every plane
    // at full size.
    const bool chroma = (c == 1 || c == 2) && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0;
    // AV_CEIL_RSHIFT rounds up, so a width of 7 with log2_chroma_w 1 gives a chroma width of 4.
    planes[comp.plane].width = chroma ? AV_CEIL_RSHIFT(width, desc->log2_chroma_w) : width;
    planes[comp.plane].height = chroma ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
    // The count is the highest plane used plus one, so an alpha component adds its plane.
    count = std::max(count, comp.plane + 1);
  }
  return count;
}

// The formats resized in their own layout before the BGR step: those the
// library turns into BGR with its vectorised same-size path.
bool ResizedInOwnLayout(AVPixelFormat plain) { return plain == AV_PIX_FMT_YUV420P || plain == AV_PIX_FMT_YUV422P; }

}  // namespace

void DeinterlacePlane(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int width,
                      int height) {
  // An empty plane is left untouched, and this also keeps `height - 1` from going negative in the
  // clamp below.
  if (width <= 0 || height <= 0) return;
  // Rows outside the plane are clamped to its first or last row, so the filter needs no special
  // edge cases.
  auto row = [&](int y) { return src + std::clamp(y, 0, height - 1) * srcStride; };
  for (int y = 0; y < height; ++y) {
    uint8_t* out = dst + y * dstStride;
    // Even rows (the first field) are kept; each odd row is rebuilt mostly from its even
    // neighbours.
    if ((y & 1) == 0) {
      std::memcpy(out, row(y), static_cast<size_t>(width));
      continue;
    }
    const uint8_t* m2 = row(y - 2);
    const uint8_t* m1 = row(y - 1);
    const uint8_t* c0 = row(y);
    const uint8_t* p1 = row(y + 1);
    const uint8_t* p2 = row(y + 2);
    for (int x = 0; x < width; ++x) {
      // Taps -1, 4, 2, 4, -1 sum to 8; rows y±1 are the other field and rows y, y±2 are its own. A
      // flat value of 100 gives (800 + 4) >> 3 = 100.
      const int sum = -m2[x] + 4 * m1[x] + 2 * c0[x] + 4 * p1[x] - p2[x];
      // Adding 4 rounds to nearest before the divide by 8, and the clamp catches the overshoot the
      // negative taps can cause.
      out[x] = static_cast<uint8_t>(std::clamp((sum + 4) >> 3, 0, 255));
    }
  }
}

void CopyRows(const uint8_t* src, ptrdiff_t srcStride, size_t rowBytes, int rows, uint8_t* dst,
              ptrdiff_t dstStride) {
  for (int i = 0; i < rows; ++i) std::memcpy(dst + i * dstStride, src + i * srcStride, rowBytes);
}

void NearestIndices(int source, int target, std::vector<int>& indices) {
  indices.resize(target > 0 ? static_cast<size_t>(target) : 0);
  for (int i = 0; i < target; ++i) {
    // Picks the source pixel under each target pixel's centre, (2i + 1) × source / (2 × target);
    // for 4 to 3 that gives 0, 2 and 3, and the min keeps the last index inside the source.
    const int64_t at = (2 * static_cast<int64_t>(i) + 1) * source / (2 * static_cast<int64_t>(target));
    indices[static_cast<size_t>(i)] = static_cast<int>(std::min<int64_t>(at, source - 1));
  }
}

// Turns the nearest-neighbour column indices into runs of consecutive source columns, so that a
// row is copied with one memcpy per run.
void NearestRuns(int source, int target, std::vector<IndexRun>& runs) {
  std::vector<int> indices;
  NearestIndices(source, target, indices);
  runs.clear();
  for (int i = 0; i < target; ++i) {
    const int from = indices[static_cast<size_t>(i)];
    // Extends the current run when this target column reads the source column right after it: 4 to
    // 3 (indices 0, 2, 3) gives runs {0, 0, 1} and {1, 2, 2}, and 2 to 4 (0, 0, 1, 1) gives {0, 0,
    // 1}, {1, 0, 2} and {3, 1, 1}.
    if (!runs.empty() && runs.back().source + runs.back().length == from) {
      ++runs.back().length;
    } else {
      runs.push_back({i, from, 1});
    }
  }
}

void ResizePlaneNearest(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride,
                        const std::vector<IndexRun>& columns, const std::vector<int>& rows) {
  // `rows` holds one source row per target row, so the output height is its size, and each run
  // copies `length` bytes from `source` to `target`.
  for (size_t y = 0; y < rows.size(); ++y) {
    const uint8_t* in = src + rows[y] * srcStride;
    uint8_t* out = dst + static_cast<ptrdiff_t>(y) * dstStride;
    for (const IndexRun& run : columns) std::memcpy(out + run.target, in + run.source, static_cast<size_t>(run.length));
  }
}

PictureConverter::~PictureConverter() { FreeAll(); }

void PictureConverter::FreeImage(Image& image) {
  // av_image_alloc puts all planes in one block that starts at data[0], so freeing data[0] frees
  // every plane.
  if (image.data[0] != nullptr) api_.av_freep(&image.data[0]);
  image = Image{};
}

void PictureConverter::FreeAll() {
  if (scaler_ != nullptr) api_.sws_freeContext(scaler_);
  if (toBgr_ != nullptr) api_.sws_freeContext(toBgr_);
  scaler_ = nullptr;
  toBgr_ = nullptr;
  FreeImage(resized_);
  FreeImage(output_);
  nearPlanes_ = 0;
  resizerPlanes_ = 0;
  for (PlaneResizer& resizer : resizers_) resizer = PlaneResizer{};
  FreeImage(deinterlaced_);
  // A target of -1 and a range of -1 match no real request, so the next Prepare rebuilds and the
  // next ApplySourceRange applies the range.
  targetWidth_ = targetHeight_ = -1;
  sourceWidth_ = sourceHeight_ = 0;
  sourceFormat_ = AV_PIX_FMT_NONE;
  sourceRange_ = -1;
}

bool PictureConverter::Rebuild(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth,
                               int targetHeight) {
  // Everything is freed first, so a failed rebuild leaves the converter empty, and the next
  // Prepare tries again because both contexts are null.
  FreeAll();
  ++rebuilds_;
  bool fullRange = false;
  const AVPixelFormat plain = PlainFormat(sourceFormat, fullRange);
  const bool resized = targetWidth != sourceWidth || targetHeight != sourceHeight;
  // The two-step path is taken only when the size changes and the source is planar 4:2:0 or 4:2:2;
  // the alignment of 16 below pads the rows of `resized_`.
  if (resized && ResizedInOwnLayout(plain)) {
    // Both ends in the same range: the first step leaves the values alone,
    // the BGR step applies the source's range.
    if (api_.av_image_alloc(resized_.data, resized_.linesize, targetWidth, targetHeight, plain, 16) < 0) {
      resized_ = Image{};
      return false;
    }
    PlaneSize from[4];
    PlaneSize to[4];
    const AVPixFmtDescriptor* desc = api_.av_pix_fmt_desc_get(plain);
    const int planes = PlanarPlaneSizes(desc, sourceWidth, sourceHeight, from);
    // Both sizes must map onto the same number of 8-bit planes before the per-plane resizers can
    // be used.
    const bool samePlanes = planes > 0 && PlanarPlaneSizes(desc, targetWidth, targetHeight, to) == planes;
    const auto downscale = [&] {
      for (int p = 0; p < planes; ++p) {
        if (!PlaneResizer::Takes(from[p].width, from[p].height, to[p].width, to[p].height)) return false;
      }
      return true;
    };
    // When NearSize accepts both sides, each plane gets nearest-neighbour column runs and row
    // indices.
    if (samePlanes && NearSize(sourceWidth, targetWidth) && NearSize(sourceHeight, targetHeight)) {
      for (int p = 0; p < planes; ++p) {
        NearestRuns(from[p].width, to[p].width, nearColumns_[p]);
        NearestIndices(from[p].height, to[p].height, nearRows_[p]);
      }
      nearPlanes_ = planes;
    } else if (samePlanes && downscale()) {
      for (int p = 0; p < planes; ++p) resizers_[p].Prepare(from[p].width, from[p].height, to[p].width, to[p].height);
      resizerPlanes_ = planes;
    } else {
      // The fallback resizes with a bilinear swscale context that keeps the planar format, leaving
      // the BGR conversion to `toBgr_`.
      scaler_ = api_.sws_getContext(sourceWidth, sourceHeight, plain, targetWidth, targetHeight, plain,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
    }
    toBgr_ = api_.sws_getContext(targetWidth, targetHeight, plain, targetWidth, targetHeight, AV_PIX_FMT_BGR24,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The path needs exactly one working resize method plus the BGR step; if either is missing,
    // everything is freed.
    if ((scaler_ == nullptr && nearPlanes_ == 0 && resizerPlanes_ == 0) || toBgr_ == nullptr) {
      FreeAll();
      return false;
    }
  } else {
    // Size and format conversion happen in one swscale call, and `toBgr_` stays null, which is how
    // Run tells the two paths apart.
    scaler_ = api_.sws_getContext(sourceWidth, sourceHeight, plain, targetWidth, targetHeight, AV_PIX_FMT_BGR24,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) {
      FreeAll();
      return false;
    }
  }
  // The keys are stored only on success, and Prepare compares every new frame against them.
  sourceWidth_ = sourceWidth;
  sourceHeight_ = sourceHeight;
  sourceFormat_ = sourceFormat;
  targetWidth_ = targetWidth;
  targetHeight_ = targetHeight;
  return true;
}

bool PictureConverter::RebuildUnder(FFmpegLock* lock, int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat,
                                    int targetWidth, int targetHeight) VELO_NO_THREAD_SAFETY_ANALYSIS {
  // Without a lock, the rebuild runs unguarded, so a caller passes null only when it needs no
  // FFmpeg lock around context creation.
  if (lock != nullptr) lock->Acquire();
  const bool built = Rebuild(sourceWidth, sourceHeight, sourceFormat, targetWidth, targetHeight);
  if (lock != nullptr) lock->Release();
  return built;
}

// The scaler takes its source range from us: limited (studio) range for the
// camera formats, full range where the stream says so (JPEG). Output is always
// full-range BGR. Recomputing swscale's tables costs more than a row, so this
// runs only when the scaler is new or the range changes.
void PictureConverter::ApplySourceRange(int fullRange) {
  if (fullRange == sourceRange_) return;
  int* invTable = nullptr;
  int* table = nullptr;
  int srcRange = 0;
  int dstRange = 0;
  int brightness = 0;
  int contrast = 0;
  int saturation = 0;
  // On the two-step path the resize step copies values unchanged, so the range belongs to the BGR
  // step; otherwise it goes to the single scaler.
  SwsContext* const toBgr = toBgr_ != nullptr ? toBgr_ : scaler_;
  if (api_.sws_getColorspaceDetails(toBgr, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                    &saturation) >= 0) {
    // The existing tables, brightness, contrast and saturation are passed back unchanged; only the
    // source range changes, and the destination is always full range (1).
    api_.sws_setColorspaceDetails(toBgr, invTable, fullRange, table, 1, brightness, contrast, saturation);
  }
  sourceRange_ = fullRange;
}

// Returns the deinterlaced planes and sets `linesize`, or null when the format is not 8-bit
// planar, in which case Scale uses the source planes as they are.
const uint8_t* const* PictureConverter::Deinterlaced(const AVFrame& source, const int*& linesize) {
  PlaneSize planes[4];
  const auto format = static_cast<AVPixelFormat>(source.format);
  const int count = PlanarPlaneSizes(api_.av_pix_fmt_desc_get(format), source.width, source.height, planes);
  if (count == 0) return nullptr;
  // The buffer is allocated once at the source's size and format; a change in either makes Prepare
  // rebuild, which frees it first.
  if (deinterlaced_.data[0] == nullptr &&
      api_.av_image_alloc(deinterlaced_.data, deinterlaced_.linesize, source.width, source.height, format, 16) < 0) {
    deinterlaced_ = Image{};
    return nullptr;
  }
  for (int p = 0; p < count; ++p) {
    // A missing plane on either side abandons deinterlacing for this frame.
    if (source.data[p] == nullptr || deinterlaced_.data[p] == nullptr) return nullptr;
    DeinterlacePlane(source.data[p], source.linesize[p], deinterlaced_.data[p], deinterlaced_.linesize[p],
                     planes[p].width, planes[p].height);
  }
  linesize = deinterlaced_.linesize;
  return deinterlaced_.data;
}

bool PictureConverter::Prepare(const AVFrame& source, int targetWidth, int targetHeight, FFmpegLock* rebuildLock) {
  const auto format = static_cast<AVPixelFormat>(source.format);
  // Rebuilds when nothing is built yet or when the source size, format or target size differs from
  // the stored keys.
  if ((scaler_ == nullptr && toBgr_ == nullptr) || source.width != sourceWidth_ || source.height != sourceHeight_ ||
      format != sourceFormat_ || targetWidth != targetWidth_ || targetHeight != targetHeight_) {
    if (!RebuildUnder(rebuildLock, source.width, source.height, format, targetWidth, targetHeight)) return false;
  }
  // Full range comes from the frame's colour range, and PlainFormat also forces it for any J
  // format.
  bool fullRange = source.color_range == AVCOL_RANGE_JPEG;
  PlainFormat(format, fullRange);
  ApplySourceRange(fullRange ? 1 : 0);
  return true;
}

int PictureConverter::Run(const uint8_t* const* planes, const int* linesize, int sourceHeight, int targetHeight,
                          uint8_t* const* dst, const int* dstLinesize) {
  // One-step path: a single swscale call does both the resize and the BGR conversion.
  if (toBgr_ == nullptr) return api_.sws_scale(scaler_, planes, linesize, 0, sourceHeight, dst, dstLinesize);
  if (nearPlanes_ > 0) {
    for (int p = 0; p < nearPlanes_; ++p) {
      // A missing source plane yields 0 rows, which callers treat as nothing written.
      if (planes[p] == nullptr) return 0;
      ResizePlaneNearest(planes[p], linesize[p], resized_.data[p], resized_.linesize[p], nearColumns_[p],
                         nearRows_[p]);
    }
  } else if (resizerPlanes_ > 0) {
    // The resizers write up to 7 bytes past a row: `resized_`'s rows are
    // padded to 16.
    for (int p = 0; p < resizerPlanes_; ++p) {
      if (planes[p] == nullptr) return 0;
      resizers_[p].Resize(planes[p], linesize[p], resized_.data[p], resized_.linesize[p]);
    }
  } else if (api_.sws_scale(scaler_, planes, linesize, 0, sourceHeight, resized_.data, resized_.linesize) <= 0) {
    return 0;
  }
  // The BGR step covers all `targetHeight` rows of `resized_`, and its row count is what Run
  // returns.
  return api_.sws_scale(toBgr_, resized_.data, resized_.linesize, 0, targetHeight, dst, dstLinesize);
}

int PictureConverter::Scale(const AVFrame& source, bool deinterlace, int targetWidth, int targetHeight,
                            const PixelTarget& target) {
  const uint8_t* const* planes = source.data;
  const int* linesize = source.linesize;
  // If deinterlacing is impossible, the source planes are used silently instead.
  if (deinterlace) {
    const int* deinterlacedLinesize = nullptr;
    if (const uint8_t* const* deinterlaced = Deinterlaced(source, deinterlacedLinesize)) {
      planes = deinterlaced;
      linesize = deinterlacedLinesize;
    }
  }
  const size_t rowBytes = static_cast<size_t>(targetWidth) * 3;
  // Writes straight into the target when each row has the room DirectRowBytes asks for and the
  // stride fits an int linesize; a negative stride, as in bottom-up bitmaps, is allowed.
  if (target.rowRoom >= DirectRowBytes(targetWidth) && target.stride >= -INT_MAX && target.stride <= INT_MAX) {
    uint8_t* direct[4] = {target.top, nullptr, nullptr, nullptr};
    const int directLinesize[4] = {static_cast<int>(target.stride), 0, 0, 0};
    const int rows = Run(planes, linesize, source.height, targetHeight, direct, directLinesize);
    // The count is capped at the target height, and failure becomes 0.
    return rows <= 0 ? 0 : std::min(rows, targetHeight);
  }
  // av_image_alloc pads the rows of its pictures for the whole groups.
  if (output_.data[0] == nullptr &&
      api_.av_image_alloc(output_.data, output_.linesize, targetWidth, targetHeight, AV_PIX_FMT_BGR24, 16) < 0) {
    output_ = Image{};
    return 0;
  }
  const int rows = Run(planes, linesize, source.height, targetHeight, output_.data, output_.linesize);
  if (rows <= 0) return 0;
  const int written = std::min(rows, targetHeight);
  CopyRows(output_.data[0], output_.linesize[0], rowBytes, written, target.top, target.stride);
  return written;
}

namespace {

bool UsableSource(const AVFrame& source) {
  // A usable frame has a positive size within kMaxPictureDimension, a valid format and a first
  // plane.
  return source.width > 0 && source.height > 0 && source.width <= kMaxPictureDimension &&
         source.height <= kMaxPictureDimension && source.format >= 0 && source.data[0] != nullptr;
}

}  // namespace

int PictureConverter::Convert(const AVFrame& source, bool deinterlace, int targetWidth, int targetHeight,
                              FFmpegLock* rebuildLock, std::span<uint8_t> buffer, BitmapInfoHeader& header) {
  if (!UsableSource(source)) {
    // An unusable frame gets an empty header, so a caller never sees a size for it.
    header = MakeBgrHeader(0, 0, 0);
    return 0;
  }
  // A target of zero or less on either side means the source's own size.
  if (targetWidth <= 0 || targetHeight <= 0) {
    targetWidth = source.width;
    targetHeight = source.height;
  }
  if (targetWidth > kMaxPictureDimension || targetHeight > kMaxPictureDimension) {
    header = MakeBgrHeader(0, 0, 0);
    return 0;
  }
  const size_t stride = BgrStride(targetWidth);
  // The header is filled before Prepare, so even a failed or too-small call reports the size the
  // picture needs.
  header = MakeBgrHeader(targetWidth, targetHeight, stride * static_cast<size_t>(targetHeight));
  if (!Prepare(source, targetWidth, targetHeight, rebuildLock)) return 0;
  // A buffer too small for the picture is left untouched; the header says
  // what it needs.
  if (buffer.size() < header.biSizeImage) return 0;
  // Bottom-up: the picture's top row is the buffer's last. Every row of the
  // buffer has the stride's room (the last one ends the buffer).
  const PixelTarget target{buffer.data() + stride * static_cast<size_t>(targetHeight - 1),
                           -static_cast<ptrdiff_t>(stride), stride};
  // Bottom-up: with stride S and 3 rows, the top row starts at buffer + 2S and the stride is -S,
  // so the last row starts at buffer.
  return Scale(source, deinterlace, targetWidth, targetHeight, target);
}

int PictureConverter::ConvertInto(const AVFrame& source, bool deinterlace, int targetWidth, int targetHeight,
                                  FFmpegLock* rebuildLock, const PixelTarget& target, const PictureRegion* region) {
  // ConvertInto does not substitute the source size: a target side of zero or less, a null target
  // or rows narrower than 3 bytes a pixel write nothing.
  if (!UsableSource(source) || targetWidth <= 0 || targetHeight <= 0 || targetWidth > kMaxPictureDimension ||
      targetHeight > kMaxPictureDimension || target.top == nullptr ||
      target.rowRoom < static_cast<size_t>(targetWidth) * 3) {
    return 0;
  }
  if (region == nullptr) {
    if (!Prepare(source, targetWidth, targetHeight, rebuildLock)) return 0;
    return Scale(source, deinterlace, targetWidth, targetHeight, target);
  }
  // The region's planes are the source's, offset (its top on an even row,
  // so that deinterlacing sees the fields in their order).
  AVFrame view;
  // The view's size becomes the conversion's key, so a changed region size makes Prepare rebuild.
  if (!CutRegion(source, api_.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(source.format)), *region, view)) {
    return 0;
  }
  if (!Prepare(view, targetWidth, targetHeight, rebuildLock)) return 0;
  return Scale(view, deinterlace, targetWidth, targetHeight, target);
}

bool CutRegion(const AVFrame& source, const AVPixFmtDescriptor* desc, const PictureRegion& region, AVFrame& view) {
  // Bounds are checked by subtraction, so `left + width` is never formed and cannot overflow.
  if (region.left < 0 || region.top < 0 || region.width <= 0 || region.height <= 0 ||
      region.left > source.width - region.width || region.top > source.height - region.height) {
    return false;
  }
  PlaneSize planes[4];
  const int count = PlanarPlaneSizes(desc, source.width, source.height, planes);
  if (count == 0) return false;
  // Back to the chroma grid, so that each chroma sample stays with its luma.
  const bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  // RGB planes have no subsampling, so only the row step matters for them.
  const int stepX = rgb ? 1 : 1 << desc->log2_chroma_w;
  // Rows from an even one: an interlaced picture's fields keep their order.
  const int stepY = rgb ? 2 : std::max(2, 1 << desc->log2_chroma_h);
  // The corner is rounded down to the steps, so the view may be larger than the region: for 4:2:0
  // with left 5, top 3, width 10 and height 6, the view starts at (4, 2) and is 11 × 7.
  const int left = region.left / stepX * stepX;
  const int top = region.top / stepY * stepY;
  // A shallow copy: the view shares the source's buffers and strides, so it must not outlive the
  // source frame.
  view = source;
  view.width = region.left + region.width - left;
  view.height = region.top + region.height - top;
  for (int p = 0; p < count; ++p) {
    // A plane counts as chroma when its size differs from the picture's; full-size 4:4:4 chroma
    // has a shift of 0, so it is offset like luma either way.
    const bool chroma = planes[p].width != source.width || planes[p].height != source.height;
    const int x = chroma ? left >> desc->log2_chroma_w : left;
    const int y = chroma ? top >> desc->log2_chroma_h : top;
    // Only the plane pointers move, so the view keeps walking the source's rows with the source's
    // linesize.
    view.data[p] = source.data[p] + static_cast<ptrdiff_t>(y) * source.linesize[p] + x;
  }
  return true;
}

}  // namespace velo::media
