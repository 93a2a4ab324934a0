// SelectFolder from a page in velo-host: the chooser starts at the root of
// the file system (the page names no folder), is driven by input the page
// queues for it with host.key(..., "dialog"), and answers the folder chosen,
// or that root when cancelled. The chooser's own keys and mouse are tested
// with the dialog (tests/dialogs).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dialogs/folder_list.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace velo {
namespace {

TEST(SelectFolderPageTest, StartsAtTheRootAndAnswersItWhenCancelled) {
  test::TempDir dir("velo-select-folder");
  const std::filesystem::path page = dir.path() / "page.js";
  std::ofstream(page)
      << "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n"
         // Enter with nothing selected takes the folder looked at.
         "host.key(13, 'dialog');\n"
         "print('enter=' + cam.SelectFolder());\n"
         // The root has no parent to go up to.
         "host.key(8, 'dialog'); host.key(13, 'dialog');\n"
         "print('up=' + cam.SelectFolder());\n"
         // Down to the root's first folder, open it, take it.
         "host.key(40, 'dialog'); host.key(13, 'dialog'); host.key(13, 'dialog');\n"
         "print('first=' + cam.SelectFolder());\n"
         "host.key(40, 'dialog'); host.key(13, 'dialog'); host.key(27, 'dialog');\n"
         "print('escape=' + cam.SelectFolder());\n"
         // Nothing queued: headless, the chooser cannot wait for a user.
         "print('none=' + cam.SelectFolder());\n"
         // Queued input does not leak into the page's window afterwards.
         "host.key(27);\n";
  const test::HostRun run = test::RunProgram({VELO_HOST_EXE, "--headless", "--timeout", "20", page.string()},
                                             VELO_BUILD_REGISTRY, dir.path(), 30);
  ASSERT_EQ(run.status, 0) << run.output;
  FolderList root;
  root.Open("/", FolderList::ReadSubfolders("/"));
  ASSERT_FALSE(root.Items().empty());
  EXPECT_NE(run.output.find("enter=/\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("up=/\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("first=/" + root.Items().front() + "/\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("escape=/\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("none=/\n"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace velo
