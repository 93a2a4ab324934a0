#pragma once
// The video window's face boxes: owns the face event stream the page opens
// and draws the boxes of the camera's newest face event over the picture,
// while the page has them shown. A new stream replaces the old one; an event
// without faces clears the boxes.
//
// Threads: Open, SetShown and Close on the UI thread; PaintWindow on the
// render thread. The stream's pointer is guarded by this layer's own leaf
// lock, held only to swap it or to copy the boxes out (the stream's values
// have their own lock inside). An old stream is stopped outside the lock.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/lock.h"
#include "net/connection_settings.h"
#include "net/http/event_parts.h"
#include "platform/thread_annotations.h"
#include "view/overlay_painter.h"

namespace velo {

class FaceState;

class FaceLayer final : public OverlayPainter {
 public:
  static constexpr platform::ui::Colour kBoxColour = platform::ui::Rgb(77, 255, 77);
  static constexpr int kBoxPenWidth = 3;

  // `settings` gives the HTTP port and credentials when a stream opens;
  // `changed` asks for a redraw.
  FaceLayer(std::function<ConnectionSettings()> settings, std::function<void()> changed);
  ~FaceLayer() override;

  // UI side.
  void Open(const EventStreamAddress& address);
  void Close();
  void SetShown(bool on);
  bool Shown() const { return shown_.load(std::memory_order_relaxed); }

  // Render side.
  void PaintWindow(platform::ui::Surface& client, const ViewGeometry& geometry, const ViewState& state) override;

  // The boxes as drawn over `picture` (fractions of the picture, clipped to it).
  static std::vector<platform::ui::Rect> BoxRects(const std::vector<FaceBox>& faces, const platform::ui::Rect& picture);
  // The boxes as fractions of a region of a width x height picture (the
  // digital zoom's): those wholly outside left out, the rest cut at its edges.
  static std::vector<FaceBox> InRegion(const std::vector<FaceBox>& faces, const platform::ui::Rect& region, int width,
                                       int height);

 private:
  std::function<ConnectionSettings()> settings_;
  std::function<void()> changed_;
  std::atomic<bool> shown_{false};
  CLFXCriticalSection streamLock_;
  std::unique_ptr<FaceState> stream_ VELO_GUARDED_BY(streamLock_);
};

}  // namespace velo
