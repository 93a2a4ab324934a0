#pragma once
// Internal: the pixels of one top-level window tree. Each window of the tree
// has a layer (its own retained client pixels and where it sits in the top
// level); the composed frame is the layers drawn in tree order (parents before
// children, siblings in creation order), each clipped to its ancestors.
//
// Threads: the UI thread rebuilds the layer list when the tree changes; any
// thread draws into a layer (PaintDirect), composes and reads (Capture) - all
// under `pixelsLock`, a leaf lock under which no window handler ever runs.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/clock.h"
#include "platform/thread_annotations.h"
#include "platform/ui/geometry.h"
#include "platform/sync.h"
#include "platform/ui/surface.h"

namespace velo::platform::ui {

struct Layer {
  uint64_t windowId = 0;
  Rect bounds;        // the window's client area in top-level client coordinates
  Rect visible;       // bounds clipped to all ancestors; empty when not shown
  Surface pixels;     // the window's own client pixels, bounds-sized
};

class Composition {
 public:
  LeafMutex pixelsLock;

  // The layer of a window, or null.
  Layer* Find(uint64_t windowId) VELO_REQUIRES(pixelsLock);
  // Replaces the layer list by `order` (ids with geometry), keeping the pixels
  // of layers that stay (cut or extended at the bottom/right when resized).
  struct Placement {
    uint64_t windowId;
    Rect bounds;
    Rect visible;
  };
  void Rebuild(const std::vector<Placement>& order) VELO_REQUIRES(pixelsLock);
  // Draws the layers into the frame where something changed.
  const Surface& Compose() VELO_REQUIRES(pixelsLock);
  // `area` (top-level client coordinates) must be composed again.
  void MarkDirty(const Rect& area) VELO_REQUIRES(pixelsLock);
  // The frame must be shown again although nothing changed (an exposed window).
  void RequestPresent() VELO_REQUIRES(pixelsLock) { presentPending_ = true; }
  // The frame is shown at most once per kPresentIntervalMs: no display shows
  // more, and a wall of many cameras draws a picture far more often than that
  // (64 cameras at 30 fps: one every half millisecond). What is drawn in
  // between is composed and shown with the next present.
  static constexpr uint32_t kPresentIntervalMs = 16;
  bool PresentDue(uint32_t now) const VELO_REQUIRES(pixelsLock) {
    return !presented_ || TickDiff(now, lastPresent_) >= kPresentIntervalMs;
  }
  void Presented(uint32_t now) VELO_REQUIRES(pixelsLock) {
    presented_ = true;
    lastPresent_ = now;
  }
  // Whether the frame changed since the backend last presented it.
  bool TakePresentPending() VELO_REQUIRES(pixelsLock) {
    const bool pending = presentPending_;
    presentPending_ = false;
    return pending;
  }

 private:
  std::vector<std::unique_ptr<Layer>> layers_ VELO_GUARDED_BY(pixelsLock);
  Surface frame_ VELO_GUARDED_BY(pixelsLock);
  // What changed since the last Compose; windows are opaque, so only the
  // topmost layer that covers it and those above are drawn there again.
  Rect damage_ VELO_GUARDED_BY(pixelsLock);
  bool presentPending_ VELO_GUARDED_BY(pixelsLock) = true;
  bool presented_ VELO_GUARDED_BY(pixelsLock) = false;
  uint32_t lastPresent_ VELO_GUARDED_BY(pixelsLock) = 0;
};

}  // namespace velo::platform::ui
