/*
 * Keeps the newest picture and its count: Store copies the bytes, StoreBySwap exchanges buffers,
 * and MarkDecoded only counts. Each store changes the picture under the frame lock, then wakes the
 * window after the lock is released.
 */
#include "common/newest_picture.h"

#include <utility>

namespace velo {

bool NewestPicture::Store(std::span<const uint8_t> picture) {
  // A picture too large for any buffer is refused before the lock is taken, so the bytes and the
  // count stay as they were.
  if (picture.size() > static_cast<size_t>(ByteBuffer::kMaxCapacity)) return false;
  {
    CLFXAutoLock hold(frameLock_);
    if (!bytes_.Assign(picture.data(), static_cast<int32_t>(picture.size()))) return false;
    count_.fetch_add(1, std::memory_order_acq_rel);
  }
  WakeWindow();
  return true;
}

void NewestPicture::StoreBySwap(ByteBuffer& picture) {
  {
    CLFXAutoLock hold(frameLock_);
    std::swap(bytes_, picture);
    count_.fetch_add(1, std::memory_order_acq_rel);
  }
  WakeWindow();
}

void NewestPicture::MarkDecoded() {
  count_.fetch_add(1, std::memory_order_acq_rel);
  WakeWindow();
}

int32_t NewestPicture::Copy(ByteBuffer& out) const {
  CLFXAutoLock hold(frameLock_);
  return out.Assign(bytes_.Data(), bytes_.Length()) ? bytes_.Length() : 0;
}

}  // namespace velo
