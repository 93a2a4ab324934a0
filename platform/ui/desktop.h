#pragma once
// The desktop: backend choice and the UI thread's message loop.
//
// Headless keeps every window in memory only: input is injected (InjectMouse
// and friends), pixels are read back with Window::Capture, message boxes are
// recorded. Beside it each system has one backend of real windows: SDL on
// Linux shows each top-level window as an SDL window whose streaming texture
// carries the composed pixels, and message boxes are SDL message boxes; Win32
// shows it as a native top-level window painted from the composed pixels. In
// both, real mouse and keyboard input is dispatched like injected input and
// cursors are the system's.
//
// Threads: the UI thread is the one that calls InitDesktop and pumps
// (PumpFor / PumpOnce); all windows are created and handled there. Posted
// commands, tasks and PaintDirect from other threads wake the pump.

#include <cstdint>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/ui/surface.h"

namespace velo::platform::ui {

class Window;

enum class Backend { kHeadless, kSdl, kWin32 };

// Starts the backend. Creating a window without it starts headless. False
// when the backend of real windows cannot start, or is not this system's (the
// desktop stays headless then). Calling it again with windows alive is
// refused.
bool InitDesktop(Backend backend);
Backend CurrentBackend();
// This system's backend of real windows when it can show them, else
// kHeadless (always kHeadless when forced). On Linux: kSdl when DISPLAY or
// WAYLAND_DISPLAY is set and SDL video starts; when a display is set but SDL
// video does not start, `problem` (if given) gets SDL's reason. On Windows:
// kWin32 when a window can be created (`problem` gets the system's reason when
// not).
Backend ChooseBackend(bool forceHeadless, std::string* problem = nullptr);
// Destroys nothing the caller owns; closes the backend (windows still alive
// keep working headless).
void ShutdownDesktop();

// The desktop's rectangle in screen coordinates: the first display's bounds
// with real windows; headless, a 1280x800 desktop at the origin, grown to hold every
// top-level window (so that a window covering it covers the page's too).
Rect DesktopRect();
// UI thread (top-level windows are listed there): the desktop as it is
// shown, every visible top-level window over the ones created before it,
// black where no window is.
Surface CaptureDesktop();
// The visible top-level window at a screen point, the last created first;
// null when none is there.
Window* TopLevelAt(Point screen);

// The system's handle of a top-level window's native window (an HWND with
// Win32), 0 headless, with SDL, or for a child of the layer.
uintptr_t NativeHandle(const Window& topLevel);

// Processes input, posted commands and tasks, due timers, paints and
// presentation for at least ms milliseconds.
void PumpFor(uint32_t ms);
// One round without waiting; true when anything was processed.
bool PumpOnce();

// True once the user asked to close a top-level window (its close button);
// the host ends its run then. Headless never sets it.
bool QuitRequested();

enum class MouseAction { kDown, kUp, kMove, kDoubleClick, kRightDown, kRightUp };

// Input as if it came from the user, at a point in the top-level window's
// client coordinates; buttons are the MK_* flags held. Dispatched at once
// (to the capture window or the deepest visible window under the point).
// Works in both backends.
void InjectMouse(Window& topLevel, MouseAction action, Point client, uint32_t buttons);
// Offered to the wheel hooks first, then to the window under the point.
void InjectWheel(Window& topLevel, int delta, Point client);
// To the focus window when it belongs to this top-level window, else to it.
void InjectKey(Window& topLevel, uint32_t key);
// The top-level window lost the activation, as when the user turns to
// another window (with real windows: the window lost the input focus).
void InjectActivationLost(Window& topLevel);

}  // namespace velo::platform::ui
