#pragma once
// Saving pictures to files in the format their extension names (the role of
// the framework's image class): ".png", and ".jpg" or ".jpeg" (quality 90),
// through the system's encoders (libpng and libjpeg-turbo; on Windows the
// Windows Imaging Component), ".bmp" written here as a 24-bit bottom-up DIB
// file. Files are written beside their name and renamed over it
// (platform/file.h's ReplacingFile).
//
// Threads: any; nothing is shared between calls.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace velo::platform {

// A picture to write, whatever its memory order: row(y) is the top-down row
// y in BGR24.
struct PictureRows {
  int width = 0;
  int height = 0;
  const uint8_t* base = nullptr;
  std::ptrdiff_t stride = 0;  // negative for a bottom-up buffer
  const uint8_t* row(int y) const { return base + stride * y; }
};

// False for an unknown extension, an empty or oversized picture or any I/O
// error (no partial file is left behind).
bool SaveImage(const std::filesystem::path& path, const PictureRows& picture);

// A decoded picture: bottom-up BGR24, rows padded to 4 bytes.
bool SaveImage(const std::filesystem::path& path, const uint8_t* bottomUpBgr24, int width, int height);

}  // namespace velo::platform
