#pragma once
// The video window's client masks: keeps the page's masks, colour and
// opacity, and blends them into every picture taken at its own size (a
// picture-layer overlay, so that they hide what is under them at any
// display size, in the window and in whatever stage follows).
//
// Threads: AddClientMask, RemoveClientMask and SetClientMaskColor on the UI
// thread; NeedsNativePicture and PaintPicture on the render thread. The
// page's set is guarded by this layer's own leaf lock, held only to change
// it or to copy it; the render thread blends from a copy of its own, taken
// when the set has changed, outside the lock. Each page call runs `changed`
// (outside the lock) so that the picture is taken and drawn again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/debug_log.h"
#include "common/lock.h"
#include "overlay/client_mask_set.h"
#include "platform/thread_annotations.h"
#include "view/overlay_painter.h"

namespace velo {

class ClientMaskLayer final : public OverlayPainter {
 public:
  explicit ClientMaskLayer(std::function<void()> changed) : changed_(std::move(changed)) {}

  // UI side.
  void AddClientMask(const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h);
  // 1, whether or not a mask of that name was there.
  int32_t RemoveClientMask(const std::string& name);
  void SetClientMaskColor(int32_t r, int32_t g, int32_t b, double alpha);

  // Render side.
  bool NeedsNativePicture(const ViewState& state) const override;
  void PaintPicture(std::span<uint8_t> bits, int width, int height, const ViewState& state) override;

 private:
  // After each change of `set_`.
  void Publish() VELO_REQUIRES(masksLock_);

  std::function<void()> changed_;
  // A page can add refused masks in a loop.
  CollapsedDebugLog refusalLog_;
  CLFXCriticalSection masksLock_;
  ClientMaskSet set_ VELO_GUARDED_BY(masksLock_);
  uint64_t version_ VELO_GUARDED_BY(masksLock_) = 0;
  std::atomic<bool> active_{false};

  // Render thread only.
  ClientMaskSet blended_;
  uint64_t blendedVersion_ = 0;
};

}  // namespace velo
