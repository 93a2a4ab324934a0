#include "platform/ui/image.h"

#include <png.h>
// After <cstdio>: jpeglib.h needs FILE declared.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/ui/surface.h"

namespace velo::platform {

namespace {

// A picture to write, whatever its memory order: row(y) is the top-down row y
// in BGR24.
struct PictureRows {
  int width = 0;
  int height = 0;
  const uint8_t* base = nullptr;
  ptrdiff_t stride = 0;  // negative for a bottom-up buffer
  const uint8_t* row(int y) const { return base + stride * y; }
};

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

bool WritePng(std::FILE* f, const PictureRows& pic) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports errors by longjmp; nothing with a destructor lives in
  // this frame across the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width), static_cast<png_uint_32>(pic.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 3);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int y = 0; y < pic.height; ++y) png_write_row(png, const_cast<png_bytep>(pic.row(y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// libjpeg's default error handler exits the process; this one jumps back.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

bool WriteJpeg(std::FILE* f, const PictureRows& pic) {
  jpeg_compress_struct jpeg{};
  JpegError error{};
  jpeg.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = JpegErrorExit;
  // libjpeg reports errors by longjmp; nothing with a destructor lives in
  // this frame across the jump.
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&jpeg);
    return false;
  }
  jpeg_create_compress(&jpeg);
  jpeg_stdio_dest(&jpeg, f);
  jpeg.image_width = static_cast<JDIMENSION>(pic.width);
  jpeg.image_height = static_cast<JDIMENSION>(pic.height);
  jpeg.input_components = 3;
  jpeg.in_color_space = JCS_EXT_BGR;  // the rows as they are, no conversion
  jpeg_set_defaults(&jpeg);
  jpeg_set_quality(&jpeg, 90, TRUE);
  jpeg_start_compress(&jpeg, TRUE);
  while (jpeg.next_scanline < jpeg.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pic.row(static_cast<int>(jpeg.next_scanline)));
    jpeg_write_scanlines(&jpeg, &row, 1);
  }
  jpeg_finish_compress(&jpeg);
  jpeg_destroy_compress(&jpeg);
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

bool SaveImage(const std::filesystem::path& path, const ui::Surface& surface) {
  return Save(path, {surface.Width(), surface.Height(), surface.Data(), surface.Stride()});
}

bool SaveImage(const std::filesystem::path& path, const uint8_t* bottomUpBgr24, int width, int height) {
  if (!bottomUpBgr24 || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
  const ptrdiff_t stride = ui::Surface::StrideFor(width);
  return Save(path, {width, height, bottomUpBgr24 + stride * (height - 1), -stride});
}

}  // namespace velo::platform
