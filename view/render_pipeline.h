#pragma once
// The video window's render side: on its own thread, each tick copies the
// view state (a short lock), takes the newest picture from the picture
// source, passes it through the stages (fisheye dewarp, ...), lets the
// picture-layer overlays draw into it, and presents it with the window-layer
// overlays into the window it is attached to. The geometry of every frame
// drawn is published to the view state store for the input handlers.
//
// Windows attach to the pipeline: the one attached last is drawn into (the
// video window itself, later the full-screen window over it); detaching
// returns to the one before.
//
// Threads: Start, Stop, AddStage, AddOverlay, Attach, Update and Detach on
// the UI thread (stages and overlays only before Start); Tick on the render
// thread (or on a test's thread while no render thread runs). The target
// lock is held only to copy the target and while a frame is presented, which
// includes converting the picture into the window's pixels: Detach waits for
// a present in progress (never for a dewarp; for a decode only while the
// H.264 decoder serialises decodes against conversions after new parameter
// sets), and a window detached or moved meanwhile is not drawn into with the
// old placement. Lock order: target lock, then the window's composition
// lock (inside PaintDirect), then the link's and the decoders' locks; the
// store's lock is a leaf.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/lock.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"
#include "platform/thread.h"
#include "platform/ui/window.h"
#include "view/overlay_painter.h"
#include "view/picture_source.h"
#include "view/picture_stage.h"
#include "view/present_step.h"

namespace velo {

class IPCameraLink;
class ViewStateStore;

class RenderPipeline {
 public:
  static constexpr platform::ui::Colour kBackColour = platform::ui::Rgb(40, 40, 40);
  // Without a new picture, the picture is drawn again at most this often.
  static constexpr uint32_t kRedrawIntervalMs = 49;
  static constexpr uint32_t kFrameWaitMs = 200;
  static constexpr int kPageDisplayMode = -1;

  RenderPipeline(IPCameraLink* link, ViewStateStore* store);
  ~RenderPipeline();
  RenderPipeline(const RenderPipeline&) = delete;
  RenderPipeline& operator=(const RenderPipeline&) = delete;

  void AddStage(std::unique_ptr<PictureStage> stage);
  void AddOverlay(std::unique_ptr<OverlayPainter> overlay);

  // 2 started, 1 already running, 0 failed.
  int Start();
  void Stop();
  // Makes the render thread run a tick now (after a change of the view state).
  void Wake();

  // `client` and `borderWidth` place the picture in the window; with a
  // `displayMode` (0 and up) the window places it so whatever the page chose
  // for the video window (the full-screen window keeps the aspect).
  void Attach(platform::ui::Window* window, const platform::ui::Rect& client, int borderWidth,
              int displayMode = kPageDisplayMode);
  void Update(platform::ui::Window* window, const platform::ui::Rect& client, int borderWidth);
  void Detach(platform::ui::Window* window);

  void Tick(uint32_t now);

 private:
  struct Target {
    platform::ui::Window* window = nullptr;
    platform::ui::Rect client;
    int borderWidth = 0;
    int displayMode = kPageDisplayMode;
    int ModeFor(const ViewState& state) const { return displayMode >= 0 ? displayMode : state.displayMode; }
  };

  void Loop();
  void Draw(const Target& target, const ViewState& state);
  // The target copied at the tick's start is still the one to draw into,
  // placed as it was.
  bool StillCurrent(const Target& target) const VELO_REQUIRES(targetsLock_);

  IPCameraLink* link_;
  ViewStateStore* store_;
  platform::Event* frameEvent_;
  platform::Thread thread_;
  PictureSource source_;
  PresentStep present_;
  std::vector<std::unique_ptr<PictureStage>> stages_;
  std::vector<std::unique_ptr<OverlayPainter>> overlays_;

  mutable CLFXCriticalSection targetsLock_;
  std::vector<Target> targets_ VELO_GUARDED_BY(targetsLock_);

  // Render thread only.
  uint32_t redrawsServed_ = 0;
  uint32_t clearsServed_ = 0;
  uint32_t lastDrawTick_ = 0;
  int64_t picturesTaken_ = 0;
  int64_t picturesDrawn_ = 0;
};

}  // namespace velo
