#pragma once
// Saving a drawing surface to a file, as platform/image.h saves any picture.
//
// Threads: any; nothing is shared between calls.

#include <filesystem>

#include "platform/image.h"

namespace velo::platform {

namespace ui {
class Surface;
}

// The surface's pixels. False for an unknown extension, an empty picture or
// any I/O error (no partial file is left behind).
bool SaveImage(const std::filesystem::path& path, const ui::Surface& surface);

}  // namespace velo::platform
