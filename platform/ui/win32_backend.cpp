// The Win32 backend: each top-level Window is a native top-level window (or a
// child of another program's window, Window::SetNativeParent) whose
// client area is painted (WM_PAINT, SetDIBitsToDevice) from the last composed
// frame, a copy kept per window. Native input is translated into the same
// dispatch as injected input; the mouse is captured while a button is held so
// that a drag outside the window still reaches it.
//
// Threads: UI thread only (a window's messages go to the thread that created
// it, the one that pumps).

#include <windows.h>
#include <windowsx.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/ui/desktop_internal.h"
#include "platform/ui/surface.h"
#include "platform/ui/window.h"
#include "platform/win32_text.h"

namespace velo::platform::ui {

namespace {

constexpr wchar_t kClassName[] = L"VeloTopLevelWindow";
// Runs the desktop while the system's own modal loop (the user moving or
// sizing a window) holds the thread, so that pictures and timers go on.
constexpr UINT_PTR kModalPumpTimer = 1;
constexpr UINT kModalPumpMs = 10;

// The MK_* flags of a mouse message are the layer's kMk* values.
uint32_t MouseFlags(WPARAM wParam) {
  return static_cast<uint32_t>(wParam) & (kMkLButton | kMkRButton | kMkShift | kMkControl | kMkMButton);
}

Point ClientPoint(LPARAM lParam) { return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

HWND NativeParentOf(const Window& window) { return reinterpret_cast<HWND>(window.NativeParent()); }

DWORD StyleOf(const Window& window) {
  // Inside another program's window (an embedded control's): a plain child.
  if (NativeParentOf(window)) return WS_CHILD | WS_CLIPSIBLINGS;
  if (window.IsFullScreen()) return WS_POPUP;
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  if (window.IsResizable()) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
  return style;
}

DWORD ExStyleOf(const Window& window) { return window.IsTopmost() && !NativeParentOf(window) ? WS_EX_TOPMOST : 0; }

// The Window's rect is its client area on the screen; the native window is
// that grown by its frame, and a child's is placed in its parent's client
// coordinates.
RECT OuterRect(const Window& window) {
  const Rect r = window.WindowRect();
  RECT outer{r.left, r.top, r.left + std::max(1, r.Width()), r.top + std::max(1, r.Height())};
  if (const HWND parent = NativeParentOf(window)) {
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&outer), 2);
    return outer;
  }
  AdjustWindowRectEx(&outer, StyleOf(window), FALSE, ExStyleOf(window));
  return outer;
}

LPCWSTR SystemCursor(CursorKind kind) {
  switch (kind) {
    case CursorKind::kCross: return IDC_CROSS;
    case CursorKind::kHand: return IDC_HAND;
    case CursorKind::kSizeAll: return IDC_SIZEALL;
    case CursorKind::kSizeNESW: return IDC_SIZENESW;
    case CursorKind::kSizeNS: return IDC_SIZENS;
    case CursorKind::kSizeNWSE: return IDC_SIZENWSE;
    case CursorKind::kSizeWE: return IDC_SIZEWE;
    case CursorKind::kArrow: break;
  }
  return IDC_ARROW;
}

class Win32Backend final : public DesktopBackend {
 public:
  Win32Backend() = default;
  ~Win32Backend() override {
    // Forgotten first: destroying sends messages that must find no Window.
    const auto natives = std::move(natives_);
    natives_.clear();
    for (const auto& [hwnd, native] : natives) DestroyWindow(hwnd);
    UnregisterClassW(kClassName, GetModuleHandleW(nullptr));
  }
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  bool Start() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_DBLCLKS;  // WM_LBUTTONDBLCLK, the layer's double click
    wc.lpfnWndProc = &Win32Backend::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    // No class cursor and no background brush: WM_SETCURSOR and WM_PAINT
    // set both.
    return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }

  Backend Kind() const override { return Backend::kWin32; }

  bool CreateTopLevel(Window& window) override {
    const RECT outer = OuterRect(window);
    const HWND hwnd = CreateWindowExW(ExStyleOf(window), kClassName, win32::Widen(window.Title()).c_str(),
                                      StyleOf(window), outer.left, outer.top, outer.right - outer.left,
                                      outer.bottom - outer.top, NativeParentOf(window), nullptr,
                                      GetModuleHandleW(nullptr), this);
    if (!hwnd) return false;
    natives_[hwnd] = Native{window.Id(), {}, 0, 0};
    if (window.IsVisible()) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return true;
  }

  void DestroyTopLevel(Window& window) override {
    const HWND hwnd = Find(window.Id());
    if (!hwnd) return;
    natives_.erase(hwnd);
    DestroyWindow(hwnd);
  }

  void UpdateTopLevel(Window& window) override {
    const HWND hwnd = Find(window.Id());
    if (!hwnd) return;
    SetWindowTextW(hwnd, win32::Widen(window.Title()).c_str());
    // Full screen is a frameless window over the display's bounds (the rect
    // Window gave it), as with SDL.
    SetWindowLongPtrW(hwnd, GWL_STYLE, static_cast<LONG_PTR>(StyleOf(window) | (window.IsVisible() ? WS_VISIBLE : 0)));
    const RECT outer = OuterRect(window);
    const HWND band = NativeParentOf(window) ? HWND_TOP : window.IsTopmost() ? HWND_TOPMOST : HWND_NOTOPMOST;
    SetWindowPos(hwnd, band, outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE);
    ShowWindow(hwnd, window.IsVisible() ? SW_SHOWNOACTIVATE : SW_HIDE);
  }

  void Restack(Window& window) override {
    const HWND hwnd = Find(window.Id());
    if (!hwnd) return;
    SetWindowPos(hwnd, window.IsTopmost() && !NativeParentOf(window) ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }

  void Present(Window& window, const Surface& frame) override {
    const HWND hwnd = Find(window.Id());
    if (!hwnd || frame.IsEmpty()) return;
    Native& n = natives_[hwnd];
    // The surface is a top-down DIB already; the copy is packed to the DIB
    // stride whatever the frame's own.
    const size_t stride = (static_cast<size_t>(frame.Width()) * 3 + 3) & ~size_t{3};
    n.pixels.resize(stride * static_cast<size_t>(frame.Height()));
    for (int y = 0; y < frame.Height(); ++y) {
      std::memcpy(n.pixels.data() + stride * static_cast<size_t>(y),
                  frame.Data() + static_cast<size_t>(frame.Stride()) * static_cast<size_t>(y),
                  static_cast<size_t>(frame.Width()) * 3);
    }
    n.width = frame.Width();
    n.height = frame.Height();
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);  // paints now: WM_PAINT is sent, not queued
  }

  bool PollEvents() override {
    // Inside the system's modal loop that loop owns the queue.
    if (inModalPump_) return false;
    bool any = false;
    MSG msg;
    // Bounded per round so that a flood of motion messages cannot starve
    // timers and posted work.
    for (int i = 0; i < 256 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      any = true;
      if (msg.message == WM_QUIT) {
        Desktop::Get().RequestQuit();
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return any;
  }

  void ApplyCursor(CursorKind kind, bool visible) override {
    cursor_ = LoadCursorW(nullptr, SystemCursor(kind));
    cursorVisible_ = visible;
    SetCursor(visible ? cursor_ : nullptr);
  }

  // A native popup menu (TrackPopupMenu) is not built yet: a popup is
  // answered as headless, with nothing chosen. Answers queued through
  // QueueMenuChoice are served before this is asked.
  uint32_t TrackPopup(const Menu& /*menu*/, Point /*screen*/, Window* /*owner*/) override { return 0; }

  uintptr_t NativeHandle(const Window& window) const override {
    return reinterpret_cast<uintptr_t>(Find(window.Id()));
  }

  bool DisplayBounds(Rect& bounds) const override {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return false;
    bounds = {0, 0, width, height};
    return true;
  }

 private:
  struct Native {
    uint64_t windowId = 0;
    std::vector<uint8_t> pixels;  // the last presented frame, top-down BGR24 DIB rows
    int width = 0;
    int height = 0;
  };

  HWND Find(uint64_t windowId) const {
    for (const auto& [hwnd, n] : natives_) {
      if (n.windowId == windowId) return hwnd;
    }
    return nullptr;
  }

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    LRESULT result = 0;
    if (backend && backend->Handle(hwnd, message, wParam, lParam, result)) return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  void Paint(HWND hwnd, Window& window) {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    const Native& n = natives_[hwnd];
    if (n.pixels.empty()) {
      // Nothing presented yet: black until the next frame, asked for now.
      FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      EndPaint(hwnd, &ps);
      Desktop::Get().NativeExposed(window);
      return;
    }
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(bmi.bmiHeader);
    bmi.bmiHeader.biWidth = n.width;
    bmi.bmiHeader.biHeight = -n.height;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(n.width), static_cast<DWORD>(n.height), 0, 0, 0,
                      static_cast<UINT>(n.height), n.pixels.data(), &bmi, DIB_RGB_COLORS);
    EndPaint(hwnd, &ps);
  }

  // The layer's message for a native one; false leaves it to DefWindowProc.
  // A dispatch may destroy the window: nothing of it is touched after one.
  bool Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    auto it = natives_.find(hwnd);
    if (it == natives_.end()) return false;
    const uint64_t windowId = it->second.windowId;
    Window* w = Desktop::Get().Lookup(windowId);
    if (!w) return false;
    Desktop& desktop = Desktop::Get();
    const uint32_t flags = MouseFlags(wParam);
    switch (message) {
      case WM_PAINT:
        Paint(hwnd, *w);
        return true;
      case WM_ERASEBKGND:
        result = 1;  // WM_PAINT covers the whole client area
        return true;
      case WM_MOUSEMOVE:
        desktop.DispatchMouse(*w, MouseAction::kMove, ClientPoint(lParam), flags);
        return true;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
        SetCapture(hwnd);
        desktop.DispatchMouse(*w,
                              message == WM_LBUTTONDOWN     ? MouseAction::kDown
                              : message == WM_LBUTTONDBLCLK ? MouseAction::kDoubleClick
                                                            : MouseAction::kRightDown,
                              ClientPoint(lParam), flags);
        return true;
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        if (!(flags & (kMkLButton | kMkRButton | kMkMButton))) ReleaseCapture();
        desktop.DispatchMouse(*w, message == WM_LBUTTONUP ? MouseAction::kUp : MouseAction::kRightUp,
                              ClientPoint(lParam), flags);
        return true;
      case WM_MBUTTONDOWN:
      case WM_MBUTTONUP:
        if (message == WM_MBUTTONDOWN) {
          SetCapture(hwnd);
        } else if (!(flags & (kMkLButton | kMkRButton))) {
          ReleaseCapture();
        }
        desktop.DispatchMiddle(*w, message == WM_MBUTTONDOWN, ClientPoint(lParam), flags);
        return true;
      case WM_MOUSEWHEEL: {
        // The wheel's point is on the screen.
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ScreenToClient(hwnd, &p);
        desktop.DispatchWheel(*w, GET_WHEEL_DELTA_WPARAM(wParam), {p.x, p.y},
                              MouseFlags(GET_KEYSTATE_WPARAM(wParam)));
        return true;
      }
      case WM_KEYDOWN:
        desktop.DispatchKey(*w, static_cast<uint32_t>(wParam));
        return true;
      case WM_MOVE:
      case WM_SIZE: {
        if (IsIconic(hwnd)) return false;
        RECT client;
        GetClientRect(hwnd, &client);
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        desktop.NativeMoved(*w, {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom});
        if (Window* still = desktop.Lookup(windowId)) desktop.NativeExposed(*still);
        return true;
      }
      case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) desktop.DispatchActivationLost(*w);
        return false;
      case WM_SETCURSOR:
        if (LOWORD(lParam) != HTCLIENT) return false;
        SetCursor(cursorVisible_ ? (cursor_ ? cursor_ : LoadCursorW(nullptr, IDC_ARROW)) : nullptr);
        result = TRUE;
        return true;
      case WM_CLOSE:
        // The host ends its run; the window stays until its owner destroys it.
        desktop.RequestQuit();
        return true;
      case WM_ENTERSIZEMOVE:
        ::SetTimer(hwnd, kModalPumpTimer, kModalPumpMs, nullptr);
        return false;
      case WM_EXITSIZEMOVE:
        ::KillTimer(hwnd, kModalPumpTimer);
        return false;
      case WM_TIMER:
        if (wParam != kModalPumpTimer || inModalPump_) return false;
        inModalPump_ = true;
        desktop.PumpOnce();
        inModalPump_ = false;
        return true;
      default:
        return false;
    }
  }

  std::unordered_map<HWND, Native> natives_;
  HCURSOR cursor_ = nullptr;
  bool cursorVisible_ = true;
  bool inModalPump_ = false;
};

}  // namespace

Backend ProbeWindowedBackend(std::string* problem) {
  // A window station without a display (a service, Wine without an X
  // server) refuses windows: try one.
  const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (!probe) {
    const DWORD error = GetLastError();
    // Wine without an X server refuses without an error number.
    if (problem != nullptr) *problem = "no window can be created" + (error != 0 ? ": " + win32::ErrorText(error) : "");
    return Backend::kHeadless;
  }
  DestroyWindow(probe);
  return Backend::kWin32;
}

std::unique_ptr<DesktopBackend> MakeWindowedBackend(Backend kind) {
  if (kind != Backend::kWin32) return nullptr;
  auto backend = std::make_unique<Win32Backend>();
  if (!backend->Start()) return nullptr;
  return backend;
}

}  // namespace velo::platform::ui
