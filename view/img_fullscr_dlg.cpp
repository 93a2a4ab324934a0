/*
 * Shows a top-level window over the whole desktop that the video window's pipeline draws into,
 * with the pointer handled by a WindowInput over the shared input router. Enter and Leave pair up
 * around the shown_ flag: Enter attaches the pipeline and adds the zoom handler to the router,
 * Leave detaches and removes it, and each cancels any held press first. Double click and Escape
 * only call leave_, so the owner decides. OnDestroy runs Leave before the input goes, so a
 * destroyed window is never left attached.
 */
#include "view/img_fullscr_dlg.h"

#include "platform/ui/desktop.h"
#include "view/frame_painter.h"
#include "view/input_router.h"
#include "view/render_pipeline.h"
#include "view/view_state_store.h"
#include "view/window_input.h"

namespace velo {

using platform::ui::Rect;

// `changed` and `ptzSteers` go only to the zoom handler; this window keeps neither.
CImgFullscrDlg::CImgFullscrDlg(RenderPipeline* pipeline, InputRouter* router, CursorSelector* cursor,
                               ViewStateStore* store, std::function<void()> changed, std::function<void()> leave,
                               std::function<void(uint32_t)> command, std::function<bool()> ptzSteers)
    : pipeline_(pipeline),
      router_(router),
      cursor_(cursor),
      store_(store),
      leave_(std::move(leave)),
      command_(std::move(command)),
      zoom_(store, std::move(changed), std::move(ptzSteers)) {}

CImgFullscrDlg::~CImgFullscrDlg() { Destroy(); }

void CImgFullscrDlg::OnCreate() {
  // Menu commands that no handler takes come back through OnCommand and on to command_; until this
  // runs, and after OnDestroy, the mouse handlers see a null input_ and do nothing.
  input_ = std::make_unique<WindowInput>(this, router_, cursor_, [this](uint32_t id) { OnCommand(id); });
}

void CImgFullscrDlg::OnDestroy() {
  // Leave comes first, so the pipeline and router let go of this window while its input still
  // exists.
  Leave();
  input_.reset();
}

void CImgFullscrDlg::Enter() {
  const Rect desktop = platform::ui::DesktopRect();
  if (!IsCreated()) {
    // If creation fails nothing changes: shown_ stays false and no handler is added.
    if (!Create(nullptr, desktop, "Full screen", false)) return;
  } else if (WindowRect() != desktop) {
    Move(desktop);
  }
  // A press held in the video window ends there (a joystick stops).
  if (!shown_) router_->CancelPress();
  // Reset on every Enter, so zoom starts at level 1 even when Enter is repeated.
  zoom_.Reset();
  if (!shown_) router_->Add(&zoom_);
  shown_ = true;
  pipeline_->Attach(this, ClientRect(), 0, kDisplayAspect);
  Show(true);
  // Over the ordinary windows, under any topmost one.
  BringToTop();
  Invalidate();
  SetFocus();
}

void CImgFullscrDlg::Leave() {
  // A no-op when hidden, so both OnDestroy and the owner may call it.
  if (!shown_) return;
  shown_ = false;
  // A press held here ends with the window: its handler gets the release.
  router_->CancelPress();
  // After CancelPress, so the holder has its release before the mouse is freed.
  if (HasCapture()) platform::ui::Window::ReleaseCapture();
  router_->Remove(&zoom_);
  pipeline_->Detach(this);
  Show(false);
  zoom_.Reset();
}

void CImgFullscrDlg::OnPaint(platform::ui::Surface& client) {
  // The render thread draws the picture; around it (and before the first
  // frame) the desktop is covered in black.
  const ViewGeometry geometry = store_->Geometry();
  // The picture's rectangle is used only when the stored geometry was made for this client area.
  // The four bars around it are filled and the picture's own pixels are left alone, so the render
  // thread's drawing is not wiped. Example: client 1920×1080, picture 240..1680 × 0..1080 gives
  // empty top and bottom bars and 240-wide left and right bars.
  if (geometry.client == ClientRect() && geometry.HasPicture()) {
    const Rect& p = geometry.picture;
    const Rect c = ClientRect();
    client.FillRect({c.left, c.top, c.right, p.top}, 0);
    client.FillRect({c.left, p.bottom, c.right, c.bottom}, 0);
    client.FillRect({c.left, p.top, p.left, p.bottom}, 0);
    client.FillRect({p.right, p.top, c.right, p.bottom}, 0);
    return;
  }
  client.Clear(0);
}

void CImgFullscrDlg::OnMouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) {
  if (input_ != nullptr) input_->MouseDown(button, flags, client);
}

void CImgFullscrDlg::OnMouseUp(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) {
  if (input_ != nullptr) input_->MouseUp(button, flags, client);
}

void CImgFullscrDlg::OnMouseMove(uint32_t flags, platform::ui::Point client) {
  if (input_ != nullptr) input_->MouseMove(flags, client);
}

void CImgFullscrDlg::OnDoubleClick(platform::ui::MouseButton /*button*/, uint32_t /*flags*/,
                                   platform::ui::Point /*client*/) {
  // The double click never reaches the router here; it only asks the owner to leave.
  if (leave_) leave_();
}

void CImgFullscrDlg::OnMouseWheel(int delta, uint32_t /*flags*/, platform::ui::Point /*screen*/) {
  if (input_ != nullptr) input_->Wheel(delta);
}

void CImgFullscrDlg::OnKeyDown(uint32_t key) {
  if (key == kEscapeKey && leave_) leave_();
}

void CImgFullscrDlg::OnCommand(uint32_t id) {
  if (command_) command_(id);
}

}  // namespace velo
