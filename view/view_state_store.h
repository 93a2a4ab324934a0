#pragma once
// The one shared copy of the view state and of what the render thread reports
// back. The UI thread edits the state (Edit), the render thread copies it at
// the start of each tick (Snapshot) and reports through the few calls below;
// every call holds the store's lock only to copy or change a few fields, so
// neither thread ever waits behind the other's decoding, dewarping or drawing.
//
// Threads: any; the lock is a leaf (nothing else is taken under it, no
// callback runs under it but the edit given to Edit, which must only change
// the record).

#include <cstdint>
#include <functional>
#include <string>

#include "common/lock.h"
#include "platform/thread_annotations.h"
#include "view/fisheye_calibration.h"
#include "view/view_geometry.h"
#include "view/view_state.h"

namespace velo {

class ViewStateStore {
 public:
  // UI side. Each edit counts as a change: the next tick sees it.
  void Edit(const std::function<void(ViewState&)>& edit);
  ViewState Read() const;
  // The snapshot request: false (nothing stored) while one is pending.
  bool RequestCapture(const std::string& folder, const std::string& fileName);
  // Takes the "a snapshot was written" mark set by the render thread.
  bool TakeCaptureDone();
  // Frames taken since the last call.
  int32_t TakeFramesCounted();
  // The geometry of the last frame drawn.
  ViewGeometry Geometry() const;
  bool PictureShown() const;

  // Render side.
  ViewState Snapshot() const { return Read(); }
  void CaptureServed();
  // A circle found by the calibration replaces the page's circle.
  void AdoptDetectedCircle(const FisheyeCircle& circle);
  void CountFrame();
  void PublishGeometry(const ViewGeometry& geometry);
  void SetPictureShown(bool shown);

 private:
  mutable CLFXCriticalSection stateLock_;
  ViewState state_ VELO_GUARDED_BY(stateLock_);
  bool captureDone_ VELO_GUARDED_BY(stateLock_) = false;
  int32_t framesCounted_ VELO_GUARDED_BY(stateLock_) = 0;
  ViewGeometry geometry_ VELO_GUARDED_BY(stateLock_);
  bool pictureShown_ VELO_GUARDED_BY(stateLock_) = false;
};

}  // namespace velo
