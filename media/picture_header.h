#pragma once
// The decoded picture record that crosses from the video decoders to the video
// window, the snapshot writer and the recorder: 24-bit pixels in the order
// blue, green, red, rows stored bottom-up and padded to a multiple of 4 bytes,
// described by a header with the layout of the Windows BITMAPINFOHEADER (so
// that it can be written into BMP and AVI files as it is).

#include <cstddef>
#include <cstdint>

#include "common/limits.h"

namespace velo::media {

inline constexpr uint32_t kBiRgb = 0;

struct BitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // positive: the first row in memory is the bottom one
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 24;
  uint32_t biCompression = kBiRgb;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "laid out as BITMAPINFOHEADER");

// The header followed by one (unused) colour entry: 44 bytes, as BITMAPINFO.
struct BitmapInfo {
  BitmapInfoHeader bmiHeader;
  uint32_t bmiColors[1] = {0};
};
static_assert(sizeof(BitmapInfo) == 44, "laid out as BITMAPINFO");

// The largest picture width or height the decoders accept from a stream or
// produce on request. Anything larger is treated as a corrupt stream: it keeps
// every size computed from it (stride × height) well inside 32 bits.
inline constexpr int kMaxPictureDimension = limits::kMaxPictureDimension;

// Bytes per row of a 24-bit picture: width × 3 rounded up to a multiple of 4.
constexpr size_t BgrStride(int width) {
  return width <= 0 ? 0 : (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
}

// The byte size of a padded picture (stride × height).
constexpr size_t BgrImageSize(int width, int height) {
  return height <= 0 ? 0 : BgrStride(width) * static_cast<size_t>(height);
}

// A 24-bit BGR header of the given size; `sizeImage` is the byte count the
// caller states (unpadded after a decode, padded after a conversion).
constexpr BitmapInfoHeader MakeBgrHeader(int width, int height, size_t sizeImage) {
  BitmapInfoHeader header;
  header.biWidth = width;
  header.biHeight = height;
  header.biSizeImage = static_cast<uint32_t>(sizeImage);
  return header;
}

}  // namespace velo::media
