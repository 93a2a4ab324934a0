#include "platform/image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/image_codecs.h"

namespace velo::platform {

namespace {

// Pictures beyond this are refused: no camera of the system produces them,
// and the file-size arithmetic of BMP stays within 32 bits.
constexpr int kMaxSide = 16384;


bool WriteBmp(std::FILE* f, const PictureRows& pic) {
  const uint32_t rowBytes = static_cast<uint32_t>((pic.width * 3 + 3) & ~3);
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(pic.height);
  uint8_t header[54] = {};
  const auto put16 = [&](size_t at, uint32_t v) {
    header[at] = static_cast<uint8_t>(v);
    header[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  // BITMAPFILEHEADER (14 bytes) then BITMAPINFOHEADER (40 bytes).
  header[0] = 'B';
  header[1] = 'M';
  put32(2, 54 + imageBytes);      // file size
  put32(10, 54);                  // offset of the pixels
  put32(14, 40);                  // info header size
  put32(18, static_cast<uint32_t>(pic.width));
  put32(22, static_cast<uint32_t>(pic.height));  // positive: bottom-up rows
  put16(26, 1);                   // planes
  put16(28, 24);                  // bits per pixel
  put32(34, imageBytes);
  put32(38, 2835);                // 72 dpi
  put32(42, 2835);
  if (std::fwrite(header, 1, sizeof header, f) != sizeof header) return false;
  std::vector<uint8_t> row(rowBytes, 0);
  for (int y = pic.height - 1; y >= 0; --y) {
    std::memcpy(row.data(), pic.row(y), static_cast<size_t>(pic.width) * 3);
    if (std::fwrite(row.data(), 1, rowBytes, f) != rowBytes) return false;
  }
  return true;
}

using Encoder = bool (*)(std::FILE*, const PictureRows&);

// The encoders by extension (lower case, with the dot).
struct EncoderEntry {
  const char* extension;
  Encoder encode;
};
constexpr EncoderEntry kEncoders[] = {
    {".png", WritePng},
    {".bmp", WriteBmp},
    {".jpg", WriteJpeg},
    {".jpeg", WriteJpeg},
};

Encoder EncoderFor(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const EncoderEntry& e : kEncoders) {
    if (ext == e.extension) return e.encode;
  }
  return nullptr;
}

bool Save(const std::filesystem::path& path, const PictureRows& pic) {
  if (!pic.base || pic.width <= 0 || pic.height <= 0 || pic.width > kMaxSide || pic.height > kMaxSide) return false;
  const Encoder encode = EncoderFor(path);
  if (!encode) return false;
  // Written beside the name and renamed over it: a link under the name is
  // replaced rather than followed, a FIFO is never opened, and no
  // half-written picture ever stands under the name.
  ReplacingFile file(path);
  if (file.Stream() == nullptr) return false;
  return encode(file.Stream(), pic) && file.Commit();
}

}  // namespace

bool SaveImage(const std::filesystem::path& path, const PictureRows& picture) { return Save(path, picture); }

bool SaveImage(const std::filesystem::path& path, const uint8_t* bottomUpBgr24, int width, int height) {
  if (!bottomUpBgr24 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  // A DIB's rows: three bytes a pixel, padded to four bytes.
  const ptrdiff_t stride = (width * 3 + 3) & ~3;
  return Save(path, {width, height, bottomUpBgr24 + stride * (height - 1), -stride});
}

}  // namespace velo::platform
