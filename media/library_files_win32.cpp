#include "media/library_files.h"

namespace velo::media {

// FFmpeg's DLLs are built with the suffix "-viewer", so that ours never meet
// another program's copies of the same libraries in a process or on the
// search path: avutil-viewer-57.dll.
std::string FFmpegLibraryFile(const char* stem, int major) {
  return std::string(stem) + "-viewer-" + std::to_string(major) + ".dll";
}

const char kFisheyeLibraryFile[] = "FisheyeDllv2.dll";
const char kFisheyeLibraryV1File[] = "FisheyeDllv1.dll";
const char kFisheyeFixedFolder[] = "C:\\Program Files (x86)\\Tessel Player";

}  // namespace velo::media
