#include "view/view_state_store.h"

namespace velo {

void ViewStateStore::Edit(const std::function<void(ViewState&)>& edit) {
  std::lock_guard lock(mutex_);
  edit(state_);
}

ViewState ViewStateStore::Read() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool ViewStateStore::RequestCapture(const std::string& folder, const std::string& fileName) {
  std::lock_guard lock(mutex_);
  if (state_.capturePending) return false;
  state_.captureFolder = folder;
  state_.captureFileName = fileName;
  state_.capturePending = true;
  return true;
}

bool ViewStateStore::TakeCaptureDone() {
  std::lock_guard lock(mutex_);
  const bool done = captureDone_;
  captureDone_ = false;
  return done;
}

int32_t ViewStateStore::TakeFramesCounted() {
  std::lock_guard lock(mutex_);
  const int32_t frames = framesCounted_;
  framesCounted_ = 0;
  return frames;
}

ViewGeometry ViewStateStore::Geometry() const {
  std::lock_guard lock(mutex_);
  return geometry_;
}

bool ViewStateStore::PictureShown() const {
  std::lock_guard lock(mutex_);
  return pictureShown_;
}

void ViewStateStore::CaptureServed() {
  std::lock_guard lock(mutex_);
  state_.capturePending = false;
  // The picture is drawn again after a snapshot, as after any forced change.
  ++state_.redrawRequests;
  captureDone_ = true;
}

void ViewStateStore::AdoptDetectedCircle(const FisheyeCircle& circle) {
  std::lock_guard lock(mutex_);
  state_.fisheye.circle = circle;
}

void ViewStateStore::CountFrame() {
  std::lock_guard lock(mutex_);
  ++framesCounted_;
}

void ViewStateStore::PublishGeometry(const ViewGeometry& geometry) {
  std::lock_guard lock(mutex_);
  geometry_ = geometry;
}

void ViewStateStore::SetPictureShown(bool shown) {
  std::lock_guard lock(mutex_);
  pictureShown_ = shown;
}

}  // namespace velo
