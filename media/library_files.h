#pragma once
// The file names of the libraries the codec and fisheye bindings load at run
// time, as this system names them: one file of these per system, picked by
// the build (library_files.cpp for the shared objects of a POSIX system,
// library_files_win32.cpp for Windows DLLs).

#include <string>

namespace velo::media {

// The file of FFmpeg library `stem` ("avutil", "avcodec", ...) of major
// version `major`, as the dynamic loader finds it.
std::string FFmpegLibraryFile(const char* stem, int major);

// The fisheye library: its second generation (which also exports the
// process-wide FFmpegLock), its first, and the fixed folder looked in after
// the install folder.
extern const char kFisheyeLibraryFile[];
extern const char kFisheyeLibraryV1File[];
extern const char kFisheyeFixedFolder[];

}  // namespace velo::media
