#include "record/snapshot_writer.h"

#include "platform/image.h"
#include "platform/shell.h"
#include "record/record_path.h"

namespace velo {

bool WriteSnapshot(const std::string& folder, const std::string& fileName, const uint8_t* bottomUpBgr24, int width,
                   int height) {
  if (bottomUpBgr24 == nullptr || width <= 0 || height <= 0) return false;
  {
    // A private folder, not a fixed name in the shared one: a link planted
    // there by someone else would redirect this write to any file of ours.
    const platform::PrivateTempFolder temp("velo-capture");
    if (!temp.path().empty()) platform::SaveImage(temp.path() / "capture.bmp", bottomUpBgr24, width, height);
  }
  // The page names the file; it must stay inside the folder it named.
  const auto destination = ComposeRecordPath(folder, fileName);
  if (!destination) return false;
  return platform::SaveImage(*destination, bottomUpBgr24, width, height);
}

}  // namespace velo
