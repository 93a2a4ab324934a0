#pragma once
// How much decoded-picture memory the streams of one process may hold, and
// each stream's share of it.
//
// A stream's share is its picture size in bytes (width × height × 3, a BGR
// picture) times the pictures its decoder keeps. It is taken when the
// stream's size becomes known (its headers announce it, or a decoded picture
// shows it), changed when the size changes, and given back when the stream
// ends. A size past the side bound, or one whose share does not fit what the
// other streams leave, is refused: the decoder drops the frame undecoded and
// the session reports a stream it cannot show.
//
// Threads: PictureBudget is shared by every decoder of the process (one
// atomic count). A PictureAdmission belongs to one decoder and is used by
// whichever thread decodes at the time (its own lock serialises them);
// Refused may be read from any thread.

#include <atomic>
#include <cstdint>

#include "common/limits.h"
#include "common/lock.h"

namespace velo::media {

// Pictures of the stream's size each decoder keeps, as its share of the
// picture budget counts them (width x height x 3 bytes each). The H.264 and
// MPEG-4 decoders hold two slots of 4:2:0 pictures (1.5 bytes a pixel) and
// the codec's reference and working pictures, about four 4:2:0 pictures in
// all: the bytes of two BGR ones. The JPEG decoder holds one picture of at
// most 3 bytes a pixel (4:4:4) and converts it straight into the window.
inline constexpr int32_t kTwoSlotDecoderPictures = 2;
inline constexpr int32_t kJpegDecoderPictures = 1;

class PictureBudget {
 public:
  explicit PictureBudget(uint64_t capacityBytes) : capacity_(capacityBytes) {}
  PictureBudget(const PictureBudget&) = delete;
  PictureBudget& operator=(const PictureBudget&) = delete;

  // The process's own budget (limits::kPictureMemoryBudgetBytes).
  static PictureBudget& Process();

  // Changes a share from `from` bytes to `to` bytes in one step. False, and
  // nothing changed, when the larger share would take the bytes in use past
  // the capacity; a share that shrinks always succeeds.
  bool Resize(uint64_t from, uint64_t to);

  uint64_t Capacity() const { return capacity_; }
  uint64_t InUse() const { return inUse_.load(std::memory_order_relaxed); }

 private:
  const uint64_t capacity_;
  std::atomic<uint64_t> inUse_{0};
};

class PictureAdmission {
 public:
  enum class Verdict {
    kAdmitted,    // the stream's share is held at this size
    kTooLarge,    // a side past limits::kMaxPictureDimension
    kOverBudget,  // the share at this size does not fit the budget
    kUnknown,     // a side of 0 or less: no size to weigh; nothing changed
  };

  // `name` (a string literal) names the decoder in the log; `pictures` is
  // how many pictures of the stream's size it keeps.
  PictureAdmission(PictureBudget& budget, int32_t pictures, const char* name)
      : budget_(budget), pictures_(pictures), name_(name) {}
  ~PictureAdmission() { Release(); }
  PictureAdmission(const PictureAdmission&) = delete;
  PictureAdmission& operator=(const PictureAdmission&) = delete;

  // Weighs a picture size of the stream. Admitted: the share now stands for
  // this size. Refused: the share stays as it was (the decoder may still
  // hold pictures of the earlier size) and Refused() turns true. The first
  // refusal of a size is logged, not every frame that repeats it.
  Verdict Admit(int64_t width, int64_t height);
  // The stream has ended: the share goes back and the refusal is forgotten.
  void Release();

  // A size was refused since the stream began.
  bool Refused() const { return refused_.load(std::memory_order_acquire); }
  // The bytes of the share held now.
  uint64_t Share() const;

 private:
  PictureBudget& budget_;
  const int32_t pictures_;
  const char* name_;
  mutable CLFXCriticalSection shareLock_;
  int64_t width_ VELO_GUARDED_BY(shareLock_) = 0;  // the size the share stands for (0: none held)
  int64_t height_ VELO_GUARDED_BY(shareLock_) = 0;
  uint64_t share_ VELO_GUARDED_BY(shareLock_) = 0;
  // The last size refused and why, so that a stream repeating it is logged once.
  int64_t refusedWidth_ VELO_GUARDED_BY(shareLock_) = 0;
  int64_t refusedHeight_ VELO_GUARDED_BY(shareLock_) = 0;
  std::atomic<bool> refused_{false};
};

}  // namespace velo::media
