/*
 * Lists a folder's subfolders for the chooser. ReadSubfolders reads the names once. Open turns
 * them into a sorted item list led by ".." below the root. Select, MoveSelection and Target work
 * on that list alone.
 */
#include "dialogs/folder_list.h"

#include <algorithm>

namespace velo {

namespace fs = std::filesystem;

std::vector<std::string> FolderList::ReadSubfolders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // Errors end the loop instead of throwing: an unreadable folder, or a failed step, yields the
  // names read so far.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::directory_iterator() && names.size() < kMaxEntries; it.increment(error)) {
    std::error_code statError;
    // A failed status check counts as not a folder.
    if (it->is_directory(statError)) names.push_back(it->path().filename().string());
  }
  return names;
}

void FolderList::Open(const fs::path& folder, std::vector<std::string> subfolders) {
  folder_ = folder.lexically_normal();
  std::sort(subfolders.begin(), subfolders.end());
  items_.clear();
  // A root such as "/" has no relative path and gets no ".." item.
  if (folder_.has_relative_path()) items_.emplace_back(kParent);
  for (std::string& name : subfolders) {
    // Dot names and empty names are dropped, so only the added ".." stands for the parent.
    if (name != "." && name != ".." && !name.empty()) items_.push_back(std::move(name));
  }
  selection_ = -1;
}

void FolderList::Select(int index) { selection_ = index >= 0 && index < static_cast<int>(items_.size()) ? index : -1; }

void FolderList::MoveSelection(int delta) {
  if (items_.empty() || delta == 0) return;
  const int last = static_cast<int>(items_.size()) - 1;
  if (selection_ < 0) {
    selection_ = delta > 0 ? 0 : last;
    return;
  }
  // Kept on the list: selection 2 of five items with delta 10 gives 4.
  selection_ = std::clamp(selection_ + delta, 0, last);
}

std::optional<fs::path> FolderList::Target(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return std::nullopt;
  if (items_[index] == kParent) {
    fs::path parent = folder_;
    // "/a/b/" names "/a/b" too: its parent is "/a".
    if (!parent.has_filename()) parent = parent.parent_path();
    return parent.parent_path();
  }
  return folder_ / items_[index];
}

}  // namespace velo
