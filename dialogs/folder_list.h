#pragma once
// The folder chooser's list: the folder being looked at and the folders in
// it, ".." first (but at the root), sorted by name, with a selection that the
// arrow keys and the mouse move. Pure but for ReadSubfolders, which reads
// the file system once per folder opened.
//
// Threads: one owner (the folder chooser, on the UI thread).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velo {

class FolderList {
 public:
  // A folder with more entries shows the first ones read.
  static constexpr size_t kMaxEntries = 4096;
  static constexpr const char* kParent = "..";

  // The names of the folders in `folder` (none when it cannot be read).
  static std::vector<std::string> ReadSubfolders(const std::filesystem::path& folder);

  // Looks at `folder`, with the names of its subfolders; nothing selected.
  void Open(const std::filesystem::path& folder, std::vector<std::string> subfolders);
  const std::filesystem::path& Folder() const { return folder_; }
  const std::vector<std::string>& Items() const { return items_; }

  // -1 for none.
  int Selection() const { return selection_; }
  void Select(int index);
  // Up (negative) or down from the selection, kept on the list; from none,
  // down selects the first item and up the last.
  void MoveSelection(int delta);
  // The folder an item opens: the parent for "..", the subfolder otherwise.
  std::optional<std::filesystem::path> Target(int index) const;

 private:
  std::filesystem::path folder_;
  std::vector<std::string> items_;
  int selection_ = -1;
};

}  // namespace velo
