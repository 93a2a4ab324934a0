#pragma once
// The page's top-level window. Threads: the UI thread, like every window.

#include <functional>

#include "platform/ui/window.h"

namespace velo::host {

// A plain white page that the controls are activated in. It tells its owner
// about size changes, and counts as closed once destroyed or once the user
// asked the desktop to close it.
class HostWindow final : public platform::ui::Window {
 public:
  HostWindow() = default;
  ~HostWindow() override;
  void SetResizeHandler(std::function<void(int, int)> handler) { onResize_ = std::move(handler); }
  bool Closed() const;

 protected:
  void OnSize(int width, int height) override;
  void OnPaint(platform::ui::Surface& client) override;
  void OnDestroy() override;

 private:
  std::function<void(int, int)> onResize_;
  bool closed_ = false;
};

}  // namespace velo::host
