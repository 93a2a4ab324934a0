/*
 * Keeps the page's masks under a leaf lock and bumps a version on every change. The render thread
 * copies the set only when that version moved, then blends from its private copy without holding
 * the lock. An atomic flag lets the render side ask, without locking, whether any mask is active.
 */
#include "view/client_mask_layer.h"

#include "common/debug_log.h"
#include "media/picture_header.h"

namespace velo {

void ClientMaskLayer::Publish() {
  // A new version makes the next PaintPicture copy the set; the flag is stored for
  // NeedsNativePicture's lock-free read.
  ++version_;
  active_.store(set_.Active(), std::memory_order_relaxed);
}

void ClientMaskLayer::AddClientMask(const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h) {
  {
    CLFXAutoLock hold(masksLock_);
    if (!set_.Add(name, x, y, w, h)) {
      refusalLog_("client mask refused: %zu masks, name of %zu bytes", set_.Masks().size(), name.size());
      return;
    }
    Publish();
  }
  changed_();
}

int32_t ClientMaskLayer::RemoveClientMask(const std::string& name) {
  bool removed;
  {
    CLFXAutoLock hold(masksLock_);
    removed = set_.Remove(name);
    if (removed) Publish();
  }
  if (removed) changed_();
  // Always 1, whether or not a mask was removed; `changed_` runs only when one was.
  return 1;
}

void ClientMaskLayer::SetClientMaskColor(int32_t r, int32_t g, int32_t b, double alpha) {
  {
    CLFXAutoLock hold(masksLock_);
    set_.SetColor(r, g, b, alpha);
    Publish();
  }
  changed_();
}

bool ClientMaskLayer::NeedsNativePicture(const ViewState& /*state*/) const {
  return active_.load(std::memory_order_relaxed);
}

void ClientMaskLayer::PaintPicture(std::span<uint8_t> bits, int width, int height, const ViewState& /*state*/) {
  {
    CLFXAutoLock hold(masksLock_);
    // The copy is taken under the lock; blending then runs on the copy, outside it.
    if (version_ != blendedVersion_) {
      blended_ = set_;
      blendedVersion_ = version_;
    }
  }
  blended_.Apply(bits, width, height, media::BgrStride(width));
}

}  // namespace velo
