#include "host/host_window.h"

#include "platform/ui/desktop.h"

namespace velo::host {

namespace ui = platform::ui;

HostWindow::~HostWindow() { Destroy(); }

void HostWindow::OnSize(int width, int height) {
  if (onResize_) onResize_(width, height);
}

void HostWindow::SetBackground(ui::Colour colour) {
  background_ = colour;
  Invalidate();
}

void HostWindow::OnPaint(ui::Surface& client) { client.Clear(background_); }

bool HostWindow::OnPreviewKey(uint32_t key) { return keyFilter_ && keyFilter_(key); }

void HostWindow::OnDestroy() { closed_ = true; }

bool HostWindow::Closed() const { return closed_ || ui::QuitRequested(); }

}  // namespace velo::host
