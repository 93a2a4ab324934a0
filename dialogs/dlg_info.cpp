/*
 * Draws the stream information window and hides it on a click of the close button or on Escape.
 * Hiding does not destroy it, so ShowCentredOn later moves and shows the same window again.
 */
#include "dialogs/dlg_info.h"

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

DlgInfo::~DlgInfo() { Destroy(); }

void DlgInfo::Refresh(int32_t networkFps, int32_t displayFps) {
  lines_ = values_.Format(networkFps, displayFps);
  Invalidate();
}

void DlgInfo::ShowCentredOn(platform::ui::Window& owner) {
  const Rect r = owner.WindowRect();
  Point centre{r.left + r.Width() / 2, r.top + r.Height() / 2};
  // The owner's centre is taken in its parent's client coordinates and mapped to the screen,
  // because the info window is created without a parent.
  if (owner.Parent() != nullptr) centre = owner.Parent()->ClientToScreen(centre);
  // The top-left is the centre less half of kSize: a centre of (500, 400) gives {350, 275, 650,
  // 525}.
  const Rect at{centre.x - kSize.width / 2, centre.y - kSize.height / 2, centre.x - kSize.width / 2 + kSize.width,
                centre.y - kSize.height / 2 + kSize.height};
  if (!IsCreated()) {
    Create(nullptr, at, "Info", true);
  } else {
    Move(at);
    Show(true);
  }
  SetFocus();
}

void DlgInfo::OnPaint(platform::ui::Surface& client) {
  if (!font_) font_.emplace("Arial", 12);
  const Rect r = ClientRect();
  client.FillRect(r, kBackColour);
  // Lines start 8 pixels in and step by kLineSpacing, so a tenth line starts at y 188, above the
  // close button's top at 214.
  int y = 8;
  for (const std::string& line : lines_) {
    client.DrawText(*font_, line, {8, y}, kTextColour);
    y += kLineSpacing;
  }
  client.SetBrush(platform::ui::Brush::Solid(platform::ui::Rgb(225, 225, 225)));
  client.SetPen(platform::ui::Pen::Solid(platform::ui::Rgb(128, 128, 128), 1));
  client.Rectangle(kCloseButton);
  client.DrawText(*font_, "CLOSE", {kCloseButton.left + 20, kCloseButton.top + 6}, kTextColour);
}

void DlgInfo::OnMouseUp(platform::ui::MouseButton button, uint32_t, Point client) {
  if (button == platform::ui::MouseButton::kLeft && kCloseButton.Contains(client)) Show(false);
}

void DlgInfo::OnKeyDown(uint32_t key) {
  if (key == kEscape) Show(false);
}

}  // namespace velo
