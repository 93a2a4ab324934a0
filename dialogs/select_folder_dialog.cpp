/*
 * Runs a modal folder chooser. list_ holds the folder being looked at and its entries, and top_
 * holds the first visible row. Mouse and key handlers select or open rows until Finish records the
 * answer, sets done_ and hides the window; each input handler ignores input once done_ is set.
 * Choose creates the dialog, runs the modal loop until Done is true and returns Answer.
 * ChooseFolderForPage wraps Choose for the page, starting at the system root.
 */
#include "dialogs/select_folder_dialog.h"

#include <algorithm>

#include "platform/shell.h"
#include "platform/ui/modal.h"

namespace velo {

namespace fs = std::filesystem;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

constexpr platform::ui::Colour kBack = platform::ui::Rgb(240, 240, 240);
constexpr platform::ui::Colour kListBack = platform::ui::Rgb(255, 255, 255);
constexpr platform::ui::Colour kSelected = platform::ui::Rgb(0, 120, 215);
constexpr platform::ui::Colour kText = platform::ui::Rgb(0, 0, 0);
constexpr platform::ui::Colour kSelectedText = platform::ui::Rgb(255, 255, 255);
constexpr platform::ui::Colour kOutline = platform::ui::Rgb(128, 128, 128);

// kList is 216 pixels high, so 12 rows of 18 pixels show at once.
int VisibleRows() { return CSelectFolderDialog::kList.Height() / CSelectFolderDialog::kRowHeight; }

}  // namespace

CSelectFolderDialog::CSelectFolderDialog(const fs::path& initial) {
  // The error_code overload of is_directory reports failure in error instead of throwing, so a
  // missing or unreadable path falls back to the root.
  std::error_code error;
  Open(!initial.empty() && fs::is_directory(initial, error) ? initial : platform::SystemRootFolder());
}

CSelectFolderDialog::~CSelectFolderDialog() { Destroy(); }

std::optional<fs::path> CSelectFolderDialog::Choose(const fs::path& initial) {
  CSelectFolderDialog dialog(initial);
  const Rect rect{100, 100, 100 + kSize.width, 100 + kSize.height};
  // If the window cannot be created, the result is no answer, the same as a cancel.
  if (!dialog.Create(nullptr, rect, kTitle, true)) return std::nullopt;
  dialog.SetFocus();
  platform::ui::RunModal(dialog, [&] { return dialog.Done(); });
  return dialog.Answer();
}

void CSelectFolderDialog::Open(const fs::path& folder) {
  list_.Open(folder, FolderList::ReadSubfolders(folder));
  // A newly opened folder is always shown from its first row.
  top_ = 0;
  Invalidate();
}

void CSelectFolderDialog::OpenItem(int index) {
  if (const std::optional<fs::path> target = list_.Target(index)) Open(*target);
}

void CSelectFolderDialog::Finish(std::optional<fs::path> answer) {
  answer_ = std::move(answer);
  // Setting done_ is what ends the RunModal loop in Choose.
  done_ = true;
  Show(false);
}

int CSelectFolderDialog::RowAt(Point p) const {
  if (!kList.Contains(p)) return -1;
  // Example: with top_ 3, a click at y 74 is 40 pixels into the list, which is screen row 2 and so
  // row 5; a row past the last item gives -1.
  const int row = top_ + (p.y - kList.top) / kRowHeight;
  return row < static_cast<int>(list_.Items().size()) ? row : -1;
}

void CSelectFolderDialog::OnMouseDown(platform::ui::MouseButton button, uint32_t, Point client) {
  if (button != platform::ui::MouseButton::kLeft || done_) return;
  if (kOkButton.Contains(client)) {
    Finish(list_.Folder());
  } else if (kCancelButton.Contains(client)) {
    Finish(std::nullopt);
  } else if (kList.Contains(client)) {
    list_.Select(RowAt(client));
    Invalidate();
  }
}

void CSelectFolderDialog::OnDoubleClick(platform::ui::MouseButton button, uint32_t, Point client) {
  if (button != platform::ui::MouseButton::kLeft || done_) return;
  const int row = RowAt(client);
  if (row >= 0) OpenItem(row);
}

void CSelectFolderDialog::OnKeyDown(uint32_t key) {
  if (done_) return;
  switch (key) {
    case kEscape:
      Finish(std::nullopt);
      return;
    case kEnter:
      // Enter opens the selected entry; only with nothing selected does it accept the folder being
      // looked at.
      if (list_.Selection() >= 0) {
        OpenItem(list_.Selection());
      } else {
        Finish(list_.Folder());
      }
      return;
    case kBackspace:
      // Backspace acts only when the first entry is the parent entry.
      if (!list_.Items().empty() && list_.Items().front() == FolderList::kParent) OpenItem(0);
      return;
    case kUp:
    case kDown:
      list_.MoveSelection(key == kUp ? -1 : 1);
      // Keep the selection in view.
      top_ = std::clamp(top_, std::max(0, list_.Selection() - VisibleRows() + 1), std::max(0, list_.Selection()));
      Invalidate();
      return;
    default:
      return;
  }
}

void CSelectFolderDialog::OnPaint(platform::ui::Surface& client) {
  if (!font_) font_.emplace("Arial", 12);
  client.FillRect(ClientRect(), kBack);
  client.DrawText(*font_, list_.Folder().string(), {kList.left, 10}, kText);
  client.SetBrush(platform::ui::Brush::Solid(kListBack));
  client.SetPen(platform::ui::Pen::Solid(kOutline, 1));
  client.Rectangle(kList);
  const std::vector<std::string>& items = list_.Items();
  // Only the rows from top_ up to one screenful are drawn.
  for (int row = top_; row < static_cast<int>(items.size()) && row < top_ + VisibleRows(); ++row) {
    const Rect line{kList.left + 1, kList.top + (row - top_) * kRowHeight, kList.right - 1,
                    kList.top + (row - top_ + 1) * kRowHeight};
    const bool selected = row == list_.Selection();
    if (selected) client.FillRect(line, kSelected);
    client.DrawText(*font_, items[row], {line.left + 4, line.top + 2}, selected ? kSelectedText : kText);
  }
  for (const auto& [rect, text] : {std::pair{kOkButton, "OK"}, std::pair{kCancelButton, "Cancel"}}) {
    client.SetBrush(platform::ui::Brush::Solid(platform::ui::Rgb(225, 225, 225)));
    client.Rectangle(rect);
    client.DrawText(*font_, text, {rect.left + 10, rect.top + 6}, kText);
  }
}

}  // namespace velo

namespace velo {

std::string ChooseFolderForPage() {
  const fs::path start = platform::SystemRootFolder();
  // A cancelled chooser yields the start folder; "/home/x" becomes "/home/x/", while "/" already
  // ends in a slash and is kept.
  std::string folder = CSelectFolderDialog::Choose(start).value_or(start).lexically_normal().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace velo
