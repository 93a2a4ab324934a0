// The folder chooser driven by queued input, as a page drives it: keys, the
// mouse, the parent folder and cancelling, from a folder of the test's own.

#include "dialogs/select_folder_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/ui/desktop.h"
#include "platform/ui/modal.h"
#include "tests/support/process.h"

namespace velo {
namespace {

namespace fs = std::filesystem;
using platform::ui::ModalInput;
using platform::ui::MouseAction;
using platform::ui::Point;

// Only the key code is set; every other field keeps its default.
ModalInput Key(uint32_t key) {
  ModalInput input;
  input.key = key;
  return input;
}
// The fields are filled in declaration order: a mouse kind, no key, then the action, the point and
// the buttons held.
ModalInput Mouse(MouseAction action, Point point, uint32_t buttons = 0) {
  return {ModalInput::Kind::kMouse, 0, action, point, buttons};
}
// A point on a row of the list.
Point Row(int row) {
  // The point is 20 pixels into the list and 5 below the top of the given row, so it falls inside
  // that row whatever the row's height.
  return {CSelectFolderDialog::kList.left + 20,
          CSelectFolderDialog::kList.top + row * CSelectFolderDialog::kRowHeight + 5};
}

TEST(SelectFolderDialogTest, KeysMouseParentAndCancel) {
  platform::ui::InitDesktop(platform::ui::Backend::kHeadless);
  const test::TempDir dir("velo-select-folder");
  const fs::path home = dir.path() / "home";
  for (const char* folder : {"alpha", "beta/inner", "gamma"}) fs::create_directories(home / folder);
  // A plain file sits beside the folders so that the row numbering shows files are left out of the
  // list.
  std::ofstream(home / "file.txt") << "not a folder";
  // This point is 5 pixels inside the OK button's top-left corner.
  const Point ok{CSelectFolderDialog::kOkButton.left + 5, CSelectFolderDialog::kOkButton.top + 5};

  // Rows at home: "..", "alpha", "beta", "gamma" (file.txt is not listed).
  struct Case {
    const char* what;
    std::vector<ModalInput> input;
    std::optional<fs::path> answer;
  };
  const Case cases[] = {
      {"keys: down to beta, open it, down to inner, open it, take it",
       {Key(40), Key(40), Key(40), Key(13), Key(40), Key(40), Key(13), Key(13)},
       home / "beta" / "inner"},
      {"the mouse: a double click on gamma, then OK",
       {Mouse(MouseAction::kDoubleClick, Row(3)), Mouse(MouseAction::kDown, ok, 1)},
       home / "gamma"},
      {"Backspace, then '..', then Enter: two folders up",
       {Key(8), Mouse(MouseAction::kDoubleClick, Row(0)), Key(13)},
       dir.path().parent_path()},
      {"Escape after moving about", {Key(40), Key(40), Key(13), Key(27)}, std::nullopt},
      {"nothing queued: headless, the chooser cannot wait for a user", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Input left over from an earlier case would otherwise be read by this case's chooser.
    platform::ui::ClearModalInput();
    for (const ModalInput& input : c.input) platform::ui::QueueModalInput(input);
    // Choose gives no path when the chooser is cancelled or when the queued input runs out.
    const std::optional<fs::path> answer = CSelectFolderDialog::Choose(home);
    ASSERT_EQ(answer.has_value(), c.answer.has_value());
    if (answer) {
      // Paths reached through '..' are spelled differently from the expected ones, so both sides
      // are normalised before they are compared.
      EXPECT_EQ(answer->lexically_normal(), c.answer->lexically_normal());
    }
  }
  // The queue is emptied so that no later test reads this test's input.
  platform::ui::ClearModalInput();
}

}  // namespace
}  // namespace velo
