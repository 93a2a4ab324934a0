#pragma once
// The full-screen window: a top-level window over the whole desktop that the
// video window's render pipeline draws into while it is shown (keeping the
// picture's aspect), with its own WindowInput over the video window's input
// router, so the fisheye views and PTZ steering follow it; its own digital
// zoom (wheel) and panning (a drag) come after them. Escape, a double
// click and the "Normal view" command leave it; the video window decides
// (SetFullScreen), this window only asks.
//
// Threads: the UI thread only; the render thread draws into it through the
// pipeline between Enter and Leave.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/window.h"
#include "view/digital_zoom_handler.h"

namespace velo {

class CursorSelector;
class InputRouter;
class RenderPipeline;
class ViewStateStore;
class WindowInput;

class CImgFullscrDlg final : public platform::ui::Window {
 public:
  static constexpr uint32_t kEscapeKey = 27;

  // `leave` asks the owner to leave full screen; `command` gets the menu
  // commands no handler took; `ptzSteers` tells whether PTZ steering has the
  // left button (the digital zoom then pans with the right). All pointers
  // outlive this window.
  CImgFullscrDlg(RenderPipeline* pipeline, InputRouter* router, CursorSelector* cursor, ViewStateStore* store,
                 std::function<void()> changed, std::function<void()> leave, std::function<void(uint32_t)> command,
                 std::function<bool()> ptzSteers);
  ~CImgFullscrDlg() override;

  // Created on first use: covers the desktop, takes the focus and the
  // pipeline's drawing, zoom at level 1.
  void Enter();
  // Hidden, the pipeline back to the window before.
  void Leave();

 protected:
  void OnCreate() override;
  void OnDestroy() override;
  void OnPaint(platform::ui::Surface& client) override;
  void OnMouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnMouseUp(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnMouseMove(uint32_t flags, platform::ui::Point client) override;
  void OnDoubleClick(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnMouseWheel(int delta, uint32_t flags, platform::ui::Point screen) override;
  void OnKeyDown(uint32_t key) override;
  void OnCommand(uint32_t id) override;
  bool OnSetCursor() override { return true; }

 private:
  RenderPipeline* pipeline_;
  InputRouter* router_;
  CursorSelector* cursor_;
  ViewStateStore* store_;
  std::function<void()> leave_;
  std::function<void(uint32_t)> command_;
  DigitalZoomHandler zoom_;
  std::unique_ptr<WindowInput> input_;
  bool shown_ = false;
};

}  // namespace velo
