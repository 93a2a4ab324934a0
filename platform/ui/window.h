#pragma once
// Window: the framework window the control's windows derive from. A tree of
// top-level and child windows with the messages of a Win32 window delivered as
// virtual handlers (paint, timer, mouse, wheel, key, command), timers, mouse
// capture and focus.
//
// Pixels: every window keeps its own client pixels (retained, they survive
// between paints). A top-level window's pixels are the composition of its
// tree: each window over its parent, siblings in creation order, each clipped
// to its ancestors. The composition is presented by the backend (an SDL window)
// or only kept for Capture (headless).
//
// Threads: the UI thread is the thread that pumps the desktop (desktop.h).
// Everything here is called on the UI thread, and every handler runs there,
// except four calls that any thread may make:
//   - PostCommand and PostTask queue work for the UI thread;
//   - PaintDirect (the client-DC role, used by a render thread) draws into
//     the window's pixels and schedules presentation;
//   - Capture reads the composed pixels.
// Those four take the top-level window's composition lock, a leaf lock: it is
// never held while a handler runs, so a caller may hold its own locks
// around PaintDirect without any lock-order risk. The
// PaintDirect callback itself runs under the composition lock and must only
// draw. A window must not be destroyed while another thread is inside one of
// these calls on it (stop the render thread first).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/sync.h"
#include "platform/ui/surface.h"

namespace velo::platform::ui {

enum class MouseButton { kLeft, kRight, kMiddle };

// The key-state flags of mouse messages (MK_*).
inline constexpr uint32_t kMkLButton = 0x0001;
inline constexpr uint32_t kMkRButton = 0x0002;
inline constexpr uint32_t kMkShift = 0x0004;
inline constexpr uint32_t kMkControl = 0x0008;
inline constexpr uint32_t kMkMButton = 0x0010;

// One notch of a wheel (WHEEL_DELTA).
inline constexpr int kWheelDelta = 120;

class Composition;
class Desktop;

class Window {
 public:
  Window();
  // Destroys the window when the subclass did not (OnDestroy then runs as
  // Window's, not the subclass's: call Destroy in the subclass's destructor
  // to get its OnDestroy).
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // parent null: a top-level window, rect in screen coordinates; otherwise a
  // child, rect in the parent's client coordinates. Calls OnCreate, then
  // OnSize, and schedules a first paint. False when already created, when the
  // parent is not created, or when the backend cannot make the window.
  bool Create(Window* parent, const Rect& rect, std::string title = {}, bool visible = true);
  // Destroys the children (last created first), then calls OnDestroy, kills
  // the timers, drops capture and focus and forgets queued commands.
  void Destroy();
  bool IsCreated() const { return created_; }

  void Show(bool show);
  // Window order of a top-level window (children keep creation order): to
  // the top of its band, and into or out of the topmost band, which stays
  // above every other window (also of other programs, with a real desktop).
  // A new top-level window starts at the top of the ordinary band.
  void BringToTop();
  void SetTopmost(bool topmost);
  bool IsTopmost() const { return topmost_; }
  // Visible itself (a child of a hidden parent is visible but not shown).
  bool IsVisible() const { return visible_; }
  // New position and size (parent client coordinates, screen for a top-level
  // window); calls OnSize when the size changed and repaints.
  void Move(const Rect& rect);
  Rect ClientRect() const { return {0, 0, rect_.Width(), rect_.Height()}; }
  Rect WindowRect() const { return rect_; }
  Point ClientToScreen(Point p) const;
  Point ScreenToClient(Point p) const;
  Window* Parent() const { return parent_; }
  Window* TopLevel();
  const std::vector<Window*>& Children() const { return children_; }
  const std::string& Title() const { return title_; }
  void SetTitle(std::string title);
  // A top-level window the user may resize (a window manager's handles and
  // maximise button). Off by default: the control's own top-level windows
  // keep the size they were made at. Takes effect at once, created or not.
  void SetResizable(bool resizable);
  bool IsResizable() const { return resizable_; }
  // A top-level window covering the whole desktop, raised in front of the
  // others and without a frame; off, it returns to where it was before.
  // OnSize follows.
  void SetFullScreen(bool fullScreen);
  bool IsFullScreen() const { return fullScreen_; }
  // A top-level window made inside a window of the system's that is not the
  // layer's, as an embedded control's window is a child of its container's:
  // the system's handle of that window (an HWND on Windows), 0 for none. Set
  // before Create; the rect stays in screen coordinates. Only the Win32
  // backend has such windows; the others ignore it.
  void SetNativeParent(uintptr_t handle) { nativeParent_ = handle; }
  uintptr_t NativeParent() const { return nativeParent_; }

  // Schedules OnPaint on the next pump.
  void Invalidate();
  // Paints now when invalid (UpdateWindow).
  void Update();

  void SetFocus();
  bool HasFocus() const;
  static Window* Focus();

  // A repeating timer (WM_TIMER): OnTimer(id) on the UI thread every ms
  // milliseconds while the desktop is pumped. Setting an existing id restarts
  // it with the new period.
  void SetTimer(uint32_t id, uint32_t ms);
  void KillTimer(uint32_t id);

  // All mouse input goes to this window until ReleaseCapture.
  void SetCapture();
  static void ReleaseCapture();
  bool HasCapture() const;
  static Window* CaptureWindow();

  // Any thread: OnCommand(id) later on the UI thread (dropped when the window
  // is destroyed before).
  void PostCommand(uint32_t id);
  // Any thread: runs the task on the UI thread (dropped when the window is
  // destroyed before).
  void PostTask(std::function<void()> task);

  // Any thread: the pixels of this window as shown (its client area of the
  // composition, children included). Empty when not created.
  Surface Capture();

  // Any thread: draws on the window's client pixels under the composition
  // lock (clipped to the client area), then schedules presentation. Does
  // nothing when the window is not created.
  void PaintDirect(const std::function<void(Surface&)>& draw);

  // Dispatch entry points used by the desktop (input, timers, commands).
  // Not for general use.
  void DispatchPaint();
  void DispatchTimer(uint32_t id) { OnTimer(id); }
  void DispatchCommand(uint32_t id) { OnCommand(id); }
  void DispatchMouseDown(MouseButton b, uint32_t flags, Point p) { OnMouseDown(b, flags, p); }
  void DispatchMouseUp(MouseButton b, uint32_t flags, Point p) { OnMouseUp(b, flags, p); }
  void DispatchDoubleClick(MouseButton b, uint32_t flags, Point p) { OnDoubleClick(b, flags, p); }
  void DispatchMouseMove(uint32_t flags, Point p) { OnMouseMove(flags, p); }
  void DispatchMouseWheel(int delta, uint32_t flags, Point screen) { OnMouseWheel(delta, flags, screen); }
  void DispatchKeyDown(uint32_t key) { OnKeyDown(key); }
  bool DispatchPreviewKey(uint32_t key) { return OnPreviewKey(key); }
  void DispatchContextMenu(Point screen) { OnContextMenu(screen); }
  void DispatchDeactivate() { OnDeactivate(); }
  bool DispatchSetCursor() { return OnSetCursor(); }
  // The deepest visible window of this tree under a point in this window's
  // client coordinates (this window itself when no child is there).
  Window* ChildAt(Point client);
  // Identity for queued work; never reused in a process.
  uint64_t Id() const { return id_; }
  bool NeedsPaint() const { return needsPaint_; }
  // Shown: visible with all ancestors visible.
  bool IsShown() const;

 protected:
  virtual void OnCreate() {}
  virtual void OnDestroy() {}
  virtual void OnSize(int /*width*/, int /*height*/) {}
  // The client pixels, as left by the last paint; the window paints what it
  // needs (there is no background erase).
  virtual void OnPaint(Surface& /*client*/) {}
  virtual void OnTimer(uint32_t /*id*/) {}
  virtual void OnMouseDown(MouseButton /*button*/, uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnMouseUp(MouseButton /*button*/, uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnDoubleClick(MouseButton /*button*/, uint32_t /*flags*/, Point /*client*/) {}
  virtual void OnMouseMove(uint32_t /*flags*/, Point /*client*/) {}
  // delta in multiples of kWheelDelta, positive away from the user.
  virtual void OnMouseWheel(int /*delta*/, uint32_t /*flags*/, Point /*screen*/) {}
  virtual void OnKeyDown(uint32_t /*key*/) {}
  // A top-level window sees each key meant for its tree before the focus
  // window does (its own keyboard accelerators); true when it took the key,
  // which then goes no further.
  virtual bool OnPreviewKey(uint32_t /*key*/) { return false; }
  virtual void OnCommand(uint32_t /*id*/) {}
  // After a right button release, at the cursor's screen position.
  virtual void OnContextMenu(Point /*screen*/) {}
  // A top-level window lost the activation (WM_ACTIVATE, WA_INACTIVE): the
  // user turned to another window.
  virtual void OnDeactivate() {}
  // Before each mouse move; true when the handler set the cursor itself,
  // false to get the arrow.
  virtual bool OnSetCursor() { return false; }

 private:
  friend class Desktop;
  void UpdateLayers();
  void ForgetChild(Window* child);

  uint64_t id_;
  bool created_ = false;
  bool visible_ = false;
  bool topmost_ = false;
  bool resizable_ = false;
  bool fullScreen_ = false;
  uintptr_t nativeParent_ = 0;
  Rect beforeFullScreen_{};  // where a full-screen window returns to
  bool needsPaint_ = false;
  Window* parent_ = nullptr;
  std::vector<Window*> children_;
  Rect rect_{};
  std::string title_;
  // Set on the UI thread at Create and Destroy, read by PaintDirect and
  // Capture on any thread.
  mutable LeafMutex compositionMutex_;
  std::shared_ptr<Composition> composition_ VELO_GUARDED_BY(compositionMutex_);
};

}  // namespace velo::platform::ui
