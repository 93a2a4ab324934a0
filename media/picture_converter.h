#pragma once
// Conversion of a decoded picture (any pixel format the decoders put out) into
// the 24-bit BGR bottom-up record of picture_header.h at the size the window
// asks for. The scaler and its pictures live on between calls and are rebuilt
// only when the source size or format, or the target size, changes.
//
// Threads: a converter has no lock of its own. Its owner serialises every call
// (the decoders hold a mutex around GetPicture).

#include <cstddef>
#include <cstdint>
#include <span>

#include "media/codec_api.h"
#include "media/ffmpeg_lock.h"
#include "media/picture_header.h"

namespace velo::media {

// Line deinterlacing of one 8-bit plane, as FFmpeg's former
// avpicture_deinterlace did it: even rows are kept, each odd row is rebuilt
// from its vertical neighbourhood with the taps (-1 4 2 4 -1) / 8, rows beyond
// the edges repeating the edge row. `src` and `dst` must not overlap.
void DeinterlacePlane(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int width,
                      int height);

// Copies `rows` rows of `rowBytes` bytes from a top-down picture into a
// bottom-up buffer whose rows are `stride` bytes apart: buffer row i receives
// source row (rows - 1 - i). Padding bytes of the buffer are left as they are.
void CopyRowsBottomUp(const uint8_t* top, ptrdiff_t topStride, size_t rowBytes, int rows, uint8_t* bottomUp,
                      size_t stride);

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

  // How many times the scaler was built (for tests of the cache).
  int RebuildCount() const { return rebuilds_; }

 private:
  struct Image {
    uint8_t* data[4] = {};
    int linesize[4] = {};
  };

  bool Rebuild(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, int targetWidth, int targetHeight);
  bool RebuildUnder(FFmpegLock* lock, int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat,
                    int targetWidth, int targetHeight);
  void ApplySourceRange(int fullRange);
  const uint8_t* const* Deinterlaced(const AVFrame& source, const int*& linesize);
  void FreeImage(Image& image);
  void FreeAll();

  const CodecApi& api_;
  SwsContext* scaler_ = nullptr;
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
