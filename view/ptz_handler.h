#pragma once
// PtzHandler: PTZ steering with the mouse as one of the video window's
// pointer handlers. It owns the window's PTZ command queue and the command
// channel the queue sends through, keeps the page's PTZ settings (PTZ_MODE,
// EN_PT, EN_CENTER, EN_CENTER_ZOOM, EN_ZOOM) and hands the mouse to its
// steering with the picture rectangle of the last frame drawn. The mark to
// draw (joystick arrow or zoom box) is kept under its own lock for the
// painter on the render thread.
//
// The queue keeps no target of its own: the camera's host, its HTTP ports,
// the credentials, HTTPS and the stream's short name come from the page's
// connection settings (read through `settings`) at each request.
//
// Takes the left press only in the PTZ modes 1-6; the mode 0 leaves the
// mouse to the handlers after it.
//
// Threads: the UI thread for everything but Mark(), which the render thread
// reads.

#include <cstdint>
#include <functional>
#include <string>

#include "net/connection_settings.h"
#include "net/http/http_cmd_handler.h"
#include "common/lock.h"
#include "platform/thread_annotations.h"
#include "view/ptz_command_queue.h"
#include "view/overlay_painter.h"
#include "view/pointer_handler.h"
#include "view/ptz_steering.h"
#include "view/window_menu_handler.h"

namespace velo {

class CursorSelector;
class ViewStateStore;

// The mode the page's PTZ_MODE text names; any other text (or none) leaves
// it to the camera model's default.
int32_t PtzModeFromName(const std::string& name, const std::string& model);

// Where PTZ commands go for the page's connection settings: the HTTP port,
// or the HTTPS port over TLS when the page switched HTTPS on; the stream
// named by its short name.
PtzTarget PtzTargetOf(const ConnectionSettings& settings);

class PtzHandler final : public PointerHandler, public ContextMenuSource {
 public:
  // `settings` gives the page's connection settings (none: defaults);
  // `changed` asks for a redraw (the mark moved).
  PtzHandler(ViewStateStore* store, CursorSelector* cursor, std::function<ConnectionSettings()> settings,
             std::function<void()> changed);

  PtzCommandQueue& Queue() { return queue_; }

  // PTZ_MODE's text; the mode follows at the next UpdateMode.
  void SetModeName(const std::string& name) { modeName_ = name; }
  // Recomputes the mode from PTZ_MODE and the camera model.
  void UpdateMode(const std::string& model);
  int32_t Mode() const { return mode_; }
  // Steering takes the left button (a PTZ mode 1-6).
  bool Active() const { return steering_.Active(); }
  // The page's switches; negative values are ignored.
  void SetZoomEnabled(int32_t value);
  void SetPanTiltAllowed(int32_t value);
  void SetCentreAllowed(int32_t value);
  void SetAreaZoomAllowed(int32_t value);

  // The window's timer: the steering's timing, the queue's pump, the mark
  // and the cursor.
  void Tick(uint32_t now);

  // The mark to draw (any thread).
  PtzMark Mark() const;

  // PointerHandler
  bool OnPress(const PointerEvent& event) override;
  void OnDrag(const PointerEvent& event) override;
  void OnRelease(const PointerEvent& event) override;
  bool OnHover(const PointerEvent& event) override;
  bool WantsWheel() const override;
  bool OnWheel(int delta, uint32_t tick) override;
  std::optional<int32_t> CursorAt(platform::ui::Point client) const override;
  bool OnCommand(uint32_t id) override;
  // In the PTZ modes 1-6: the window's item, then the mode's own choices.
  bool ContextMenu(const platform::ui::MenuItem& windowItem,
                   std::vector<platform::ui::MenuItem>& items) const override;

 private:
  platform::ui::Rect Picture() const;
  void UpdateMark();

  ViewStateStore* store_;
  CursorSelector* cursor_;
  std::function<ConnectionSettings()> settings_;
  std::function<void()> changed_;
  IPCamera_Http_Cmd_Handler channel_;
  PtzCommandQueue queue_{channel_, [this] { return PtzTargetOf(settings_ ? settings_() : ConnectionSettings()); }};
  PtzSteering steering_{queue_};
  std::string modeName_;
  int32_t mode_ = 0;
  int32_t zoom_ = 0;
  int32_t panTilt_ = 0;
  int32_t centre_ = 0;
  int32_t areaZoom_ = 0;
  bool cursorHidden_ = false;

  mutable CLFXCriticalSection markLock_;
  PtzMark mark_ VELO_GUARDED_BY(markLock_);
};

// Draws the joystick arrow or the zoom box over the window, in red.
class PtzMarkPainter final : public OverlayPainter {
 public:
  static constexpr platform::ui::Colour kColour = platform::ui::Rgb(255, 0, 0);

  explicit PtzMarkPainter(const PtzHandler* control) : control_(control) {}
  void PaintWindow(platform::ui::Surface& client, const ViewGeometry& geometry, const ViewState& state) override;
  // The mark onto any surface.
  static void Draw(platform::ui::Surface& surface, const PtzMark& mark);

 private:
  const PtzHandler* control_;
};

}  // namespace velo
