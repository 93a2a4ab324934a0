#pragma once
// Writing a snapshot: the picture at the stream's own size, without overlays,
// to the file the page named, in the format its extension names. The picture
// also goes to "capture.bmp" first, as the bitmap the destination is made
// from, in a private folder of its own under the temporary folder that is
// removed again before the call returns.
//
// Threads: the video window's render thread.

#include <cstdint>
#include <string>

namespace velo {

// False when nothing was written to the destination: a file name that would
// leave the folder (a path separator or ".."), an extension without an
// encoder, or an I/O error. Failures are silent for the user.
bool WriteSnapshot(const std::string& folder, const std::string& fileName, const uint8_t* bottomUpBgr24, int width,
                   int height);

}  // namespace velo
