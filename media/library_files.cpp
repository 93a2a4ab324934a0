#include "media/library_files.h"

namespace velo::media {

// The soname the distribution's FFmpeg package installs (libavutil.so.57).
std::string FFmpegLibraryFile(const char* stem, int major) {
  return std::string("lib") + stem + ".so." + std::to_string(major);
}

const char kFisheyeLibraryFile[] = "libFisheyeDllv2.so";
const char kFisheyeLibraryV1File[] = "libFisheyeDllv1.so";
const char kFisheyeFixedFolder[] = "/opt/velo/lib";

}  // namespace velo::media
