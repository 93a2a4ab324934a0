// Stream headers into the picture-size parsers. The first byte chooses the
// kind (as fuzz/cases/picture_header_cases.h numbers them): an H.264 SPS unit,
// an H.264 access unit, an MPEG-4 frame, a JPEG file, an H.265 SPS unit or an
// H.265 access unit. A size found is never
// negative, never larger than its fields can express, and the same bytes give
// the same answer again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "media/picture_headers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velo::media;
  if (size < 1) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  const auto parse = [&]() -> std::optional<PictureSize> {
    switch (data[0] % 6) {
      case 0:
        return ParseH264SpsSize(bytes);
      case 1:
        return H264FramePictureSize(bytes);
      case 2:
        return Mpeg4FramePictureSize(bytes);
      case 3:
        return JpegPictureSize(bytes);
      case 4:
        return ParseH265SpsSize(bytes);
      default:
        return H265FramePictureSize(bytes);
    }
  };
  const std::optional<PictureSize> got = parse();
  if (got != parse()) __builtin_trap();
  if (!got) return 0;
  if (got->width < 0 || got->height < 0) __builtin_trap();
  switch (data[0] % 6) {
    case 4:
    case 5:
      // 32-bit sides, and the conformance window never takes one to zero.
      if (got->width < 1 || got->height < 1 || got->width > UINT32_MAX || got->height > UINT32_MAX) __builtin_trap();
      break;
    case 0:
    case 1:
      // At most 2^32 macroblocks a side (twice that many rows for fields),
      // and cropping never takes a side to zero.
      if (got->width < 1 || got->height < 1 || got->width > (int64_t{1} << 36) || got->height > (int64_t{1} << 37)) {
        __builtin_trap();
      }
      break;
    case 2:
      if (got->width > 8191 || got->height > 8191) __builtin_trap();  // 13-bit fields
      break;
    case 3:
      if (got->width > 65535 || got->height > 65535) __builtin_trap();  // 16-bit fields
      break;
  }
  return 0;
}
