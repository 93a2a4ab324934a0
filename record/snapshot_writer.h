#pragma once
// Writing a snapshot: the picture at the stream's own size, without overlays,
// to the file the page named, in the format its extension names. The picture
// also goes to "capture.bmp" first, as the bitmap the destination is made
// from, in a private folder of its own under the temporary folder that is
// removed again before the call returns.
//
// Threads: the video window's render thread.

#include <cstdint>
#include <filesystem>
#include <string>

namespace velo {

// False when nothing was written to the destination: a file name that would
// leave the folder (a path separator or ".."), an extension without an
// encoder, or an I/O error. Failures are silent for the user.
bool WriteSnapshot(const std::string& folder, const std::string& fileName, const uint8_t* bottomUpBgr24, int width,
                   int height);

// One video window's snapshots, when several windows may write into the same
// folder: pages name their files by the second, so two windows taking a
// snapshot in the same second would write the same name and the later one
// would destroy the earlier. A name is claimed by creating the file; a name
// another writer took moments ago (within kRecentSeconds) gets the
// recorder's three-digit counter before the extension instead ("shot.jpg" ->
// "shot001.jpg"). The window's own earlier file and older files are
// overwritten as before, so a single window's names never change.
//
// Threads: the owning window's render thread.
class SnapshotWriter {
 public:
  static constexpr int kRecentSeconds = 2;

  // As WriteSnapshot; `now` is the file system clock's time.
  bool Write(const std::string& folder, const std::string& fileName, const uint8_t* bottomUpBgr24, int width,
             int height, std::filesystem::file_time_type now);
  // The file written last (empty before the first).
  const std::filesystem::path& LastWritten() const { return last_; }

 private:
  std::filesystem::path last_;
};

}  // namespace velo
