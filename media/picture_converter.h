#pragma once
// Conversion of a decoded picture (any pixel format the decoders put out) into
// 24-bit BGR at the size the window asks for: either the bottom-up record of
// picture_header.h in a buffer, or rows anywhere the caller says (a window's
// own pixels, top-down, inside its border). The scalers and their pictures
// live on between calls and are rebuilt only when the source size or format,
// or the target size, changes.
//
// A picture that is resized is scaled in its own YUV layout first and turned
// into BGR after, at the target size: the library's same-size YUV-to-BGR path
// is vectorised, its scaling BGR writer is not, and the two steps together
// cost about half of the one. How the YUV planes are scaled depends on the
// job: a resize by a few pixels (a window's border around a picture of the
// window's size) repeats or leaves out a few whole rows and columns instead
// of filtering (no pixel is softened, none moves by more than one, and it
// costs a few copies per row); a picture drawn smaller goes through our
// PlaneResizer (2 × 2 averaging for large factors, two taps for the rest),
// which costs about half of the library's bilinear scaler at 1080p into
// 720p and a third or less from a third of the size each way down; a
// picture drawn larger goes through the library's bilinear scaler.
//
// A region of the source (a zoomed part) is converted by reading only its
// part of the planes: the crop costs nothing and the scaling only what is
// shown.
//
// Threads: a converter has no lock of its own. Its owner serialises every call
// (the decoders hold a mutex around GetPicture).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "media/codec_api.h"
#include "media/ffmpeg_lock.h"
#include "media/picture_header.h"
#include "media/plane_resizer.h"

namespace velo::media {

// A part of a picture, in its pixels (top-down).
struct PictureRegion {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PictureRegion&) const = default;
};

// `source` (of the format `desc` describes) seen through `region`: the same
// planes, offset to the region, and the region's size. The region's left is
// moved back to the format's chroma grid and its top to an even row on that
// grid (at most 3 pixels; its right and bottom edges stay), so that every
// plane is cut at the same place and an interlaced picture's fields keep
// their order. False, and `view` unchanged, when the region does not lie
// inside the picture or the format's planes cannot be cut (not planar 8-bit).
bool CutRegion(const AVFrame& source, const AVPixFmtDescriptor* desc, const PictureRegion& region, AVFrame& view);

// Line deinterlacing of one 8-bit plane, as FFmpeg's former
// avpicture_deinterlace did it: even rows are kept, each odd row is rebuilt
// from its vertical neighbourhood with the taps (-1 4 2 4 -1) / 8, rows beyond
// the edges repeating the edge row. `src` and `dst` must not overlap.
void DeinterlacePlane(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int width,
                      int height);

// Copies `rows` rows of `rowBytes` bytes: row i of `src` (at i × srcStride)
// to row i of `dst` (at i × dstStride; a negative stride walks up, which turns
// a top-down picture into a bottom-up one). Bytes past `rowBytes` are left as
// they are.
void CopyRows(const uint8_t* src, ptrdiff_t srcStride, size_t rowBytes, int rows, uint8_t* dst,
              ptrdiff_t dstStride);

// Where a conversion writes its rows: the picture's top row at `top`, each
// next row `stride` bytes on (negative for a bottom-up buffer), and
// `rowRoom` bytes writable from the start of every row.
struct PixelTarget {
  uint8_t* top = nullptr;
  ptrdiff_t stride = 0;
  size_t rowRoom = 0;
};

// The room a row needs for the library to write a picture `width` pixels
// wide straight into it: its vectorised writers store whole groups of up to
// sixteen pixels, so up to fifteen pixels past the picture's right edge are
// overwritten (with garbage). With less room the conversion goes through a
// picture of the converter's own and is copied.
inline size_t DirectRowBytes(int width) { return (static_cast<size_t>(width) + 15) / 16 * 16 * 3; }

// Nearest-neighbour resizing of one 8-bit plane as runs of whole rows and
// columns. Target index i takes source index floor((i + 1/2) × source /
// target); a run is a stretch of target columns whose sources follow on.
struct IndexRun {
  int target = 0;
  int source = 0;
  int length = 0;
};
// The target's columns as runs (`runs` is refilled), and each target row's
// source row (`rows` is refilled).
void NearestRuns(int source, int target, std::vector<IndexRun>& runs);
void NearestIndices(int source, int target, std::vector<int>& indices);
void ResizePlaneNearest(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride,
                        const std::vector<IndexRun>& columns, const std::vector<int>& rows);
// Whether a resize from `source` to `target` pixels is left to whole rows or
// columns (at most one in 32 repeated or left out).
inline bool NearSize(int source, int target) {
  const int difference = source > target ? source - target : target - source;
  return difference * 32 <= source;
}

class PictureConverter {
 public:
  // The table must outlive the converter.
  explicit PictureConverter(const CodecApi& api) : api_(api) {}
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;

  // Converts `source` to BGR at the target size (a width or height of zero or
  // less means the source size) and copies it bottom-up into `buffer`.
  // `header` always describes the converted picture (size = stride × height)
  // so that a caller with a small buffer learns what it needs; a target larger
  // than kMaxPictureDimension leaves a header of size 0. Returns the number of
  // rows written, 0 when nothing was written. `deinterlace` applies
  // DeinterlacePlane to the source first when its format allows. Rebuilds of
  // the scaler run under `rebuildLock` when one is given.
  int Convert(const AVFrame& source, bool deinterlace, int targetWidth, int targetHeight, FFmpegLock* rebuildLock,
              std::span<uint8_t> buffer, BitmapInfoHeader& header);
  // Converts `source` to BGR at the target size (both sides from 1 to
  // kMaxPictureDimension) into the caller's rows. The picture's `targetWidth`
  // × 3 bytes of each row are written; when the target's row room is at least
  // DirectRowBytes(targetWidth) the bytes up to that room may be overwritten
  // as well, else nothing past the picture is. Returns the rows written, 0
  // when nothing was written (a bad source or target).
  // With a `region`, only that part of the source is converted (CutRegion;
  // nothing is written when it cannot be cut).
  int ConvertInto(const AVFrame& source, bool deinterlace, int targetWidth, int targetHeight,
                  FFmpegLock* rebuildLock, const PixelTarget& target, const PictureRegion* region = nullptr);

  // How many times the scaler was built (for tests of the cache).
  int RebuildCount() const { return rebuilds_; }
  // Frees the scalers and the intermediate pictures, which are as large as
  // the pictures last converted; the next conversion builds them again.
  // Callers hold the lock they rebuild under.
  void Release() { FreeAll(); }

 private:
  struct Image {
    uint8_t* data[4] = {};
    int linesize[4] = {};
  };

  // Validates the source, rebuilds the scalers when a size or the format
  // changed and applies the source's range. False when nothing can be
  // converted.
  bool Prepare(const AVFrame& source, int targetWidth, int targetHeight, FFmpegLock* rebuildLock);
  // Scales the prepared source into the target's rows.
  int Scale(const AVFrame& source, bool deinterlace, int targetWidth, int targetHeight, const PixelTarget& target);
  // Runs the scaler (and the BGR step after it) into `dst`.
  int Run(const uint8_t* const* planes, const int* linesize, int sourceHeight, int targetHeight, uint8_t* const* dst,
          const int* dstLinesize);
  bool Rebuild(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth, int targetHeight);
  bool RebuildUnder(FFmpegLock* lock, int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat,
                    int targetWidth, int targetHeight);
  void ApplySourceRange(int fullRange);
  const uint8_t* const* Deinterlaced(const AVFrame& source, const int*& linesize);
  void FreeImage(Image& image);
  void FreeAll();

  const CodecApi& api_;
  // The source to BGR, or (when resizing a planar YUV picture) the source to
  // `resized_` in its own layout, which `toBgr_` then turns into BGR.
  SwsContext* scaler_ = nullptr;
  SwsContext* toBgr_ = nullptr;
  Image resized_;
  // A near-size resize into `resized_` instead of the scaler: per plane, the
  // column runs and the source row of each target row.
  int nearPlanes_ = 0;
  // A downscale into `resized_` instead of the scaler: one resizer per plane.
  int resizerPlanes_ = 0;
  PlaneResizer resizers_[4];
  std::vector<IndexRun> nearColumns_[4];
  std::vector<int> nearRows_[4];
  // Only for targets without room for direct writes; made on first need.
  Image output_;
  Image deinterlaced_;
  // What the scaler was built for; a target of -1 forces the first rebuild.
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int targetWidth_ = -1;
  int targetHeight_ = -1;
  AVPixelFormat sourceFormat_ = AV_PIX_FMT_NONE;
  int sourceRange_ = -1;
  int rebuilds_ = 0;
};

}  // namespace velo::media
