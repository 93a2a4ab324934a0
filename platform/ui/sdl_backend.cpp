// The SDL2 backend: each top-level Window is an SDL window with a renderer and
// a streaming BGR24 texture that receives the composed pixels. Native input
// is translated into the same dispatch as injected input.
//
// Threads: UI thread only (SDL's video calls stay on the thread that
// initialised it). The message-box sink it installs may be called from any
// thread, which SDL_ShowSimpleMessageBox allows.

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_map>

#include "platform/message_box.h"
#include "platform/ui/desktop_internal.h"
#include "platform/ui/font.h"
#include "platform/ui/menu.h"
#include "platform/ui/surface.h"
#include "platform/ui/window.h"

namespace velo::platform::ui {

namespace {

// SDL key codes to the Win32 virtual-key codes the windows expect.
uint32_t VirtualKey(SDL_Keycode key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>('0' + (key - SDLK_0));
  if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint32_t>(0x70 + (key - SDLK_F1));
  switch (key) {
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 0x0D;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL: case SDLK_RCTRL: return 0x11;
    case SDLK_LALT: case SDLK_RALT: return 0x12;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return 0x24;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return 0x2E;
    case SDLK_KP_PLUS: return 0x6B;
    case SDLK_KP_MINUS: return 0x6D;
    case SDLK_EQUALS: return 0xBB;
    case SDLK_MINUS: return 0xBD;
    default: return 0;
  }
}

uint32_t MouseFlags(uint32_t sdlButtons) {
  uint32_t flags = 0;
  if (sdlButtons & SDL_BUTTON_LMASK) flags |= kMkLButton;
  if (sdlButtons & SDL_BUTTON_RMASK) flags |= kMkRButton;
  if (sdlButtons & SDL_BUTTON_MMASK) flags |= kMkMButton;
  const SDL_Keymod mod = SDL_GetModState();
  if (mod & KMOD_SHIFT) flags |= kMkShift;
  if (mod & KMOD_CTRL) flags |= kMkControl;
  return flags;
}

class SdlBackend final : public DesktopBackend {
 public:
  SdlBackend() = default;
  ~SdlBackend() override {
    for (auto& [id, native] : natives_) Release(native);
    for (SDL_Cursor* c : cursors_) {
      if (c) SDL_FreeCursor(c);
    }
    SetMessageBoxSink({});
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  SdlBackend(const SdlBackend&) = delete;
  SdlBackend& operator=(const SdlBackend&) = delete;

  bool Start() {
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // ChooseBackend may have started the video subsystem already; it is then
    // this backend's to stop.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SetMessageBoxSink([](const MessageBoxRecord& box) {
      Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
      if (box.icon == MessageIcon::kWarning) flags = SDL_MESSAGEBOX_WARNING;
      if (box.icon == MessageIcon::kError) flags = SDL_MESSAGEBOX_ERROR;
      if (box.buttons != MessageButtons::kYesNo) {
        SDL_ShowSimpleMessageBox(flags, box.caption.c_str(), box.text.c_str(), nullptr);
        return kMessageBoxOk;
      }
      // Return takes No and Escape too: going on must be a choice.
      const SDL_MessageBoxButtonData buttons[] = {
          {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kMessageBoxNo, "No"},
          {0, kMessageBoxYes, "Yes"},
      };
      const SDL_MessageBoxData data{flags, nullptr, box.caption.c_str(), box.text.c_str(),
                                    static_cast<int>(std::size(buttons)), buttons, nullptr};
      int pressed = kMessageBoxNo;
      if (SDL_ShowMessageBox(&data, &pressed) != 0) return kMessageBoxNo;
      return pressed == kMessageBoxYes ? kMessageBoxYes : kMessageBoxNo;
    });
    return true;
  }

  Backend Kind() const override { return Backend::kSdl; }

  bool CreateTopLevel(Window& window) override {
    const Rect r = window.WindowRect();
    Uint32 flags = window.IsVisible() ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (window.IsTopmost()) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    // Without it SDL pins the minimum and maximum size to the first size, so
    // no window manager can resize the window.
    if (window.IsResizable()) flags |= SDL_WINDOW_RESIZABLE;
    if (window.IsFullScreen()) flags |= SDL_WINDOW_BORDERLESS;
    Native n;
    n.window = SDL_CreateWindow(window.Title().c_str(), r.left, r.top, std::max(1, r.Width()), std::max(1, r.Height()),
                                flags);
    if (!n.window) return false;
    n.renderer = SDL_CreateRenderer(n.window, -1, SDL_RENDERER_ACCELERATED);
    if (!n.renderer) n.renderer = SDL_CreateRenderer(n.window, -1, SDL_RENDERER_SOFTWARE);
    if (!n.renderer) {
      SDL_DestroyWindow(n.window);
      return false;
    }
    n.windowId = window.Id();
    natives_[SDL_GetWindowID(n.window)] = n;
    return true;
  }

  void DestroyTopLevel(Window& window) override {
    for (auto it = natives_.begin(); it != natives_.end(); ++it) {
      if (it->second.windowId == window.Id()) {
        Release(it->second);
        natives_.erase(it);
        return;
      }
    }
  }

  void UpdateTopLevel(Window& window) override {
    Native* n = Find(window.Id());
    if (!n) return;
    const Rect r = window.WindowRect();
    SDL_SetWindowTitle(n->window, window.Title().c_str());
    SDL_SetWindowResizable(n->window, window.IsResizable() ? SDL_TRUE : SDL_FALSE);
    // Full screen is a frameless window over the display's bounds (the rect
    // Window gave it), not SDL's full-screen mode: that one needs a window
    // manager to act on it, and this works with or without one.
    SDL_SetWindowBordered(n->window, window.IsFullScreen() ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowPosition(n->window, r.left, r.top);
    SDL_SetWindowSize(n->window, std::max(1, r.Width()), std::max(1, r.Height()));
    if (window.IsFullScreen()) SDL_RaiseWindow(n->window);
    if (window.IsVisible()) {
      SDL_ShowWindow(n->window);
    } else {
      SDL_HideWindow(n->window);
    }
  }

  void Restack(Window& window) override {
    Native* n = Find(window.Id());
    if (!n) return;
    SDL_SetWindowAlwaysOnTop(n->window, window.IsTopmost() ? SDL_TRUE : SDL_FALSE);
    if (window.IsVisible()) SDL_RaiseWindow(n->window);
  }

  void Present(Window& window, const Surface& frame) override {
    Native* n = Find(window.Id());
    if (!n || frame.IsEmpty()) return;
    if (!n->texture || n->textureWidth != frame.Width() || n->textureHeight != frame.Height()) {
      if (n->texture) SDL_DestroyTexture(n->texture);
      n->texture = SDL_CreateTexture(n->renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, frame.Width(),
                                     frame.Height());
      n->textureWidth = frame.Width();
      n->textureHeight = frame.Height();
      if (!n->texture) return;
    }
    SDL_UpdateTexture(n->texture, nullptr, frame.Data(), frame.Stride());
    SDL_RenderClear(n->renderer);
    SDL_RenderCopy(n->renderer, n->texture, nullptr, nullptr);
    SDL_RenderPresent(n->renderer);
  }

  bool PollEvents() override {
    bool any = false;
    SDL_Event e;
    // Bounded per round so that a flood of motion events cannot starve
    // timers and posted work.
    for (int i = 0; i < 256 && SDL_PollEvent(&e); ++i) {
      any = true;
      Handle(e);
    }
    return any;
  }

  void ApplyCursor(CursorKind kind, bool visible) override {
    const auto index = static_cast<size_t>(kind);
    if (index < cursors_.size()) {
      if (!cursors_[index]) cursors_[index] = SDL_CreateSystemCursor(SystemCursor(kind));
      if (cursors_[index]) SDL_SetCursor(cursors_[index]);
    }
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

  uint32_t TrackPopup(const Menu& menu, Point screen, Window* owner) override;

  bool DisplayBounds(Rect& bounds) const override {
    SDL_Rect display;
    if (SDL_GetDisplayBounds(0, &display) != 0) return false;
    bounds = {display.x, display.y, display.x + display.w, display.y + display.h};
    return true;
  }

 private:
  struct Native {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    uint64_t windowId = 0;
  };

  static SDL_SystemCursor SystemCursor(CursorKind kind) {
    switch (kind) {
      case CursorKind::kCross: return SDL_SYSTEM_CURSOR_CROSSHAIR;
      case CursorKind::kHand: return SDL_SYSTEM_CURSOR_HAND;
      case CursorKind::kSizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
      case CursorKind::kSizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
      case CursorKind::kSizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
      case CursorKind::kSizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
      case CursorKind::kSizeWE: return SDL_SYSTEM_CURSOR_SIZEWE;
      case CursorKind::kArrow: break;
    }
    return SDL_SYSTEM_CURSOR_ARROW;
  }

  static void Release(Native& n) {
    if (n.texture) SDL_DestroyTexture(n.texture);
    if (n.renderer) SDL_DestroyRenderer(n.renderer);
    if (n.window) SDL_DestroyWindow(n.window);
    n = {};
  }

  Native* Find(uint64_t windowId) {
    for (auto& [id, n] : natives_) {
      if (n.windowId == windowId) return &n;
    }
    return nullptr;
  }

  Window* WindowFor(Uint32 sdlWindowId) {
    auto it = natives_.find(sdlWindowId);
    return it == natives_.end() ? nullptr : Desktop::Get().Lookup(it->second.windowId);
  }

  void Handle(const SDL_Event& e) {
    Desktop& desktop = Desktop::Get();
    switch (e.type) {
      case SDL_MOUSEMOTION:
        if (Window* w = WindowFor(e.motion.windowID)) {
          desktop.DispatchMouse(*w, MouseAction::kMove, {e.motion.x, e.motion.y}, MouseFlags(e.motion.state));
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        Window* w = WindowFor(e.button.windowID);
        if (!w) break;
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        const Point p{e.button.x, e.button.y};
        const uint32_t flags = MouseFlags(SDL_GetMouseState(nullptr, nullptr));
        if (e.button.button == SDL_BUTTON_LEFT) {
          // The second press of a double click arrives as the double click
          // itself, as WM_LBUTTONDBLCLK replaces the second WM_LBUTTONDOWN.
          const MouseAction action = !down ? MouseAction::kUp
                                     : (e.button.clicks >= 2 && e.button.clicks % 2 == 0) ? MouseAction::kDoubleClick
                                                                                          : MouseAction::kDown;
          desktop.DispatchMouse(*w, action, p, flags);
        } else if (e.button.button == SDL_BUTTON_RIGHT) {
          desktop.DispatchMouse(*w, down ? MouseAction::kRightDown : MouseAction::kRightUp, p, flags);
        } else if (e.button.button == SDL_BUTTON_MIDDLE) {
          desktop.DispatchMiddle(*w, down, p, flags);
        }
        break;
      }
      case SDL_MOUSEWHEEL: {
        Window* w = WindowFor(e.wheel.windowID);
        if (!w || e.wheel.y == 0) break;
        int x = 0, y = 0;
        const uint32_t flags = MouseFlags(SDL_GetMouseState(&x, &y));
        int notches = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        desktop.DispatchWheel(*w, notches * kWheelDelta, {x, y}, flags);
        break;
      }
      case SDL_KEYDOWN: {
        // Without a window manager no window may hold the keyboard focus;
        // the keys then go to the focus window's tree, or the first one.
        Window* w = WindowFor(e.key.windowID);
        if (!w && desktop.focus) w = desktop.focus->TopLevel();
        if (!w && !desktop.TopLevels().empty()) w = desktop.TopLevels().front();
        if (w) {
          if (const uint32_t vk = VirtualKey(e.key.keysym.sym)) desktop.DispatchKey(*w, vk);
        }
        break;
      }
      case SDL_WINDOWEVENT:
        if (Window* w = WindowFor(e.window.windowID)) {
          switch (e.window.event) {
            case SDL_WINDOWEVENT_MOVED:
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
              Native* n = Find(w->Id());
              int x = 0, y = 0, cw = 0, ch = 0;
              SDL_GetWindowPosition(n->window, &x, &y);
              SDL_GetWindowSize(n->window, &cw, &ch);
              desktop.NativeMoved(*w, {x, y, x + cw, y + ch});
              desktop.NativeExposed(*w);
              break;
            }
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_SHOWN:
              desktop.NativeExposed(*w);
              break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
              desktop.DispatchActivationLost(*w);
              break;
            case SDL_WINDOWEVENT_CLOSE:
              desktop.RequestQuit();
              break;
            default:
              break;
          }
        }
        break;
      case SDL_QUIT:
        desktop.RequestQuit();
        break;
      default:
        break;
    }
  }

  std::unordered_map<Uint32, Native> natives_;  // by SDL window id
  std::array<SDL_Cursor*, 8> cursors_{};
};

// A plain popup: one row per item, a check mark column, separators as lines.
// Modal: its own event loop runs until an item is clicked (its id), or a click
// elsewhere or Escape dismisses it (0).
uint32_t SdlBackend::TrackPopup(const Menu& menu, Point screen, Window* /*owner*/) {
  const Font font("Arial", 13);
  constexpr int kRow = 22, kSeparator = 8, kCheck = 22, kPad = 12;
  int width = 120, height = 4;
  Surface measure(1, 1);
  for (const MenuItem& item : menu.Items()) {
    height += item.separator ? kSeparator : kRow;
    if (!item.separator) width = std::max(width, kCheck + measure.TextExtent(font, item.text).width + 2 * kPad);
  }
  if (menu.Items().empty()) return 0;
  // Keep the popup on the screen: open leftwards or upwards near the edges,
  // as system menus do.
  Point place = screen;
  SDL_Rect display{};
  if (SDL_GetDisplayBounds(0, &display) == 0) {
    if (place.x + width > display.x + display.w) place.x = std::max(display.x, place.x - width);
    if (place.y + height > display.y + display.h) place.y = std::max(display.y, place.y - height);
  }
  SDL_Window* popup = SDL_CreateWindow("", place.x, place.y, width, height,
                                       SDL_WINDOW_BORDERLESS | SDL_WINDOW_POPUP_MENU | SDL_WINDOW_ALWAYS_ON_TOP |
                                           SDL_WINDOW_SHOWN);
  if (!popup) return 0;
  SDL_Renderer* renderer = SDL_CreateRenderer(popup, -1, SDL_RENDERER_SOFTWARE);
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, width, height) : nullptr;
  const Uint32 popupId = SDL_GetWindowID(popup);
  const auto itemAt = [&](int y) -> int {
    int top = 2;
    for (size_t i = 0; i < menu.Items().size(); ++i) {
      const int h = menu.Items()[i].separator ? kSeparator : kRow;
      if (y >= top && y < top + h) return menu.Items()[i].separator ? -1 : static_cast<int>(i);
      top += h;
    }
    return -1;
  };
  Surface canvas(width, height);
  int hover = -1;
  uint32_t chosen = 0;
  bool done = !texture;
  while (!done) {
    canvas.Clear(Rgb(240, 240, 240));
    canvas.SetPen(Pen::Solid(Rgb(130, 130, 130)));
    canvas.SetBrush(Brush::Null());
    canvas.Rectangle(canvas.Bounds());
    int top = 2;
    for (size_t i = 0; i < menu.Items().size(); ++i) {
      const MenuItem& item = menu.Items()[i];
      if (item.separator) {
        canvas.FillRect({4, top + kSeparator / 2, width - 4, top + kSeparator / 2 + 1}, Rgb(190, 190, 190));
        top += kSeparator;
        continue;
      }
      const bool hot = static_cast<int>(i) == hover;
      if (hot) canvas.FillRect({2, top, width - 2, top + kRow}, Rgb(0, 120, 215));
      const Colour ink = hot ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
      const int textTop = top + (kRow - font.CellHeight()) / 2;
      if (item.checked) canvas.DrawText(font, "\xE2\x9C\x93", {kPad - 4, textTop}, ink);
      canvas.DrawText(font, item.text, {kCheck + kPad, textTop}, ink);
      top += kRow;
    }
    SDL_UpdateTexture(texture, nullptr, canvas.Data(), canvas.Stride());
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);

    // Polled, not waited for: while SDL waits it answers every event queued
    // meanwhile by sending a wake-up message, on a second connection, to a
    // window it picked when the wait began, and on X11 that window may be
    // gone by then, which Xlib's default handler turns into an exit.
    SDL_Event e;
    // Painted again after each event, and every 100 ms without one.
    bool got = SDL_PollEvent(&e) != 0;
    for (int idle = 0; !got && idle < 10; ++idle) {
      SDL_Delay(10);
      got = SDL_PollEvent(&e) != 0;
    }
    if (!got) continue;
    switch (e.type) {
      case SDL_MOUSEMOTION:
        hover = e.motion.windowID == popupId ? itemAt(e.motion.y) : -1;
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.windowID != popupId) done = true;  // a click elsewhere dismisses
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.windowID == popupId) {
          const int index = itemAt(e.button.y);
          if (index >= 0) {
            chosen = menu.Items()[static_cast<size_t>(index)].id;
            done = true;
          }
        }
        break;
      case SDL_KEYDOWN: {
        const SDL_Keycode key = e.key.keysym.sym;
        if (key == SDLK_ESCAPE) done = true;
        if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && hover >= 0) {
          chosen = menu.Items()[static_cast<size_t>(hover)].id;
          done = true;
        }
        if (key == SDLK_DOWN || key == SDLK_UP) {
          // Move to the next item in that direction, skipping separators.
          const int count = static_cast<int>(menu.Items().size());
          const int step = key == SDLK_DOWN ? 1 : count - 1;
          int next = hover < 0 ? (key == SDLK_DOWN ? count - 1 : 0) : hover;
          for (int tries = 0; tries < count; ++tries) {
            next = (next + step) % count;
            if (!menu.Items()[static_cast<size_t>(next)].separator) break;
          }
          hover = next;
        }
        break;
      }
      case SDL_QUIT:
        SDL_PushEvent(&e);  // leave it for the main loop
        done = true;
        break;
      default:
        break;
    }
  }
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(popup);
  return chosen;
}

}  // namespace

Backend ProbeWindowedBackend(std::string* problem) {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return Backend::kHeadless;
  // Only a real desktop counts: without this SDL falls back to drivers that
  // show nothing (offscreen, KMS) when the display does not answer.
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, wayland != nullptr && *wayland != '\0' ? "wayland,x11" : "x11");
  }
  // Try the video subsystem, and keep it once it works: shutting it down and
  // starting it again at once (for the backend) sometimes fails on X.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return Backend::kSdl;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return Backend::kSdl;
  if (problem != nullptr) *problem = SDL_GetError();
  return Backend::kHeadless;
}

std::unique_ptr<DesktopBackend> MakeWindowedBackend(Backend kind) {
  if (kind != Backend::kSdl) return nullptr;
  auto backend = std::make_unique<SdlBackend>();
  if (!backend->Start()) return nullptr;
  return backend;
}

}  // namespace velo::platform::ui
