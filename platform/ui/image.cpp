/*
 * Saves a surface by passing its size, pixel rows and stride to the general picture saver.
 */
#include "platform/ui/image.h"

#include "platform/ui/surface.h"

namespace velo::platform {

bool SaveImage(const std::filesystem::path& path, const ui::Surface& surface) {
  return SaveImage(path, PictureRows{surface.Width(), surface.Height(), surface.Data(), surface.Stride()});
}

}  // namespace velo::platform
