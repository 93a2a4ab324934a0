// The library's exported C functions: a table of objects behind integer
// handles, each call checked, looked up and run under its object's lock.

#include "fisheye/fisheye_api.h"

#include <array>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "fisheye/dewarper.h"

namespace velo::fisheye {
namespace {

// Pairs each handle's dewarper with the lock that every call takes on it.
struct Object {
  std::mutex lock;
  Dewarper dewarper;
};

// Handles carry a slot number in their low byte and a generation above it,
// so that a freed handle stays dead when its slot is given to a new object.
class HandleTable {
 public:
  // The low byte could index 256 slots; 64 are used.
  static constexpr int kSlots = 64;

  int Add() {
    std::lock_guard<std::mutex> guard(mutex_);
    // The first free slot is taken; when all 64 are in use the call returns -1.
    for (int i = 0; i < kSlots; ++i) {
      Entry& entry = entries_[i];
      if (entry.object) continue;
      entry.object = std::make_shared<Object>();
      // The generation runs from 1 to 0x7FFFFF and wraps back to 1, never 0, so the shifted handle
      // stays positive: slot 3 at generation 2 gives 2<<8|3 = 515.
      entry.generation = entry.generation % 0x7FFFFF + 1;
      return entry.generation << 8 | i;
    }
    return -1;
  }

  std::shared_ptr<Object> Find(int handle) {
    // Negative handles, including the -1 of a full table, fail before the mutex is taken.
    if (handle < 0 || (handle & 0xFF) >= kSlots) return nullptr;
    std::lock_guard<std::mutex> guard(mutex_);
    const Entry& entry = entries_[handle & 0xFF];
    // A handle with an old generation finds nothing, even when its slot now holds a new object.
    if (entry.generation != handle >> 8) return nullptr;
    return entry.object;
  }

  // The object lives on while a call that found it is still running.
  void Remove(int handle) {
    // Declared before the guard, so that when this was the last reference the object is destroyed
    // after the table's mutex is released.
    std::shared_ptr<Object> last;
    std::lock_guard<std::mutex> guard(mutex_);
    if (handle < 0 || (handle & 0xFF) >= kSlots) return;
    Entry& entry = entries_[handle & 0xFF];
    if (entry.generation != handle >> 8) return;
    // The generation is kept, so a second Free of the same handle swaps an empty pointer and does
    // nothing.
    last.swap(entry.object);
  }

 private:
  struct Entry {
    std::shared_ptr<Object> object;
    int generation = 0;
  };
  std::mutex mutex_;
  std::array<Entry, kSlots> entries_{};
};

HandleTable& Handles() {
  // Process-wide by nature: handles are the library's own global names.
  static HandleTable table;
  return table;
}

// Runs `call` on the handle's dewarper under its lock; `fallback` when the
// handle is dead.
template <typename Result, typename Call>
Result With(int handle, Result fallback, Call&& call) {
  // Find has dropped the table lock by now, so a long render on one object blocks only calls on
  // that same object.
  const std::shared_ptr<Object> object = Handles().Find(handle);
  if (!object) return fallback;
  std::lock_guard<std::mutex> guard(object->lock);
  return call(object->dewarper);
}

template <typename Call>
void With(int handle, Call&& call) {
  const std::shared_ptr<Object> object = Handles().Find(handle);
  if (!object) return;
  std::lock_guard<std::mutex> guard(object->lock);
  call(object->dewarper);
}

// Excludes 0 and kModes itself, the dual panorama's slot, so no caller can address that slot by
// number.
bool UsableMode(int mode) { return mode >= 1 && mode < Dewarper::kModes; }

// The process-wide lock of FFmpegLock: a flag under a mutex rather than a
// bare mutex, so that a release by another thread or an unbalanced release
// is defined (and refused) instead of undefined.
class ProcessLock {
 public:
  int Acquire() {
    std::unique_lock<std::mutex> guard(mutex_);
    // Blocks until no one holds the flag; Acquire always returns 0.
    free_.wait(guard, [this] { return !held_; });
    held_ = true;
    return 0;
  }
  int Release() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (!held_) return -1;
      held_ = false;
    }
    // Notified after the mutex is dropped, so the woken waiter can take it at once.
    free_.notify_one();
    return 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

ProcessLock& CodecLock() {
  static ProcessLock lock;
  return lock;
}

}  // namespace
}  // namespace velo::fisheye

using velo::fisheye::Dewarper;
using velo::fisheye::ViewKind;
using velo::fisheye::ViewSettings;
using velo::fisheye::With;

extern "C" {

// Returns -1 when every slot is in use.
int Fisheye_NewObj(void) { return velo::fisheye::Handles().Add(); }

void Fisheye_Free(int handle) { velo::fisheye::Handles().Remove(handle); }

void Fisheye_set_focal_length(int handle, float focalLength) {
  With(handle, [&](Dewarper& d) { d.SetFocalLength(focalLength); });
}

// The whole-degree bias becomes a double, which is always finite, so SetRotateBias always keeps
// it.
void Fisheye_set_rotate_bia(int handle, int degrees) {
  With(handle, [&](Dewarper& d) { d.SetRotateBias(degrees); });
}

float Fisheye_get_rotate_bia(int handle) {
  // A dead handle gives 0, the same as a fresh object's bias.
  return With(handle, 0.0f, [](Dewarper& d) { return static_cast<float>(d.RotateBias()); });
}

void Fisheye_set_projection_method(int handle, int method) {
  With(handle, [&](Dewarper& d) { d.SetProjection(method); });
}

void Fisheye_computeRotate(int handle, int x, int y, int* panTilt, float* exact, int viewWidth, int viewHeight,
                           int fovDegrees, int pan, int tilt) {
  With(handle, [&](Dewarper& d) {
    // Here y is counted from the bottom of the view; on refusal neither output is written.
    const auto angles = d.PointToAngles(x, y, viewWidth, viewHeight, fovDegrees, pan, tilt);
    if (!angles) return;
    if (panTilt != nullptr) {
      // The pan is rounded and reduced with % 360, which turns a rounded 360 into 0 and keeps the
      // sign of a negative value.
      panTilt[0] = static_cast<int>(std::lround(angles->first)) % 360;
      panTilt[1] = static_cast<int>(std::lround(angles->second));
    }
    if (exact != nullptr) {
      exact[0] = static_cast<float>(angles->first);
      exact[1] = static_cast<float>(angles->second);
    }
  });
}

void Fisheye_fisheye_clear_trans(int handle, int displayMode, int view, int release, int reserved0,
                                 int reserved1) {
  // Any nonzero reserved argument makes the call do nothing.
  if (reserved0 != 0 || reserved1 != 0) return;
  // -1 clears every mode, dual bands included; any other mode must be 1 to 12.
  if (displayMode != -1 && !velo::fisheye::UsableMode(displayMode)) return;
  // Every negative view becomes -1, which means all views.
  With(handle, [&](Dewarper& d) { d.Clear(displayMode, view < 0 ? -1 : view, release != 0); });
}

void Fisheye_fisheye_dewrap_get_trans(int handle, int displayMode, int pan, int tilt, float fovDegrees, int view,
                                      int left, int top, int width, int height, int centreX, int centreY,
                                      int diameter, int quality, int vFovDegrees, int reserved) {
  if (!velo::fisheye::UsableMode(displayMode) || reserved != 0) return;
  // Out-of-range angles are dropped before any handle lookup: the tilt must be 0 to 180 and the
  // vertical field 0 to 170.
  if (!std::isfinite(fovDegrees) || fovDegrees < 1 || fovDegrees > 170 || tilt < 0 || tilt > 180 ||
      vFovDegrees < 0 || vFovDegrees > 170) {
    return;
  }
  ViewSettings s;
  s.kind = ViewKind::kPtz;
  // The pan is wrapped here; the Dewarper adds the rotate bias when it builds.
  s.azimuth = velo::fisheye::WrapDegrees(pan);
  s.tilt = tilt;
  s.hFov = fovDegrees;
  s.vFov = vFovDegrees;
  s.rect = {left, top, width, height};
  s.centreX = centreX;
  s.centreY = centreY;
  s.diameter = diameter;
  // A refusal by SetView is not reported to the caller.
  With(handle, [&](Dewarper& d) { d.SetView(displayMode, view, s, quality); });
}

void Fisheye_fishEyeBmp_to_targetImg(int handle, const uint8_t* source, const FisheyeBitmapInfoHeader* sourceHeader,
                                     uint8_t* target, const FisheyeBitmapInfoHeader* targetHeader, int displayMode) {
  if (!velo::fisheye::UsableMode(displayMode)) return;
  // The result is dropped; a refused picture leaves the target untouched.
  With(handle, [&](Dewarper& d) { d.Render(displayMode, source, sourceHeader, target, targetHeader); });
}

void Fisheye_fisheye_180x2(int handle, int azimuth, const uint8_t* source, const FisheyeBitmapInfoHeader* sourceHeader,
                           int centreX, int centreY, int diameter, uint8_t* target,
                           const FisheyeBitmapInfoHeader* targetHeader, int quality) {
  // No mode check is needed, since this always uses the dual panorama's own slots.
  With(handle, [&](Dewarper& d) {
    d.RenderDualPanorama(velo::fisheye::WrapDegrees(azimuth), centreX, centreY, diameter, source, sourceHeader,
                         target, targetHeader, quality);
  });
}

void Fisheye_fisheye_get_proj_tran(int handle, int displayMode, int view, int angle, int verticalAngle, int left,
                                   int top, int width, int height, int centreX, int centreY, int diameter,
                                   int quality, int vSpanDegrees, int hSpanDegrees) {
  if (!velo::fisheye::UsableMode(displayMode)) return;
  if (verticalAngle < -180 || verticalAngle > 180 || vSpanDegrees < 0 || vSpanDegrees > 180 || hSpanDegrees < 0 ||
      hSpanDegrees > 360) {
    return;
  }
  ViewSettings s;
  // Modes 5 and 6 make turned circles, which take neither the vertical angle nor the spans; every
  // other mode makes a panorama band.
  s.kind = displayMode == 5 || displayMode == 6 ? ViewKind::kTurnedCircle : ViewKind::kPanorama;
  s.azimuth = velo::fisheye::WrapDegrees(angle);
  if (s.kind == ViewKind::kPanorama) {
    s.tilt = verticalAngle;
    s.hFov = hSpanDegrees;
    s.vFov = vSpanDegrees;
  } else {
    s.hFov = 0;
  }
  s.rect = {left, top, width, height};
  s.centreX = centreX;
  s.centreY = centreY;
  s.diameter = diameter;
  With(handle, [&](Dewarper& d) { d.SetView(displayMode, view, s, quality); });
}

int Fisheye_set_img_size(int handle, int width, int height) {
  // 1 only for a real size change; 0 for the same size or a dead handle.
  return With(handle, 0, [&](Dewarper& d) { return d.SetImageSize(width, height) ? 1 : 0; });
}

int Fisheye_set_view_size(int handle, int width, int height) {
  // -1 both for a dead handle and for a refused size.
  return With(handle, -1, [&](Dewarper& d) { return d.SetViewSize(width, height); });
}

void Fisheye_setSensorMode(int handle, int variant) {
  // The variant is stored as given, without a range check.
  With(handle, [&](Dewarper& d) { d.SetSensorVariant(variant); });
}

void Fisheye_set_model(int handle, int variant) {
  With(handle, [&](Dewarper& d) { d.SetModel(variant); });
}

void Fisheye_setRotation(int handle, unsigned int orientation) {
  With(handle, [&](Dewarper& d) { d.SetOrientation(orientation); });
}

void Fisheye_trans_grow(int handle, int width, int height) {
  With(handle, [&](Dewarper& d) { d.Reserve(width, height); });
}

int FFmpegLock(int acquire) {
  // Any nonzero argument takes the lock, blocking until it is free; 0 releases it.
  return acquire != 0 ? velo::fisheye::CodecLock().Acquire() : velo::fisheye::CodecLock().Release();
}

}  // extern "C"
