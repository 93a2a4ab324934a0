// The folder chooser's list: its items, the selection the keys move and the
// folder each item opens.

#include <gtest/gtest.h>

#include <fstream>

#include "dialogs/folder_list.h"
#include "tests/support/process.h"

namespace velo {
namespace {

TEST(FolderListTest, ItemsSelectionAndTargets) {
  FolderList list;
  list.Open("/srv/data/", {"zeta", "alpha", "mid"});
  ASSERT_EQ(list.Items(), (std::vector<std::string>{"..", "alpha", "mid", "zeta"}));
  EXPECT_EQ(list.Selection(), -1);
  EXPECT_EQ(list.Target(0), std::filesystem::path("/srv"));
  EXPECT_EQ(list.Target(3), std::filesystem::path("/srv/data/zeta"));
  EXPECT_FALSE(list.Target(4).has_value());
  EXPECT_FALSE(list.Target(-1).has_value());

  list.MoveSelection(-1);  // from none, up: the last
  EXPECT_EQ(list.Selection(), 3);
  list.MoveSelection(5);  // kept on the list
  EXPECT_EQ(list.Selection(), 3);
  list.MoveSelection(-10);
  EXPECT_EQ(list.Selection(), 0);
  list.Select(7);
  EXPECT_EQ(list.Selection(), -1);

  // The root has no parent item; a path without a trailing separator has
  // the same parent.
  list.Open("/", {"tmp"});
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"tmp"}));
  list.Open("/srv/data", {});
  EXPECT_EQ(list.Target(0), std::filesystem::path("/srv"));
  list.Open("/srv/./data/../x", {});
  EXPECT_EQ(list.Folder(), std::filesystem::path("/srv/x"));
}

TEST(FolderListTest, ReadsOnlyFoldersAndNothingFromAMissingOne) {
  const test::TempDir temp("velo-folder-list");
  const std::filesystem::path dir = temp.path();
  std::filesystem::create_directories(dir / "sub");
  { std::ofstream(dir / "file"); }
  EXPECT_EQ(FolderList::ReadSubfolders(dir), (std::vector<std::string>{"sub"}));
  EXPECT_TRUE(FolderList::ReadSubfolders(dir / "missing").empty());
  EXPECT_TRUE(FolderList::ReadSubfolders(dir / "file").empty());
}

}  // namespace
}  // namespace velo
