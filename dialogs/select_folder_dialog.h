#pragma once
// CSelectFolderDialog: the folder chooser for captures and recordings. A
// window titled "Please select a folder" with the folder being looked at,
// the list of the folders in it, and "OK" and "Cancel" buttons; used the
// same with the mouse and the keyboard, with or without a desktop:
//
//   - a click selects a folder, a double click opens it ("..": the parent);
//   - Up and Down move the selection, Enter opens the selected folder, or,
//     with nothing selected, takes the folder looked at; Backspace opens the
//     parent; Escape cancels;
//   - "OK" takes the folder looked at, "Cancel" cancels.
//
// Choose runs it as a modal dialog (platform/ui/modal.h).
//
// Threads: the UI thread only.

#include <filesystem>
#include <optional>
#include <string>

#include "dialogs/folder_list.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace velo {

class CSelectFolderDialog final : public platform::ui::Window {
 public:
  static constexpr platform::ui::Size kSize{360, 300};
  static constexpr int kRowHeight = 18;
  static constexpr platform::ui::Rect kList{10, 34, 350, 250};
  static constexpr platform::ui::Rect kOkButton{190, 262, 260, 288};
  static constexpr platform::ui::Rect kCancelButton{270, 262, 350, 288};
  static constexpr const char* kTitle = "Please select a folder";
  static constexpr uint32_t kBackspace = 0x08;
  static constexpr uint32_t kEnter = 0x0D;
  static constexpr uint32_t kEscape = 0x1B;
  static constexpr uint32_t kUp = 0x26;
  static constexpr uint32_t kDown = 0x28;

  // Starts at `initial` when it is a folder, else at the system's root
  // folder.
  explicit CSelectFolderDialog(const std::filesystem::path& initial);
  ~CSelectFolderDialog() override;

  // Shows the dialog and waits for the answer: the folder chosen, or nothing
  // when cancelled.
  static std::optional<std::filesystem::path> Choose(const std::filesystem::path& initial);

  const FolderList& List() const { return list_; }
  bool Done() const { return done_; }
  const std::optional<std::filesystem::path>& Answer() const { return answer_; }

 protected:
  void OnPaint(platform::ui::Surface& client) override;
  void OnMouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnDoubleClick(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnKeyDown(uint32_t key) override;

 private:
  void Open(const std::filesystem::path& folder);
  void OpenItem(int index);
  void Finish(std::optional<std::filesystem::path> answer);
  // The list row under a point; -1 for none.
  int RowAt(platform::ui::Point p) const;

  FolderList list_;
  // The first row shown (the list scrolls to keep the selection in view).
  int top_ = 0;
  bool done_ = false;
  std::optional<std::filesystem::path> answer_;
  std::optional<platform::ui::Font> font_;
};

// The page's folder chooser (the control's SelectFolder), which the page
// gives no folder: starts at the root of the system's file system, as the
// chooser on Windows starts at the system drive's root; the folder chosen,
// or that root when cancelled, ending in '/' as the folder part of a path
// does.
std::string ChooseFolderForPage();

}  // namespace velo
