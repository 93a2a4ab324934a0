#pragma once
// The compressed picture formats, each written whole to an open stream: the
// backend of platform/image.h (libpng and libjpeg here, the Windows Imaging
// Component on Windows). False on any failure; the caller drops the file.
//
// Threads: any; nothing is shared between calls.

#include <cstdio>

#include "platform/image.h"

namespace velo::platform {

bool WritePng(std::FILE* file, const PictureRows& picture);
// Quality 90.
bool WriteJpeg(std::FILE* file, const PictureRows& picture);

}  // namespace velo::platform
