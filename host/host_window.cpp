#include "host/host_window.h"

#include "platform/ui/desktop.h"

namespace velo::host {

namespace ui = platform::ui;

HostWindow::~HostWindow() { Destroy(); }

void HostWindow::OnSize(int width, int height) {
  if (onResize_) onResize_(width, height);
}

void HostWindow::OnPaint(ui::Surface& client) { client.Clear(ui::Rgb(255, 255, 255)); }

void HostWindow::OnDestroy() { closed_ = true; }

bool HostWindow::Closed() const { return closed_ || ui::QuitRequested(); }

}  // namespace velo::host
