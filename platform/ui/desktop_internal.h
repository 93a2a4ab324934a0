#pragma once
// Internal: the process-wide desktop behind desktop.h and window.h - the
// registry of live windows, the posted-work queue, timers, focus and capture,
// and the backend that shows top-level windows.
//
// Threads: everything belongs to the UI thread except Post and Wake, which any
// thread may call (the queue has its own lock and the wake event its own).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sync.h"
#include "platform/ui/cursor.h"
#include "platform/ui/desktop.h"
#include "platform/ui/geometry.h"

namespace velo::platform::ui {

class Menu;
class Surface;
class Window;

// What a backend does for the desktop. Called on the UI thread only.
class DesktopBackend {
 public:
  virtual ~DesktopBackend() = default;
  virtual Backend Kind() const = 0;
  // Makes the native window of a top-level Window (its WindowRect in screen
  // coordinates, its title and visibility). False when that fails.
  virtual bool CreateTopLevel(Window& window) = 0;
  virtual void DestroyTopLevel(Window& window) = 0;
  // The window's rect, visibility or title changed.
  virtual void UpdateTopLevel(Window& window) = 0;
  // Shows the composed pixels of a top-level window.
  virtual void Present(Window& window, const Surface& frame) = 0;
  // Dispatches pending native input; true when there was any.
  virtual bool PollEvents() = 0;
  virtual void ApplyCursor(CursorKind kind, bool visible) = 0;
  // A top-level window went to the top of its band (Window::IsTopmost).
  virtual void Restack(Window& /*window*/) {}
  // A modal popup; the chosen command id or 0.
  virtual uint32_t TrackPopup(const Menu& menu, Point screen, Window* owner) = 0;
  // The native window of a top-level Window, 0 when none to hand out.
  virtual uintptr_t NativeHandle(const Window& /*window*/) const { return 0; }
  // The first display's bounds in screen coordinates; false when unknown.
  virtual bool DisplayBounds(Rect& bounds) const = 0;
};

// This system's backend of real windows: sdl_backend.cpp on Linux,
// win32_backend.cpp on Windows (CMake picks the file). The probe is
// ChooseBackend's answer when not forced headless (see desktop.h); Make
// starts the backend of a kind, null when it cannot start or `kind` is not
// this system's.
Backend ProbeWindowedBackend(std::string* problem);
std::unique_ptr<DesktopBackend> MakeWindowedBackend(Backend kind);

class Desktop {
 public:
  static Desktop& Get();

  // Starts headless when nothing was started yet.
  void EnsureStarted();
  bool Init(Backend backend);
  void Shutdown();
  Backend Kind() const;
  DesktopBackend* BackendImpl() { return backend_.get(); }

  void Register(Window* window);
  void Unregister(Window* window);
  Window* Lookup(uint64_t id) const;
  const std::vector<Window*>& TopLevels() const { return topLevels_; }
  Window* TopLevelAt(Point screen) const;
  // Moves `window` to the top of its band (topmost or ordinary), the
  // topmost band above the rest.
  void Restack(Window* window);

  // Any thread.
  void Post(uint64_t windowId, uint32_t command, std::function<void()> task);
  void Wake() { wake_.Set(); }
  // Any thread: a window's pixels changed and want presenting. Wakes the pump
  // once until it next composes a frame to present, not once per picture a
  // render thread draws; headless, where nothing is presented, only the first.
  void WakeToPresent() {
    if (!presentWake_.exchange(true)) wake_.Set();
  }

  void SetTimer(Window* window, uint32_t id, uint32_t ms);
  void KillTimer(Window* window, uint32_t id);
  void KillTimers(Window* window);

  Window* focus = nullptr;
  Window* capture = nullptr;

  bool PumpOnce();
  void PumpFor(uint32_t ms);

  void DispatchMouse(Window& topLevel, MouseAction action, Point client, uint32_t buttons);
  void DispatchMiddle(Window& topLevel, bool down, Point client, uint32_t buttons);
  void DispatchWheel(Window& topLevel, int delta, Point client, uint32_t buttons);
  void DispatchKey(Window& topLevel, uint32_t key);
  void DispatchActivationLost(Window& topLevel);

  // For backends: a native window moved or was resized by the user (screen
  // rectangle), or needs its pixels shown again.
  void NativeMoved(Window& topLevel, const Rect& screenRect);
  void NativeExposed(Window& topLevel);
  void RequestQuit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }

 private:
  struct Posted {
    uint64_t windowId;
    uint32_t command;
    std::function<void()> task;
  };
  struct Timer {
    uint64_t windowId;
    uint32_t id;
    uint32_t period;
    uint32_t last;
  };

  bool RunPosted();
  bool RunTimers();
  bool PaintAll();
  void PresentAll();
  uint32_t MsToNextTimer() const;

  std::unique_ptr<DesktopBackend> backend_;
  bool started_ = false;
  bool quitRequested_ = false;
  std::unordered_map<uint64_t, Window*> windows_;
  std::vector<Window*> topLevels_;
  std::vector<Timer> timers_;
  LeafMutex postedMutex_;
  std::deque<Posted> posted_ VELO_GUARDED_BY(postedMutex_);
  Event wake_{Event::Mode::kAutoReset};
  std::atomic<bool> presentWake_{false};
};

}  // namespace velo::platform::ui
