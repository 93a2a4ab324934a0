/*
 * Keeps one layer per window in tree order and composes them into a frame the size of the first
 * layer, redrawing only the gathered damage rectangle. Rebuild reorders, reuses and resizes layers
 * and marks the whole frame damaged; MarkDirty grows the damage; Compose draws the damaged area
 * and flags a present that the backend takes with TakePresentPending.
 */
#include "platform/ui/composition.h"

#include <algorithm>

namespace velo::platform::ui {

Layer* Composition::Find(uint64_t windowId) {
  for (auto& layer : layers_) {
    if (layer->windowId == windowId) return layer.get();
  }
  return nullptr;
}

void Composition::Rebuild(const std::vector<Placement>& order) {
  std::vector<std::unique_ptr<Layer>> next;
  next.reserve(order.size());
  for (const Placement& p : order) {
    std::unique_ptr<Layer> layer;
    // The old layer is found by id; a slot already moved out is null, so an id that appears twice
    // in `order` gets a fresh layer the second time.
    auto it = std::find_if(layers_.begin(), layers_.end(), [&](const auto& l) { return l && l->windowId == p.windowId; });
    if (it != layers_.end()) {
      layer = std::move(*it);
    } else {
      layer = std::make_unique<Layer>();
      layer->windowId = p.windowId;
    }
    // Clamped, so an inverted rect gives an empty surface rather than a negative size.
    const int w = std::max(0, p.bounds.Width());
    const int h = std::max(0, p.bounds.Height());
    if (layer->pixels.Width() != w || layer->pixels.Height() != h) {
      Surface resized(w, h);
      // The old pixels are copied at the origin, so a resize keeps the overlap: 100x50 to 80x60
      // keeps the left 80 columns of the old 50 rows and adds a new strip at the bottom.
      if (!layer->pixels.IsEmpty()) resized.BitBlt(layer->pixels, layer->pixels.Bounds(), {0, 0});
      layer->pixels = std::move(resized);
    }
    layer->bounds = p.bounds;
    layer->visible = p.visible;
    next.push_back(std::move(layer));
  }
  layers_ = std::move(next);
  if (!layers_.empty()) {
    // The first layer in tree order is the tree's root, so the frame takes its size.
    const Rect& top = layers_.front()->bounds;
    if (frame_.Width() != top.Width() || frame_.Height() != top.Height()) frame_ = Surface(top.Width(), top.Height());
  } else {
    frame_ = Surface();
  }
  // Layers may have moved or changed, so the next Compose draws the whole frame again.
  damage_ = frame_.Bounds();
}

void Composition::MarkDirty(const Rect& area) {
  if (area.Empty()) return;
  if (damage_.Empty()) {
    damage_ = area;
    return;
  }
  // The damage stays one bounding box: 0,0,10,10 and 50,50,60,60 become 0,0,60,60, so the gap
  // between them is drawn again too.
  damage_ = {std::min(damage_.left, area.left), std::min(damage_.top, area.top), std::max(damage_.right, area.right),
             std::max(damage_.bottom, area.bottom)};
}

const Surface& Composition::Compose() {
  // Damage outside the frame is dropped, and the damage is cleared even when nothing is drawn.
  const Rect damage = Intersect(damage_, frame_.Bounds());
  damage_ = {};
  if (damage.Empty()) return frame_;
  // Layers under an opaque one that covers the whole damage are hidden there.
  size_t first = 0;
  // Searches from the last layer back for the topmost whose visible rect holds the whole damage;
  // if none does, `first` stays 0 and every layer is drawn.
  for (size_t i = layers_.size(); i-- > 0;) {
    const Rect& v = layers_[i]->visible;
    if (v.left <= damage.left && v.top <= damage.top && v.right >= damage.right && v.bottom >= damage.bottom) {
      first = i;
      break;
    }
  }
  for (size_t i = first; i < layers_.size(); ++i) {
    const Layer& layer = *layers_[i];
    const Rect v = Intersect(layer.visible, damage);
    if (v.Empty()) continue;
    // The source rect is `v` moved into the layer's own coordinates: a layer whose bounds start at
    // left 100 with v.left 120 is copied from its column 20.
    frame_.BitBlt(layer.pixels, v.Offset(-layer.bounds.left, -layer.bounds.top), {v.left, v.top});
  }
  presentPending_ = true;
  return frame_;
}

}  // namespace velo::platform::ui
