/*
 * A small list dialog for the audio buffering delay. When it is shown, SelectionForDelay maps the
 * stored delay to a list entry. Clicks and the Up and Down keys then move selection_. Close hides
 * the dialog and calls apply_ only when DelayToApply finds the chosen delay differs from what
 * stored_ returns. The window is created on the first show, then moved and shown again on later
 * ones.
 */
#include "dialogs/setting_dlg.h"

#include <algorithm>
#include <string>

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

int CSettingDlg::SelectionForDelay(int32_t delayMs) {
  // Integer division rounds toward zero: 350 ms shows entry 3, while 1200 ms gives 12 and -150 ms
  // gives -1, both off the list, so both show entry 0.
  const int32_t entry = delayMs / kStepMs;
  return entry >= 0 && entry < kEntries ? entry : 0;
}

std::optional<int32_t> CSettingDlg::DelayToApply(int selection, int32_t storedMs) {
  if (selection < 0 || selection >= kEntries) return std::nullopt;
  const int32_t delay = selection * kStepMs;
  // Example: entry 3 against a stored 300 applies nothing, but against a stored 350 it applies
  // 300.
  if (delay == storedMs) return std::nullopt;
  return delay;
}

CSettingDlg::CSettingDlg(std::function<int32_t()> stored, std::function<void(int32_t)> apply)
    : stored_(std::move(stored)), apply_(std::move(apply)) {}

CSettingDlg::~CSettingDlg() { Destroy(); }

void CSettingDlg::ShowCentredOn(platform::ui::Window& owner) {
  selection_ = SelectionForDelay(stored_());
  const Rect r = owner.WindowRect();
  Point centre{r.left + r.Width() / 2, r.top + r.Height() / 2};
  // The dialog is created without a parent, so the centre is converted through the owner's parent
  // into screen coordinates.
  if (owner.Parent() != nullptr) centre = owner.Parent()->ClientToScreen(centre);
  const Rect at{centre.x - kSize.width / 2, centre.y - kSize.height / 2, centre.x + kSize.width / 2,
                centre.y + kSize.height / 2};
  // The window is created once; later calls move, show and repaint the existing one.
  if (!IsCreated()) {
    Create(nullptr, at, "Client setting", true);
  } else {
    Move(at);
    Show(true);
    Invalidate();
  }
  SetFocus();
}

void CSettingDlg::Close() {
  // The dialog is hidden before apply_ runs, so the owner's restart happens with the dialog
  // already gone.
  Show(false);
  if (const std::optional<int32_t> delay = DelayToApply(selection_, stored_())) apply_(*delay);
}

void CSettingDlg::OnMouseDown(platform::ui::MouseButton button, uint32_t, Point client) {
  if (button != platform::ui::MouseButton::kLeft) return;
  if (kCloseButton.Contains(client)) {
    Close();
  } else if (kList.Contains(client)) {
    // The row comes from the click's height, clamped to the 11 entries wherever the click lands
    // inside the list.
    selection_ = std::clamp((client.y - kList.top) / kRowHeight, 0, kEntries - 1);
    Invalidate();
  }
}

void CSettingDlg::OnKeyDown(uint32_t key) {
  if (key == kEnter || key == kEscape) {
    Close();
  } else if (key == kUp || key == kDown) {
    // Up and Down stop at the first and last entries instead of wrapping.
    selection_ = std::clamp(selection_ + (key == kUp ? -1 : 1), 0, kEntries - 1);
    Invalidate();
  }
}

void CSettingDlg::OnPaint(platform::ui::Surface& client) {
  if (!font_) font_.emplace("Arial", 12);
  client.FillRect(ClientRect(), platform::ui::Rgb(240, 240, 240));
  client.DrawText(*font_, "Audio buffer:", {kList.left, 8}, platform::ui::Rgb(0, 0, 0));
  client.SetBrush(platform::ui::Brush::Solid(platform::ui::Rgb(255, 255, 255)));
  client.SetPen(platform::ui::Pen::Solid(platform::ui::Rgb(128, 128, 128), 1));
  client.Rectangle(kList);
  for (int entry = 0; entry < kEntries; ++entry) {
    const int top = kList.top + entry * kRowHeight;
    const Rect row{kList.left + 1, top, kList.right - 1, top + kRowHeight};
    const bool selected = entry == selection_;
    if (selected) client.FillRect(row, platform::ui::Rgb(0, 120, 215));
    // Each row is labelled with its delay: entry times 100 ms.
    client.DrawText(*font_, std::to_string(entry * kStepMs) + " ms", {row.left + 4, row.top + 3},
                    selected ? platform::ui::Rgb(255, 255, 255) : platform::ui::Rgb(0, 0, 0));
  }
  client.SetBrush(platform::ui::Brush::Solid(platform::ui::Rgb(225, 225, 225)));
  client.Rectangle(kCloseButton);
  client.DrawText(*font_, "CLOSE", {kCloseButton.left + 18, kCloseButton.top + 6}, platform::ui::Rgb(0, 0, 0));
}

}  // namespace velo
