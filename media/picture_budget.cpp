/*
 * Keeps a process-wide atomic count of decoded-picture bytes, changed by compare-and-swap, and
 * per-decoder admissions that weigh each new picture size against it under their own lock. An
 * admission remembers the size its share stands for and the last size refused, so a repeated size
 * is neither counted again nor logged again.
 */
#include "media/picture_budget.h"

#include "common/debug_log.h"

namespace velo::media {

PictureBudget& PictureBudget::Process() {
  // A function-local static is built on the first call, and C++ makes that construction
  // thread-safe; every decoder of the process shares this one object.
  static PictureBudget budget(limits::kPictureMemoryBudgetBytes);
  return budget;
}

bool PictureBudget::Resize(uint64_t from, uint64_t to) {
  uint64_t used = inUse_.load(std::memory_order_relaxed);
  for (;;) {
    // `from` is part of `used`: it was added by an earlier Resize.
    const uint64_t others = used >= from ? used - from : 0;
    // Only growth is checked, and it is compared as `others > capacity_ - to` so that no sum can
    // overflow: with capacity 100, used 70, from 20 and to 60, others is 50 and 50 > 40 refuses.
    if (to > from && (to > capacity_ || others > capacity_ - to)) return false;
    // The weak exchange may fail spuriously or because another decoder changed the count; on
    // failure it reloads `used` and the loop weighs the new value.
    if (inUse_.compare_exchange_weak(used, others + to, std::memory_order_relaxed)) return true;
  }
}

PictureAdmission::Verdict PictureAdmission::Admit(int64_t width, int64_t height) {
  CLFXAutoLock hold(shareLock_);
  Verdict verdict;
  uint64_t share = 0;
  if (width > limits::kMaxPictureDimension || height > limits::kMaxPictureDimension) {
    verdict = Verdict::kTooLarge;
  } else if (width <= 0 || height <= 0) {
    // Returns before the refusal bookkeeping, so an unknown size neither sets Refused() nor
    // changes the logged size.
    return Verdict::kUnknown;
  } else if (width == width_ && height == height_) {
    // The size already held needs no change to the budget.
    return Verdict::kAdmitted;
  } else {
    // At most 8192 × 8192 × 3 × pictures: far inside 64 bits.
    share = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3 * static_cast<uint64_t>(pictures_);
    verdict = budget_.Resize(share_, share) ? Verdict::kAdmitted : Verdict::kOverBudget;
  }
  if (verdict == Verdict::kAdmitted) {
    width_ = width;
    height_ = height;
    share_ = share;
    return verdict;
  }
  // Any refusal sets the flag, but only a size different from the last refused one is logged.
  refused_.store(true, std::memory_order_release);
  if (width != refusedWidth_ || height != refusedHeight_) {
    refusedWidth_ = width;
    refusedHeight_ = height;
    if (verdict == Verdict::kTooLarge) {
      DebugLog("%s decoder: pictures of %lldx%lld refused (larger than %d a side)", name_,
               static_cast<long long>(width), static_cast<long long>(height), limits::kMaxPictureDimension);
    } else {
      constexpr double kMiB = 1 << 20;
      DebugLog("%s decoder: pictures of %lldx%lld refused (their %.1f MiB would pass the picture memory budget, %.1f of "
               "%.1f MiB in use)",
               name_, static_cast<long long>(width), static_cast<long long>(height), static_cast<double>(share) / kMiB,
               static_cast<double>(budget_.InUse()) / kMiB, static_cast<double>(budget_.Capacity()) / kMiB);
    }
  }
  return verdict;
}

void PictureAdmission::Release() {
  CLFXAutoLock hold(shareLock_);
  // Gives the whole share back; shrinking never fails, so the result needs no check.
  if (share_ != 0) budget_.Resize(share_, 0);
  width_ = 0;
  height_ = 0;
  share_ = 0;
  refusedWidth_ = 0;
  refusedHeight_ = 0;
  refused_.store(false, std::memory_order_release);
}

uint64_t PictureAdmission::Share() const {
  CLFXAutoLock hold(shareLock_);
  return share_;
}

}  // namespace velo::media
