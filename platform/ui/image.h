#pragma once
// Saving pictures to files in the format their extension names (the role of
// the framework's image class): ".png" through libpng, ".jpg" and ".jpeg"
// through libjpeg-turbo (quality 90), ".bmp" written here as a 24-bit
// bottom-up DIB file.
//
// Threads: any; nothing is shared between calls.

#include <cstdint>
#include <filesystem>
#include <memory>

namespace velo::platform {

namespace ui {
class Surface;
}

// The surface's pixels. False for an unknown extension, an empty picture or
// any I/O error (no partial file is left behind).
bool SaveImage(const std::filesystem::path& path, const ui::Surface& surface);

// A decoded picture: bottom-up BGR24, rows padded to 4 bytes.
bool SaveImage(const std::filesystem::path& path, const uint8_t* bottomUpBgr24, int width, int height);

}  // namespace velo::platform
