#include "record/snapshot_writer.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <system_error>

#include "common/limits.h"
#include "platform/file.h"
#include "platform/image.h"
#include "platform/shell.h"
#include "record/record_path.h"

namespace velo {

namespace {

void KeepBitmap(const uint8_t* bottomUpBgr24, int width, int height) {
  // A private folder, not a fixed name in the shared one: a link planted
  // there by someone else would redirect this write to any file of ours.
  const platform::PrivateTempFolder temp("velo-capture");
  if (!temp.path().empty()) platform::SaveImage(temp.path() / "capture.bmp", bottomUpBgr24, width, height);
}

enum class Claim { kNew, kTaken, kFailed };

// Creates the file only when no file has the name (a link counts as one).
Claim ClaimName(const std::filesystem::path& path) {
  if (platform::CreateNewFile(path).valid()) return Claim::kNew;
  return errno == EEXIST ? Claim::kTaken : Claim::kFailed;
}

}  // namespace

bool WriteSnapshot(const std::string& folder, const std::string& fileName, const uint8_t* bottomUpBgr24, int width,
                   int height) {
  if (bottomUpBgr24 == nullptr || width <= 0 || height <= 0) return false;
  KeepBitmap(bottomUpBgr24, width, height);
  // The page names the file; it must stay inside the folder it named.
  const auto destination = ComposeRecordPath(folder, fileName);
  if (!destination) return false;
  return platform::SaveImage(platform::PathFromUtf8(*destination), bottomUpBgr24, width, height);
}

bool SnapshotWriter::Write(const std::string& folder, const std::string& fileName, const uint8_t* bottomUpBgr24,
                           int width, int height, std::filesystem::file_time_type now) {
  if (bottomUpBgr24 == nullptr || width <= 0 || height <= 0) return false;
  KeepBitmap(bottomUpBgr24, width, height);
  const auto wanted = ComposeRecordPath(folder, fileName);
  if (!wanted) return false;
  std::filesystem::path destination = platform::PathFromUtf8(*wanted);
  const Claim claim = ClaimName(destination);
  bool claimed = claim == Claim::kNew;
  if (claim == Claim::kTaken && destination != last_) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(destination, error);
    const bool recent = !error && now - written < std::chrono::seconds(kRecentSeconds);
    if (recent) {
      // Another window's snapshot of moments ago: the next free numbered
      // name; when none is free the snapshot is not written.
      const RecordPathParts parts = SplitRecordPath(*wanted);
      std::optional<std::filesystem::path> free;
      for (uint32_t counter = 1; counter <= limits::kMaxTakenRecordNames && !free; ++counter) {
        const std::filesystem::path numbered = platform::PathFromUtf8(NumberedRecordPath(parts, counter));
        const Claim numberedClaim = ClaimName(numbered);
        if (numberedClaim == Claim::kNew) free = numbered;
        if (numberedClaim == Claim::kFailed) break;
      }
      if (!free) return false;
      destination = *free;
      claimed = true;
    }
  }
  if (!platform::SaveImage(destination, bottomUpBgr24, width, height)) {
    // An extension without an encoder (or a failed write) leaves no empty
    // file of ours behind.
    std::error_code ignored;
    if (claimed) std::filesystem::remove(destination, ignored);
    return false;
  }
  last_ = destination;
  return true;
}

}  // namespace velo
