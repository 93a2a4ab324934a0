/*
 * Implements the window tree: Create either links a window under its parent or asks the backend
 * for a native top-level window, then registers it with the desktop and shares the parent's
 * Composition, so each top-level tree has a single Composition holding a layer per window. Each
 * change of visibility, geometry or membership ends in UpdateLayers on the top-level window, which
 * rebuilds the layer placements in paint order. Painting copies a layer out under the
 * composition's pixel lock, runs OnPaint without the lock and writes the result back. PaintDirect
 * and Capture reach the same composition from other threads through a shared_ptr copied under
 * compositionMutex_. Focus, capture and timers live on the Desktop and are cleared when a window
 * is destroyed.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <atomic>

#include "platform/ui/composition.h"
#include "platform/ui/desktop_internal.h"

namespace velo::platform::ui {

namespace {

uint64_t NextWindowId() {
  // Ids start at 1 and only grow; the atomic increment keeps them unique across threads, which is
  // all that relaxed ordering needs to give.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

Window::Window() : id_(NextWindowId()) {}

Window::~Window() { Destroy(); }

bool Window::Create(Window* parent, const Rect& rect, std::string title, bool visible) {
  if (created_ || (parent && !parent->created_)) return false;
  Desktop& desktop = Desktop::Get();
  desktop.EnsureStarted();
  parent_ = parent;
  // A negative width or height is clamped to zero: {10,10,5,20} becomes {10,10,10,20}.
  rect_ = {rect.left, rect.top, rect.left + std::max(0, rect.Width()), rect.top + std::max(0, rect.Height())};
  title_ = std::move(title);
  visible_ = visible;
  std::shared_ptr<Composition> composition;
  if (parent) {
    LeafMutexLock lock(parent->compositionMutex_);
    // A child uses its parent's Composition object, so the whole tree draws into one set of layers
    // under one pixel lock.
    composition = parent->composition_;
  } else {
    composition = std::make_shared<Composition>();
  }
  {
    LeafMutexLock lock(compositionMutex_);
    composition_ = composition;
  }
  // Only a parentless window gets a native window, and only when a backend exists; headless,
  // creation goes on with the composition alone.
  if (!parent && desktop.BackendImpl() && !desktop.BackendImpl()->CreateTopLevel(*this)) {
    LeafMutexLock lock(compositionMutex_);
    composition_.reset();
    return false;
  }
  if (parent) parent->children_.push_back(this);
  created_ = true;
  desktop.Register(this);
  // Layers are rebuilt before any handler runs, so the new window already has a layer when
  // OnCreate or OnSize paints.
  TopLevel()->UpdateLayers();
  needsPaint_ = true;
  OnCreate();
  // OnCreate may destroy the window; created_ is checked again so OnSize is skipped and false is
  // returned in that case.
  if (created_) OnSize(rect_.Width(), rect_.Height());
  return created_;
}

void Window::Destroy() {
  if (!created_) return;
  while (!children_.empty()) {
    Window* child = children_.back();
    child->Destroy();
    // A child that refused to leave the list would loop forever.
    if (!children_.empty() && children_.back() == child) children_.pop_back();
  }
  // OnDestroy runs after the children are gone but while this window is still created, registered
  // and linked to its parent.
  OnDestroy();
  Desktop& desktop = Desktop::Get();
  desktop.KillTimers(this);
  if (desktop.focus == this) desktop.focus = nullptr;
  if (desktop.capture == this) desktop.capture = nullptr;
  // The top-level window is taken before parent_ is cleared so that the remaining tree can be
  // recomposed without this window; a destroyed top-level window gets null here, since its
  // composition is released.
  Window* top = parent_ ? parent_->TopLevel() : nullptr;
  if (parent_) {
    parent_->ForgetChild(this);
  } else if (desktop.BackendImpl()) {
    desktop.BackendImpl()->DestroyTopLevel(*this);
  }
  created_ = false;
  needsPaint_ = false;
  desktop.Unregister(this);
  {
    LeafMutexLock lock(compositionMutex_);
    composition_.reset();
  }
  parent_ = nullptr;
  if (top) top->UpdateLayers();
}

void Window::ForgetChild(Window* child) {
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

Window* Window::TopLevel() {
  Window* w = this;
  while (w->parent_) w = w->parent_;
  return w;
}

bool Window::IsShown() const {
  for (const Window* w = this; w; w = w->parent_) {
    // A hidden ancestor hides the whole subtree, whatever the descendants' own flags.
    if (!w->visible_) return false;
  }
  return created_;
}

void Window::UpdateLayers() {
  // Called on a top-level window: walks the tree in paint order.
  std::vector<Composition::Placement> order;
  struct Frame {
    Window* window;
    int x, y;       // client origin in top-level coordinates
    Rect clip;      // what the ancestors leave visible
  };
  const Rect own{0, 0, rect_.Width(), rect_.Height()};
  // The top-level window always composes its own pixels, shown or not, so
  // that a hidden host window can still be captured.
  std::vector<Frame> stack{{this, 0, 0, own}};
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    const Rect bounds{f.x, f.y, f.x + f.window->rect_.Width(), f.y + f.window->rect_.Height()};
    const bool shown = f.window == this || f.window->visible_;
    // Example: a 50x40 child at (10,5) in a 100x80 top-level window gets bounds {10,5,60,45}, all
    // visible. A hidden child gets an empty visible rect, which becomes the clip of all its
    // descendants.
    const Rect visible = shown ? Intersect(bounds, f.clip) : Rect{};
    order.push_back({f.window->id_, bounds, visible});
    // Children are pushed last-first so that they pop in creation order.
    for (auto it = f.window->children_.rbegin(); it != f.window->children_.rend(); ++it) {
      Window* c = *it;
      // Child origins are offsets from the parent's client origin, summed down the tree.
      stack.push_back({c, f.x + c->rect_.left, f.y + c->rect_.top, visible});
    }
  }
  std::shared_ptr<Composition> composition;
  {
    LeafMutexLock lock(compositionMutex_);
    composition = composition_;
  }
  if (!composition) return;
  LeafMutexLock lock(composition->pixelsLock);
  composition->Rebuild(order);
}

void Window::Show(bool show) {
  if (visible_ == show) return;
  visible_ = show;
  if (!created_) return;
  if (show) needsPaint_ = true;
  // Only a top-level window has native state to change; a child changes only the composition.
  if (!parent_ && Desktop::Get().BackendImpl()) Desktop::Get().BackendImpl()->UpdateTopLevel(*this);
  TopLevel()->UpdateLayers();
  Desktop::Get().Wake();
}

void Window::BringToTop() {
  if (!created_ || parent_ != nullptr) return;
  Desktop::Get().Restack(this);
}

void Window::SetTopmost(bool topmost) {
  if (parent_ != nullptr || topmost_ == topmost) return;
  // The flag is kept even before Create, where the Win32 backend reads it for the new window's
  // style and band.
  topmost_ = topmost;
  // Either way to the top of its new band, as a window entering or leaving
  // the topmost band goes.
  if (created_) Desktop::Get().Restack(this);
}

void Window::Move(const Rect& rect) {
  const Rect next{rect.left, rect.top, rect.left + std::max(0, rect.Width()), rect.top + std::max(0, rect.Height())};
  if (next == rect_) return;
  // A pure move rebuilds the layers but neither repaints nor calls OnSize.
  const bool resized = next.Width() != rect_.Width() || next.Height() != rect_.Height();
  rect_ = next;
  if (!created_) return;
  if (!parent_ && Desktop::Get().BackendImpl()) Desktop::Get().BackendImpl()->UpdateTopLevel(*this);
  TopLevel()->UpdateLayers();
  if (resized) {
    needsPaint_ = true;
    OnSize(rect_.Width(), rect_.Height());
  }
  Desktop::Get().Wake();
}

void Window::SetTitle(std::string title) {
  title_ = std::move(title);
  if (created_ && !parent_ && Desktop::Get().BackendImpl()) Desktop::Get().BackendImpl()->UpdateTopLevel(*this);
}

void Window::SetResizable(bool resizable) {
  if (resizable_ == resizable) return;
  resizable_ = resizable;
  if (created_ && !parent_ && Desktop::Get().BackendImpl()) Desktop::Get().BackendImpl()->UpdateTopLevel(*this);
}

void Window::SetFullScreen(bool fullScreen) {
  if (parent_ != nullptr || fullScreen_ == fullScreen) return;
  fullScreen_ = fullScreen;
  if (fullScreen) {
    // Entering saves the current rect and leaving restores it; since the flag must change to get
    // here, the saved rect is always from an earlier entry.
    beforeFullScreen_ = rect_;
    Move(DesktopRect());
  } else {
    Move(beforeFullScreen_);
  }
  // Move tells the backend only of a new rectangle; the state itself changed
  // either way.
  if (created_ && Desktop::Get().BackendImpl()) Desktop::Get().BackendImpl()->UpdateTopLevel(*this);
}

Point Window::ClientToScreen(Point p) const {
  // Example: point (3,4) in a child at (10,20) of a top-level window at (100,200) maps to
  // (113,224).
  for (const Window* w = this; w; w = w->parent_) {
    p.x += w->rect_.left;
    p.y += w->rect_.top;
  }
  return p;
}

Point Window::ScreenToClient(Point p) const {
  const Point origin = ClientToScreen({0, 0});
  return {p.x - origin.x, p.y - origin.y};
}

Window* Window::ChildAt(Point client) {
  // Later children are searched first because they compose above earlier siblings; the point is
  // translated into each child's client coordinates on the way down.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    Window* c = *it;
    if (c->visible_ && c->rect_.Contains(client)) return c->ChildAt({client.x - c->rect_.left, client.y - c->rect_.top});
  }
  return this;
}

void Window::Invalidate() {
  if (!created_) return;
  needsPaint_ = true;
  Desktop::Get().Wake();
}

void Window::Update() {
  if (needsPaint_) DispatchPaint();
}

void Window::DispatchPaint() {
  // Cleared first, so an Invalidate made from inside OnPaint schedules another paint instead of
  // being lost.
  needsPaint_ = false;
  if (!created_) return;
  std::shared_ptr<Composition> composition;
  {
    LeafMutexLock lock(compositionMutex_);
    composition = composition_;
  }
  if (!composition) return;
  // The handler draws on a copy taken under the lock and the result is put
  // back under it: no handler ever runs with the composition locked.
  Surface scratch;
  {
    LeafMutexLock lock(composition->pixelsLock);
    const Layer* layer = composition->Find(id_);
    // A window without a layer or with empty pixels (zero size) returns without calling OnPaint.
    if (!layer || layer->pixels.IsEmpty()) return;
    scratch = layer->pixels;
  }
  OnPaint(scratch);
  LeafMutexLock lock(composition->pixelsLock);
  Layer* layer = composition->Find(id_);
  // When the layer was removed or resized while OnPaint ran without the lock, the scratch result
  // no longer fits and is dropped.
  if (!layer || layer->pixels.Width() != scratch.Width() || layer->pixels.Height() != scratch.Height()) return;
  layer->pixels.BitBlt(scratch, scratch.Bounds(), {0, 0});
  composition->MarkDirty(layer->visible);
}

void Window::SetFocus() {
  if (created_) Desktop::Get().focus = this;
}

bool Window::HasFocus() const { return created_ && Desktop::Get().focus == this; }

Window* Window::Focus() { return Desktop::Get().focus; }

void Window::SetTimer(uint32_t id, uint32_t ms) {
  if (created_) Desktop::Get().SetTimer(this, id, ms);
}

// Unlike SetTimer, this is passed on even for a window that is not created.
void Window::KillTimer(uint32_t id) { Desktop::Get().KillTimer(this, id); }

void Window::SetCapture() {
  if (created_) Desktop::Get().capture = this;
}

// Clears the desktop's capture whichever window holds it.
void Window::ReleaseCapture() { Desktop::Get().capture = nullptr; }

bool Window::HasCapture() const { return created_ && Desktop::Get().capture == this; }

Window* Window::CaptureWindow() { return Desktop::Get().capture; }

// Work is keyed by window id, not pointer; a task goes with command id 0.
void Window::PostCommand(uint32_t id) { Desktop::Get().Post(id_, id, {}); }

void Window::PostTask(std::function<void()> task) {
  if (task) Desktop::Get().Post(id_, 0, std::move(task));
}

Surface Window::Capture() {
  std::shared_ptr<Composition> composition;
  {
    LeafMutexLock lock(compositionMutex_);
    composition = composition_;
  }
  if (!composition) return {};
  LeafMutexLock lock(composition->pixelsLock);
  const Layer* layer = composition->Find(id_);
  if (!layer) return {};
  // Compose gives the whole top-level frame; this window's bounds, in top-level coordinates, are
  // cut from it, so children and anything composed above appear as shown.
  const Surface& frame = composition->Compose();
  Surface out(layer->bounds.Width(), layer->bounds.Height());
  out.BitBlt(frame, layer->bounds, {0, 0});
  return out;
}

void Window::PaintDirect(const std::function<void(Surface&)>& draw) {
  std::shared_ptr<Composition> composition;
  {
    LeafMutexLock lock(compositionMutex_);
    composition = composition_;
  }
  if (!composition || !draw) return;
  {
    LeafMutexLock lock(composition->pixelsLock);
    Layer* layer = composition->Find(id_);
    if (!layer || layer->pixels.IsEmpty()) return;
    // The callback works on the layer's own buffer and stride, not on a scratch copy as
    // DispatchPaint does.
    Surface view = Surface::View(layer->pixels.Data(), layer->pixels.Width(), layer->pixels.Height(),
                                 layer->pixels.Stride());
    draw(view);
    composition->MarkDirty(layer->visible);
  }
  // Called once the pixel lock is released.
  Desktop::Get().WakeToPresent();
}

}  // namespace velo::platform::ui
