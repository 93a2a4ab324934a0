/*
 * Runs the process-wide desktop: windows registered by id, top-level windows kept in z-order with
 * the topmost band last, posted work queued under its own lock, and timers. Each pump polls the
 * backend, then runs posted work, due timers and pending paints, and presents composed frames.
 * Posted entries, timers and paints name windows by id, so a window destroyed meanwhile is
 * skipped. Native and injected input enter through the Dispatch functions, which route to the
 * capture or focus window or the child under the point. Headless there is no backend, and frames
 * are composed only when captured.
 */
#include "platform/ui/desktop.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/ui/composition.h"
#include "platform/ui/cursor.h"
#include "platform/ui/desktop_internal.h"
#include "platform/ui/wheel_hook.h"
#include "platform/ui/window.h"

namespace velo::platform::ui {

namespace {

// Headless there is no screen: a common laptop's.
constexpr int kHeadlessDesktopWidth = 1280;
constexpr int kHeadlessDesktopHeight = 800;

}  // namespace

Desktop& Desktop::Get() {
  // The desktop is process-wide by nature, like the window station it stands
  // in for.
  static Desktop desktop;
  return desktop;
}

// Only marks the desktop started; each pump calls it, so a desktop used without Init still counts
// as started.
void Desktop::EnsureStarted() { started_ = true; }

bool Desktop::Init(Backend backend) {
  // Once windows exist the backend cannot change; asking again for the current one still succeeds.
  if (!windows_.empty()) return backend == Kind();
  started_ = true;
  if (backend == Backend::kHeadless) {
    backend_.reset();
    return true;
  }
  // The same windowed backend again is kept rather than recreated.
  if (backend_ && backend_->Kind() == backend) return true;
  backend_ = MakeWindowedBackend(backend);
  // False when the backend could not be made; Kind() then answers headless.
  return backend_ != nullptr;
}

void Desktop::Shutdown() {
  // Windows still alive lose their native windows and carry on headless.
  if (backend_) {
    // Only the native windows go; the Window objects stay registered.
    for (Window* w : topLevels_) backend_->DestroyTopLevel(*w);
  }
  backend_.reset();
}

Backend Desktop::Kind() const { return backend_ ? backend_->Kind() : Backend::kHeadless; }

void Desktop::Register(Window* window) {
  windows_[window->Id()] = window;
  if (!window->Parent()) {
    topLevels_.push_back(window);
    // Below the topmost band, as a new window opens.
    std::stable_partition(topLevels_.begin(), topLevels_.end(), [](const Window* w) { return !w->IsTopmost(); });
  }
}

void Desktop::Restack(Window* window) {
  auto it = std::find(topLevels_.begin(), topLevels_.end(), window);
  if (it == topLevels_.end()) return;
  // Moves the window to the end, the top of the z-order, and the partition puts the topmost band
  // back above it: with [A, B, C] and B topmost, restacking A gives [C, A, B].
  std::rotate(it, it + 1, topLevels_.end());
  std::stable_partition(topLevels_.begin(), topLevels_.end(), [](const Window* w) { return !w->IsTopmost(); });
  if (backend_) backend_->Restack(*window);
}

void Desktop::Unregister(Window* window) {
  windows_.erase(window->Id());
  // Removes every occurrence; a child window changes only windows_.
  topLevels_.erase(std::remove(topLevels_.begin(), topLevels_.end(), window), topLevels_.end());
}

Window* Desktop::Lookup(uint64_t id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second;
}

Window* Desktop::TopLevelAt(Point screen) const {
  // From the top of the z-order down, so the frontmost visible window containing the point wins.
  for (auto it = topLevels_.rbegin(); it != topLevels_.rend(); ++it) {
    if ((*it)->IsVisible() && (*it)->WindowRect().Contains(screen)) return *it;
  }
  return nullptr;
}

void Desktop::Post(uint64_t windowId, uint32_t command, std::function<void()> task) {
  {
    LeafMutexLock lock(postedMutex_);
    // Queued under the lock, and the pump is woken after the lock is released.
    posted_.push_back({windowId, command, std::move(task)});
  }
  wake_.Set();
}

void Desktop::SetTimer(Window* window, uint32_t id, uint32_t ms) {
  const uint32_t now = TickCount();
  for (Timer& t : timers_) {
    if (t.windowId == window->Id() && t.id == id) {
      // Setting an existing timer again changes its period and restarts its count from now.
      t.period = ms;
      t.last = now;
      return;
    }
  }
  timers_.push_back({window->Id(), id, ms, now});
  // Wakes a pump that may be waiting past this timer's first tick.
  wake_.Set();
}

void Desktop::KillTimer(Window* window, uint32_t id) {
  std::erase_if(timers_, [&](const Timer& t) { return t.windowId == window->Id() && t.id == id; });
}

void Desktop::KillTimers(Window* window) {
  std::erase_if(timers_, [&](const Timer& t) { return t.windowId == window->Id(); });
}

bool Desktop::RunPosted() {
  std::deque<Posted> batch;
  {
    LeafMutexLock lock(postedMutex_);
    // Swapped out so the work runs without the lock; anything posted meanwhile waits for the next
    // pump.
    batch.swap(posted_);
  }
  for (Posted& p : batch) {
    Window* w = Lookup(p.windowId);
    if (!w) continue;  // destroyed since: dropped, as a destroyed window's messages are
    if (p.task) {
      // A task runs instead of the command; the window is only checked to still exist.
      p.task();
    } else {
      w->DispatchCommand(p.command);
    }
  }
  // True when anything was taken, dropped entries included.
  return !batch.empty();
}

bool Desktop::RunTimers() {
  bool fired = false;
  const uint32_t now = TickCount();
  // The due ones first, in one pass: a wall has two timers per camera and
  // the pump runs for every picture drawn, while only a few are due at once.
  const auto due = [now](const Timer& t) { return TickDiff(now, t.last) >= std::max<uint32_t>(t.period, 1); };
  // The due test counts a period of 0 as 1 ms, so such a timer fires at most once per tick rather
  // than on every pump.
  std::vector<Timer> dueNow;
  for (const Timer& t : timers_) {
    if (due(t)) dueNow.push_back(t);
  }
  // Handlers may set and kill timers: each due one is looked up again.
  for (const Timer& s : dueNow) {
    auto it = std::find_if(timers_.begin(), timers_.end(),
                           [&](const Timer& t) { return t.windowId == s.windowId && t.id == s.id; });
    // A timer that an earlier handler in this pass killed or set again is skipped.
    if (it == timers_.end() || !due(*it)) continue;
    // Like WM_TIMER, late ticks coalesce into one.
    it->last = now;
    Window* w = Lookup(s.windowId);
    if (!w) continue;
    w->DispatchTimer(s.id);
    fired = true;
  }
  return fired;
}

uint32_t Desktop::MsToNextTimer() const {
  uint32_t best = kInfinite;
  const uint32_t now = TickCount();
  for (const Timer& t : timers_) {
    const uint32_t elapsed = TickDiff(now, t.last);
    const uint32_t period = std::max<uint32_t>(t.period, 1);
    // Period 100 with 30 ms elapsed gives 70; an overdue timer gives 0; with no timers the answer
    // stays kInfinite.
    best = std::min(best, elapsed >= period ? 0 : period - elapsed);
  }
  return best;
}

bool Desktop::PaintAll() {
  // Collect first: a paint handler may create or destroy windows.
  std::vector<uint64_t> pending;
  // Depth first from each top level; a hidden child prunes its whole subtree, while the top level
  // itself is walked even when hidden.
  for (Window* top : topLevels_) {
    std::vector<Window*> stack{top};
    while (!stack.empty()) {
      Window* w = stack.back();
      stack.pop_back();
      if (w != top && !w->IsVisible()) continue;
      if (w->NeedsPaint()) pending.push_back(w->Id());
      for (Window* c : w->Children()) stack.push_back(c);
    }
  }
  for (uint64_t id : pending) {
    // Looked up again, since an earlier paint handler may have destroyed it.
    if (Window* w = Lookup(id)) w->DispatchPaint();
  }
  return !pending.empty();
}

void Desktop::PresentAll() {
  const std::vector<Window*> tops = topLevels_;
  for (Window* top : tops) {
    std::shared_ptr<Composition> composition;
    {
      LeafMutexLock lock(top->compositionMutex_);
      // The shared pointer is copied under the window's lock, so the composition stays alive
      // through this present even if the window drops it meanwhile.
      composition = top->composition_;
    }
    if (!composition) continue;
    // Headless, nothing shows the frame: a capture composes it when asked.
    if (!backend_) continue;
    // The backend presents under the lock; it only copies the frame into its
    // texture there and calls no window code.
    LeafMutexLock lock(composition->pixelsLock);
    // Not yet: the pump polls the backend every few milliseconds and comes
    // back to it.
    const uint32_t now = TickCount();
    // Composing waits too: damage keeps gathering until the interval allows a present.
    if (!composition->PresentDue(now)) continue;
    // Cleared before composing: a window drawn from now on wakes the pump again.
    presentWake_.store(false);
    const Surface& frame = composition->Compose();
    // With nothing drawn or exposed since the last present, the frame is composed but not shown,
    // and the interval does not restart.
    if (composition->TakePresentPending()) {
      backend_->Present(*top, frame);
      composition->Presented(now);
    }
  }
}

bool Desktop::PumpOnce() {
  EnsureStarted();
  bool did = false;
  // Every step runs even when an earlier one did work; `did` tells PumpFor whether to pump again
  // at once.
  if (backend_) did |= backend_->PollEvents();
  did |= RunPosted();
  did |= RunTimers();
  did |= PaintAll();
  PresentAll();
  return did;
}

void Desktop::PumpFor(uint32_t ms) {
  const uint32_t start = TickCount();
  for (;;) {
    // Pumps back to back while there is work, but stops at the deadline.
    while (PumpOnce()) {
      if (TickDiff(TickCount(), start) >= ms) return;
    }
    const uint32_t elapsed = TickDiff(TickCount(), start);
    if (elapsed >= ms) return;
    // Waits until the deadline, the next timer or a Post or SetTimer wake, whichever comes first:
    // 50 ms left and a timer due in 12 waits 12.
    uint32_t wait = std::min(ms - elapsed, MsToNextTimer());
    // Native input does not signal the wake event: poll it often.
    if (backend_) wait = std::min<uint32_t>(wait, 4);
    // Zero means a timer is already due, so the loop goes straight back to pumping.
    if (wait > 0) wake_.Wait(wait);
  }
}

void Desktop::DispatchMouse(Window& topLevel, MouseAction action, Point client, uint32_t buttons) {
  // A captured window takes all mouse input; otherwise the child that ChildAt finds at the point
  // does.
  Window* target = capture ? capture : topLevel.ChildAt(client);
  if (!target) return;
  const Point screen = topLevel.ClientToScreen(client);
  // Converted through screen coordinates, so the target gets a point in its own client area.
  const Point local = target->ScreenToClient(screen);
  // The id is kept so that, after a handler, a lookup tells whether the target was destroyed.
  const uint64_t id = target->Id();
  switch (action) {
    case MouseAction::kMove:
      // Without capture the target's set-cursor handler chooses the cursor; when it answers false
      // the arrow is used.
      if (!capture && !target->DispatchSetCursor()) SetCursor(CursorKind::kArrow);
      // Looked up again, since the set-cursor handler may have destroyed the target.
      if (Lookup(id)) target->DispatchMouseMove(buttons, local);
      break;
    case MouseAction::kDown:
      // A press adds the button's flag and a release removes it, so the flags show the button
      // state after the event.
      target->DispatchMouseDown(MouseButton::kLeft, buttons | kMkLButton, local);
      break;
    case MouseAction::kUp:
      target->DispatchMouseUp(MouseButton::kLeft, buttons & ~kMkLButton, local);
      break;
    case MouseAction::kDoubleClick:
      target->DispatchDoubleClick(MouseButton::kLeft, buttons | kMkLButton, local);
      break;
    case MouseAction::kRightDown:
      target->DispatchMouseDown(MouseButton::kRight, buttons | kMkRButton, local);
      break;
    case MouseAction::kRightUp:
      target->DispatchMouseUp(MouseButton::kRight, buttons & ~kMkRButton, local);
      // The context menu follows the release, as DefWindowProc sends it.
      if (Lookup(id)) target->DispatchContextMenu(screen);
      break;
  }
}

void Desktop::DispatchMiddle(Window& topLevel, bool down, Point client, uint32_t buttons) {
  Window* target = capture ? capture : topLevel.ChildAt(client);
  const Point local = target->ScreenToClient(topLevel.ClientToScreen(client));
  if (down) {
    target->DispatchMouseDown(MouseButton::kMiddle, buttons | kMkMButton, local);
  } else {
    target->DispatchMouseUp(MouseButton::kMiddle, buttons & ~kMkMButton, local);
  }
}

void Desktop::DispatchWheel(Window& topLevel, int delta, Point client, uint32_t buttons) {
  const Point screen = topLevel.ClientToScreen(client);
  const uint64_t topId = topLevel.Id();
  // Hooks get the wheel first, by screen point; one that takes it ends the dispatch.
  if (DeliverWheelToHooks(delta, screen)) return;
  if (!Lookup(topId)) return;  // a receiver destroyed the window
  Window* target = capture ? capture : topLevel.ChildAt(client);
  target->DispatchMouseWheel(delta, buttons, screen);
}

void Desktop::DispatchKey(Window& topLevel, uint32_t key) {
  // The top level previews every key and may take it; otherwise the focused window gets it when it
  // belongs to this top level, else the top level does.
  if (topLevel.DispatchPreviewKey(key)) return;
  Window* target = (focus && focus->TopLevel() == &topLevel) ? focus : &topLevel;
  target->DispatchKeyDown(key);
}

void Desktop::DispatchActivationLost(Window& topLevel) { topLevel.DispatchDeactivate(); }

void Desktop::NativeMoved(Window& topLevel, const Rect& screenRect) {
  // Equal rects change nothing, and a pure move only updates the rect; layers, repaint and OnSize
  // follow a size change only.
  if (screenRect == topLevel.rect_) return;
  const bool resized = screenRect.Width() != topLevel.rect_.Width() || screenRect.Height() != topLevel.rect_.Height();
  topLevel.rect_ = screenRect;
  if (!resized) return;
  topLevel.UpdateLayers();
  topLevel.needsPaint_ = true;
  topLevel.OnSize(screenRect.Width(), screenRect.Height());
}

void Desktop::NativeExposed(Window& topLevel) {
  std::shared_ptr<Composition> composition;
  {
    LeafMutexLock lock(topLevel.compositionMutex_);
    composition = topLevel.composition_;
  }
  if (!composition) return;
  LeafMutexLock lock(composition->pixelsLock);
  // Only the present flag is set; the next PresentAll shows the frame again without new damage.
  composition->RequestPresent();
}

// ---- desktop.h ----

bool QuitRequested() { return Desktop::Get().QuitRequested(); }

bool InitDesktop(Backend backend) { return Desktop::Get().Init(backend); }

Backend CurrentBackend() { return Desktop::Get().Kind(); }

// Forcing headless skips the probe, so `problem` is not touched then.
Backend ChooseBackend(bool forceHeadless, std::string* problem) {
  return forceHeadless ? Backend::kHeadless : ProbeWindowedBackend(problem);
}

Rect DesktopRect() {
  Desktop& desktop = Desktop::Get();
  Rect display;
  // The backend's display wins when it reports a non-empty one.
  if (DesktopBackend* backend = desktop.BackendImpl();
      backend && backend->DisplayBounds(display) && !display.Empty()) {
    return display;
  }
  // Otherwise the headless screen, grown to the bounding box of every top-level window: a window
  // at -100,0,500,400 widens it to -100,0,1280,800.
  Rect rect{0, 0, kHeadlessDesktopWidth, kHeadlessDesktopHeight};
  for (const Window* top : desktop.TopLevels()) {
    const Rect at = top->WindowRect();
    rect = {std::min(rect.left, at.left), std::min(rect.top, at.top), std::max(rect.right, at.right),
            std::max(rect.bottom, at.bottom)};
  }
  return rect;
}

Surface CaptureDesktop() {
  const Rect desktopRect = DesktopRect();
  Surface frame(desktopRect.Width(), desktopRect.Height());
  for (Window* top : Desktop::Get().TopLevels()) {
    if (!top->IsVisible()) continue;
    const Surface pixels = top->Capture();
    if (pixels.IsEmpty()) continue;
    const Rect at = top->WindowRect();
    // Placed relative to the desktop origin, which can be negative; windows later in z-order draw
    // over earlier ones.
    frame.BitBlt(pixels, pixels.Bounds(), {at.left - desktopRect.left, at.top - desktopRect.top});
  }
  return frame;
}

Window* TopLevelAt(Point screen) { return Desktop::Get().TopLevelAt(screen); }

uintptr_t NativeHandle(const Window& topLevel) {
  DesktopBackend* backend = Desktop::Get().BackendImpl();
  // 0 headless or before the window is created.
  return backend && topLevel.IsCreated() ? backend->NativeHandle(topLevel) : 0;
}

void ShutdownDesktop() { Desktop::Get().Shutdown(); }

void PumpFor(uint32_t ms) { Desktop::Get().PumpFor(ms); }

bool PumpOnce() { return Desktop::Get().PumpOnce(); }

namespace {

// Injection names a top-level window; a child given instead has its point
// moved into its top-level window's client coordinates.
Point ToTopLevel(Window& window, Point client) {
  return window.TopLevel()->ScreenToClient(window.ClientToScreen(client));
}

}  // namespace

void InjectMouse(Window& topLevel, MouseAction action, Point client, uint32_t buttons) {
  if (!topLevel.IsCreated()) return;
  // Windows not yet created get no input; injected input takes the same route as native input of
  // its top level.
  Desktop::Get().DispatchMouse(*topLevel.TopLevel(), action, ToTopLevel(topLevel, client), buttons);
}

void InjectWheel(Window& topLevel, int delta, Point client) {
  if (!topLevel.IsCreated()) return;
  // Injected wheel input carries no button state.
  Desktop::Get().DispatchWheel(*topLevel.TopLevel(), delta, ToTopLevel(topLevel, client), 0);
}

void InjectKey(Window& topLevel, uint32_t key) {
  if (topLevel.IsCreated()) Desktop::Get().DispatchKey(*topLevel.TopLevel(), key);
}

void InjectActivationLost(Window& topLevel) {
  if (topLevel.IsCreated()) Desktop::Get().DispatchActivationLost(*topLevel.TopLevel());
}

}  // namespace velo::platform::ui
