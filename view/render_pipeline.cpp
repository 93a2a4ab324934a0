/*
 * Runs the video window's render loop: each tick snapshots the view state, copies the last
 * attached window, serves clear and redraw requests by comparing request counters with served
 * ones, takes the newest picture from the link through the picture source and draws it through the
 * stages, overlays and the present step. The target list is the only state shared with the UI
 * thread; the tick copies a target under targetsLock_, works unlocked, and checks StillCurrent
 * again under the lock before clearing or presenting.
 */
#include "view/render_pipeline.h"

#include <algorithm>
#include <functional>

#include "common/debug_log.h"
#include "platform/clock.h"
#include "session/camera_link.h"
#include "view/frame_painter.h"
#include "view/view_state_store.h"

namespace velo {

using platform::ui::Rect;

RenderPipeline::RenderPipeline(IPCameraLink* link, ViewStateStore* store)
    : link_(link), store_(store), frameEvent_(&link->DisplayEvent()), source_(link) {}

RenderPipeline::~RenderPipeline() {
  Stop();
  DebugLog("video window: %lld pictures decoded, %lld drawn", static_cast<long long>(picturesTaken_),
           static_cast<long long>(picturesDrawn_));
}

void RenderPipeline::AddStage(std::unique_ptr<PictureStage> stage) { stages_.push_back(std::move(stage)); }

void RenderPipeline::AddOverlay(std::unique_ptr<OverlayPainter> overlay) { overlays_.push_back(std::move(overlay)); }

int RenderPipeline::Start() {
  if (thread_.Started()) return 1;
  return thread_.Start([this] { Loop(); }, "velo-render") ? 2 : 0;
}

void RenderPipeline::Stop() { thread_.Stop(frameEvent_); }

void RenderPipeline::Wake() { frameEvent_->Set(); }

void RenderPipeline::Loop() {
  while (thread_.Running()) {
    // Resetting before the tick keeps a Set made during the tick, so the next Wait returns at
    // once; otherwise a tick runs at least every 200 ms.
    frameEvent_->Reset();
    Tick(platform::TickCount());
    frameEvent_->Wait(kFrameWaitMs);
  }
}

void RenderPipeline::Attach(platform::ui::Window* window, const Rect& client, int borderWidth, int displayMode) {
  CLFXAutoLock hold(targetsLock_);
  // Attaching a window again moves it to the end, making it the one drawn into.
  std::erase_if(targets_, [&](const Target& t) { return t.window == window; });
  targets_.push_back({window, client, borderWidth, displayMode});
}

void RenderPipeline::Update(platform::ui::Window* window, const Rect& client, int borderWidth) {
  CLFXAutoLock hold(targetsLock_);
  for (Target& t : targets_) {
    // The display mode given at Attach is kept; an unattached window is ignored.
    if (t.window == window) t = {window, client, borderWidth, t.displayMode};
  }
}

void RenderPipeline::Detach(platform::ui::Window* window) {
  CLFXAutoLock hold(targetsLock_);
  std::erase_if(targets_, [&](const Target& t) { return t.window == window; });
}

bool RenderPipeline::StillCurrent(const Target& target) const {
  // The display mode is not compared.
  return !targets_.empty() && targets_.back().window == target.window && targets_.back().client == target.client &&
         targets_.back().borderWidth == target.borderWidth;
}

void RenderPipeline::Tick(uint32_t now) {
  const ViewState state = store_->Snapshot();
  Target target;
  {
    CLFXAutoLock hold(targetsLock_);
    if (targets_.empty()) return;
    target = targets_.back();
  }
  // Counters are compared for inequality, so any number of requests since the last tick is served
  // once.
  if (state.clearRequests != clearsServed_) {
    clearsServed_ = state.clearRequests;
    source_.Reset();
    store_->SetPictureShown(false);
    CLFXAutoLock hold(targetsLock_);
    if (StillCurrent(target)) {
      // Cleared at the placement a 0x0 picture gets.
      present_.Clear(*target.window, PlacePicture(target.ModeFor(state), target.client, 0, 0, target.borderWidth),
                     kBackColour);
    }
  }
  for (const auto& stage : stages_) stage->Sync(state);
  if (!link_->HasSession()) return;
  const int32_t pictureId = link_->LatestPictureId();
  if (pictureId < 0) return;

  // Forced by a redraw request or by any stage that needs one.
  bool force = state.redrawRequests != redrawsServed_;
  redrawsServed_ = state.redrawRequests;
  bool native = false;
  for (const auto& stage : stages_) {
    force = force || stage->NeedsRedraw();
    native = native || stage->NeedsNativePicture();
  }
  // Any stage or overlay wanting full pixels means no drawn size is passed, so the picture is kept
  // at its native size.
  for (const auto& overlay : overlays_) native = native || overlay->NeedsNativePicture(state);

  bool taken = false;
  if (pictureId != source_.LastPictureId() || force) {
    // Converted once, at the size it will be drawn, unless a stage or an
    // overlay needs every pixel.
    const std::function<platform::ui::Size(int, int)> drawnSize = [&](int width, int height) {
      const Rect placed = PlacePicture(target.ModeFor(state), target.client, width, height, target.borderWidth);
      // An empty placement falls back to the picture's own size.
      if (placed.Width() <= 0 || placed.Height() <= 0) return platform::ui::Size{width, height};
      return platform::ui::Size{placed.Width(), placed.Height()};
    };
    // A stage that shows only a part of the picture (a zoom) has that part
    // cut from the decoder's planes before they are scaled.
    const std::function<Rect(int, int)> drawnRegion = [&](int width, int height) {
      for (const auto& stage : stages_) {
        // The first stage with a non-empty region decides it.
        if (const Rect region = stage->SourceRegion(width, height); !region.Empty()) return region;
      }
      return Rect{};
    };
    bool counted = false;
    taken = source_.Take(pictureId, native ? nullptr : &drawnSize, counted, &drawnRegion);
    if (counted) store_->CountFrame();
  }
  if (taken) {
    ++picturesTaken_;
    // Picture-layer overlays draw only into native pictures.
    if (source_.Native()) {
      const std::span<uint8_t> bits = source_.Bits();
      for (const auto& overlay : overlays_) {
        overlay->PaintPicture(bits, source_.Header().biWidth, source_.Header().biHeight, state);
      }
    }
  }
  if (!source_.HasPicture()) return;
  // Without a new picture the frame is redrawn at most every 49 ms, unless forced.
  if (taken || force || platform::TickExpired(now, lastDrawTick_, kRedrawIntervalMs)) {
    lastDrawTick_ = now;
    Draw(target, state);
    ++picturesDrawn_;
  }
  // The capture is marked served only when the file was written, so a failure is retried next
  // tick.
  if (state.capturePending && source_.WriteSnapshot(state.captureFolder, state.captureFileName)) {
    store_->CaptureServed();
  }
}

void RenderPipeline::Draw(const Target& target, const ViewState& state) {
  const media::BitmapInfoHeader& header = source_.Header();
  ViewGeometry geometry;
  geometry.client = target.client;
  geometry.picture =
      PlacePicture(target.ModeFor(state), target.client, header.biWidth, header.biHeight, target.borderWidth);
  geometry.sourceWidth = source_.NativeWidth();
  geometry.sourceHeight = source_.NativeHeight();
  StagePicture picture{source_.Bits().data(), header, source_.LastPictureId()};
  // Stages work on the whole picture; one for the window is converted once,
  // straight into the window's pixels as it is presented, and only the part
  // the stages cut out of it.
  if (source_.Native()) {
    // Stages transform only native pictures; otherwise the source's region is passed and the
    // present step converts from the source itself.
    for (const auto& stage : stages_) picture = stage->Transform(picture, geometry.picture, geometry);
  } else {
    geometry.region = source_.Region();
  }
  {
    // Held through the present only: a window detached meanwhile is not
    // drawn into, and one being detached waits for this frame.
    CLFXAutoLock hold(targetsLock_);
    if (!StillCurrent(target)) return;
    present_.Draw(*target.window, picture, geometry, target.borderWidth, state, overlays_,
                  source_.Native() ? nullptr : &source_);
  }
  // Published only after a present, so input handlers see the placement actually shown.
  store_->PublishGeometry(geometry);
  store_->SetPictureShown(true);
}

}  // namespace velo
