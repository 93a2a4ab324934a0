// SelectFolder from a page in velo-host: the folder chooser, driven by input
// the page queues for it with host.key/host.mouse(..., "dialog"), answers
// the folder chosen, or its starting folder (the home folder) when
// cancelled.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "dialogs/select_folder_dialog.h"
#include "tests/host/host_run.h"
#include "tests/support/process.h"

namespace velo {
namespace {

class SelectFolderPageTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"alpha", "beta/inner", "gamma"}) std::filesystem::create_directories(home_ / folder);
    std::ofstream(home_ / "file.txt") << "not a folder";
  }

  // The page's answers, one a line.
  std::string Answers(const std::string& body) {
    const std::filesystem::path page = dir_.path() / "page.js";
    std::ofstream(page) << "var cam = new ActiveXObject('VELOACTIVEX.VeloActiveXCtrl.1');\n" << body;
    const test::HostRun run = test::RunProgram(
        {"env", "HOME=" + home_.string(), VELO_HOST_EXE, "--headless", "--timeout", "20", page.string()},
        VELO_BUILD_REGISTRY, dir_.path(), 30);
    EXPECT_EQ(run.status, 0) << run.output;
    return run.output;
  }

  test::TempDir dir_{"velo-select-folder"};
  std::filesystem::path home_ = dir_.path() / "home";
};

// Rows of the list at home: "..", "alpha", "beta", "gamma" (file.txt is not
// listed).
std::string Row(int row) {
  const int y = CSelectFolderDialog::kList.top + row * CSelectFolderDialog::kRowHeight + 5;
  return std::to_string(CSelectFolderDialog::kList.left + 20) + ", " + std::to_string(y);
}

TEST_F(SelectFolderPageTest, KeysMouseAndEscape) {
  const std::string ok = std::to_string(CSelectFolderDialog::kOkButton.left + 5) + ", " +
                         std::to_string(CSelectFolderDialog::kOkButton.top + 5);
  const std::string output = Answers(
      // Keys: down twice to "beta", open it, down to "inner", open, take it.
      "host.key(40, 'dialog'); host.key(40, 'dialog'); host.key(40, 'dialog'); host.key(13, 'dialog');\n"
      "host.key(40, 'dialog'); host.key(40, 'dialog'); host.key(13, 'dialog'); host.key(13, 'dialog');\n"
      "print('keys=' + cam.SelectFolder());\n"
      // The mouse: a double click on "gamma", then OK.
      "host.mouse('dblclick', " + Row(3) + ", 0, 'dialog'); host.mouse('down', " + ok + ", 1, 'dialog');\n"
      "print('mouse=' + cam.SelectFolder());\n"
      // Up to the parent with Backspace, then "..", and OK.
      "host.key(8, 'dialog'); host.mouse('dblclick', " + Row(0) + ", 0, 'dialog'); host.key(13, 'dialog');\n"
      "print('parent=' + cam.SelectFolder());\n"
      // Escape after moving about: the starting folder.
      "host.key(40, 'dialog'); host.key(40, 'dialog'); host.key(13, 'dialog'); host.key(27, 'dialog');\n"
      "print('escape=' + cam.SelectFolder());\n"
      // Nothing queued: headless, the chooser cannot wait for a user.
      "print('none=' + cam.SelectFolder());\n"
      // Queued input does not leak into the page's window afterwards.
      "host.key(27);\n");
  const std::string home = home_.string();
  const std::string parent = dir_.path().parent_path().string();
  EXPECT_NE(output.find("keys=" + home + "/beta/inner/\n"), std::string::npos) << output;
  EXPECT_NE(output.find("mouse=" + home + "/gamma/\n"), std::string::npos) << output;
  EXPECT_NE(output.find("parent=" + parent + "/\n"), std::string::npos) << output;
  EXPECT_NE(output.find("escape=" + home + "/\n"), std::string::npos) << output;
  EXPECT_NE(output.find("none=" + home + "/\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace velo
