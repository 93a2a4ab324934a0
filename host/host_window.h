#pragma once
// The page's top-level window. Threads: the UI thread, like every window.

#include <cstdint>
#include <functional>

#include "platform/ui/window.h"

namespace velo::host {

// A plain page (white unless told otherwise) that the controls are
// activated in. It tells its owner about size changes, offers the keys meant
// for its tree to a key filter first, and counts as closed once destroyed or
// once the user asked the desktop to close it.
class HostWindow final : public platform::ui::Window {
 public:
  HostWindow() = default;
  ~HostWindow() override;
  void SetResizeHandler(std::function<void(int, int)> handler) { onResize_ = std::move(handler); }
  // The filter answers true for a key it took; the controls never see it.
  void SetKeyFilter(std::function<bool(uint32_t)> filter) { keyFilter_ = std::move(filter); }
  void SetBackground(platform::ui::Colour colour);
  bool Closed() const;

 protected:
  void OnSize(int width, int height) override;
  void OnPaint(platform::ui::Surface& client) override;
  bool OnPreviewKey(uint32_t key) override;
  void OnDestroy() override;

 private:
  std::function<void(int, int)> onResize_;
  std::function<bool(uint32_t)> keyFilter_;
  platform::ui::Colour background_ = platform::ui::Rgb(255, 255, 255);
  bool closed_ = false;
};

}  // namespace velo::host
