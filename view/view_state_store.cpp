/*
 * Each call takes the store's lock only to copy or change a few fields. The UI side edits and
 * reads the whole state record, and the render side reports back through single-field setters and
 * counters. The UI side later takes those reports, which reads and resets them in one locked step.
 */
#include "view/view_state_store.h"

namespace velo {

// The edit runs while the lock is held, so its changes are seen as one step by every other call
// here, including Snapshot.
void ViewStateStore::Edit(const std::function<void(ViewState&)>& edit) {
  CLFXAutoLock hold(stateLock_);
  edit(state_);
}

ViewState ViewStateStore::Read() const {
  CLFXAutoLock hold(stateLock_);
  return state_;
}

// At most one capture waits at a time: a second request while one is pending keeps the first
// folder and name and returns false.
bool ViewStateStore::RequestCapture(const std::string& folder, const std::string& fileName) {
  CLFXAutoLock hold(stateLock_);
  if (state_.capturePending) return false;
  state_.captureFolder = folder;
  state_.captureFileName = fileName;
  state_.capturePending = true;
  return true;
}

// Read and reset under one lock, so a capture served between the read and the reset cannot be
// lost.
bool ViewStateStore::TakeCaptureDone() {
  CLFXAutoLock hold(stateLock_);
  const bool done = captureDone_;
  captureDone_ = false;
  return done;
}

// E.g. three CountFrame calls, then this returns 3 and the next call returns 0 unless more frames
// were counted meanwhile.
int32_t ViewStateStore::TakeFramesCounted() {
  CLFXAutoLock hold(stateLock_);
  const int32_t frames = framesCounted_;
  framesCounted_ = 0;
  return frames;
}

ViewGeometry ViewStateStore::Geometry() const {
  CLFXAutoLock hold(stateLock_);
  return geometry_;
}

bool ViewStateStore::PictureShown() const {
  CLFXAutoLock hold(stateLock_);
  return pictureShown_;
}

void ViewStateStore::CaptureServed() {
  CLFXAutoLock hold(stateLock_);
  // Clearing the pending mark is what lets RequestCapture accept a new request.
  state_.capturePending = false;
  // The picture is drawn again after a snapshot, as after any forced change.
  ++state_.redrawRequests;
  captureDone_ = true;
}

void ViewStateStore::AdoptDetectedCircle(const FisheyeCircle& circle) {
  CLFXAutoLock hold(stateLock_);
  state_.fisheye.circle = circle;
}

void ViewStateStore::CountFrame() {
  CLFXAutoLock hold(stateLock_);
  ++framesCounted_;
}

void ViewStateStore::PublishGeometry(const ViewGeometry& geometry) {
  CLFXAutoLock hold(stateLock_);
  geometry_ = geometry;
}

void ViewStateStore::SetPictureShown(bool shown) {
  CLFXAutoLock hold(stateLock_);
  pictureShown_ = shown;
}

}  // namespace velo
