/*
 * Holds the face event stream behind a lock and draws its boxes as rectangles over the window's
 * picture. Open starts the new stream before swapping it in, and the old one is destroyed after
 * the lock is released. PaintWindow copies the boxes under the lock and narrows them to the
 * digital zoom's region when zoomed. BoxRects then turns the fractions into window pixels.
 */
#include "view/face_layer.h"

#include <algorithm>
#include <cmath>

#include "net/http/motion_state.h"

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

FaceLayer::FaceLayer(std::function<ConnectionSettings()> settings, std::function<void()> changed)
    : settings_(std::move(settings)), changed_(std::move(changed)) {}

FaceLayer::~FaceLayer() { Close(); }

void FaceLayer::Open(const EventStreamAddress& address) {
  auto stream = std::make_unique<FaceState>(address.host, address.path, StreamSettings(settings_, address));
  stream->Start();
  {
    CLFXAutoLock hold(streamLock_);
    stream_.swap(stream);
  }
  // Destroying the old stream here means its stop never holds streamLock_, which PaintWindow takes
  // on the render thread.
  stream.reset();  // the old one, joined outside the lock
  if (changed_) changed_();
}

void FaceLayer::Close() {
  std::unique_ptr<FaceState> old;
  {
    CLFXAutoLock hold(streamLock_);
    // The swapped-out stream is destroyed when old leaves scope, after the lock is released.
    old.swap(stream_);
  }
}

void FaceLayer::SetShown(bool on) {
  shown_.store(on, std::memory_order_relaxed);
  if (changed_) changed_();
}

std::vector<Rect> FaceLayer::BoxRects(const std::vector<FaceBox>& faces, const Rect& picture) {
  std::vector<Rect> rects;
  const double width = picture.Width();
  const double height = picture.Height();
  // Fractions round to the nearest pixel, counted from the picture's top-left. An x of 0.25 over a
  // 400-wide picture whose left is 100 gives 100 + 100 = 200.
  const auto x = [&](double fraction) { return picture.left + static_cast<int>(std::lround(width * fraction)); };
  const auto y = [&](double fraction) { return picture.top + static_cast<int>(std::lround(height * fraction)); };
  for (const FaceBox& face : faces) {
    // The parser keeps every number within 0..1; a box reaching past the
    // picture's edge ends at it.
    rects.push_back({x(face.x), y(face.y), std::min(x(face.x + face.w), picture.right),
                     std::min(y(face.y + face.h), picture.bottom)});
  }
  return rects;
}

std::vector<FaceBox> FaceLayer::InRegion(const std::vector<FaceBox>& faces, const Rect& region, int width,
                                         int height) {
  std::vector<FaceBox> inside;
  if (region.Empty() || width <= 0 || height <= 0) return inside;
  for (const FaceBox& face : faces) {
    // Box edges are cut at the region in picture pixels, then re-expressed as fractions of the
    // region. A box spanning 0.1 to 0.3 of a 1000-wide picture covers 100 to 300. Against a region
    // from 200 to 700 it keeps 200 to 300, so x is 0 and w is 100 / 500 = 0.2.
    const double left = std::max(width * face.x, static_cast<double>(region.left));
    const double top = std::max(height * face.y, static_cast<double>(region.top));
    const double right = std::min(width * (face.x + face.w), static_cast<double>(region.right));
    const double bottom = std::min(height * (face.y + face.h), static_cast<double>(region.bottom));
    if (right <= left || bottom <= top) continue;
    inside.push_back({(left - region.left) / region.Width(), (top - region.top) / region.Height(),
                      (right - left) / region.Width(), (bottom - top) / region.Height()});
  }
  return inside;
}

void FaceLayer::PaintWindow(platform::ui::Surface& client, const ViewGeometry& geometry, const ViewState&) {
  // Boxes are fractions of the camera's picture: they mean nothing over a
  // dewarped view.
  if (!Shown() || !geometry.HasPicture() || geometry.Dewarped()) return;
  std::vector<FaceBox> faces;
  {
    CLFXAutoLock hold(streamLock_);
    if (stream_ == nullptr) return;
    faces = stream_->Faces();
  }
  // The region is in source-picture pixels, so boxes are narrowed before being spread over the
  // window's picture rectangle.
  if (geometry.Zoomed()) faces = InRegion(faces, geometry.region, geometry.sourceWidth, geometry.sourceHeight);
  client.SetPen(platform::ui::Pen::Solid(kBoxColour, kBoxPenWidth));
  for (const Rect& r : BoxRects(faces, geometry.picture)) {
    client.Line({r.left, r.top}, {r.right, r.top});
    client.Line({r.right, r.top}, {r.right, r.bottom});
    client.Line({r.right, r.bottom}, {r.left, r.bottom});
    client.Line({r.left, r.bottom}, {r.left, r.top});
  }
}

}  // namespace velo
