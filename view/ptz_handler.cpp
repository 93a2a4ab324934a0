/*
 * Joins the window's pointer input to PTZ steering. Presses, drags, the wheel and menu commands go
 * to steering_; the timer's Tick advances it and pumps queue_. After each change, UpdateMark
 * copies the steering's mark under markLock_, so the mark painter, drawing from the render thread
 * through PresentStep, reads a whole copy. Free helpers turn a mode name and connection settings
 * into a PTZ mode and a request target. The capability setters ignore negative values and repeats.
 */
#include "view/ptz_handler.h"

#include <cmath>
#include <utility>

#include "net/connection_type.h"
#include "overlay/camera_profile.h"
#include "view/cursor_selector.h"
#include "view/view_state_store.h"

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

int32_t PtzModeFromName(const std::string& name, const std::string& model) {
  static const std::pair<const char*, int32_t> kNames[] = {
      {"PTZ", kPtzMechanical},   {"RS485", kPtzRs485},
      {"FISH_PTZ", kPtzFisheye}, {"FISH_4PTZ", kPtzFisheye4},
      {"FISH_PANOPTZ", kPtzFisheyePanorama}, {"EPTZ", kPtzElectronic},
      {"NONE", kPtzNone}};
  // Matching is exact and case-sensitive; any other name, the empty one included, takes the
  // model's default mode.
  for (const auto& [text, mode] : kNames) {
    if (name == text) return mode;
  }
  return DefaultPtzMode(model);
}

PtzTarget PtzTargetOf(const ConnectionSettings& settings) {
  PtzTarget target;
  target.address.host = settings.host;
  target.address.port = settings.httpPort;
  target.address.user = settings.user;
  target.address.password = settings.password;
  // With TLS the request goes to httpsPort, not httpPort.
  if (settings.useHttps) target.address.UseTls(settings.httpsPort, settings.tlsAcceptUntrusted);
  target.stream = StreamShortName(settings.streamType, settings.streamPath);
  return target;
}

PtzHandler::PtzHandler(ViewStateStore* store, CursorSelector* cursor, std::function<ConnectionSettings()> settings,
                       std::function<void()> changed)
    : store_(store), cursor_(cursor), settings_(std::move(settings)), changed_(std::move(changed)) {
  // Gives the steering the handler's starting mode, since UpdateMode only passes a mode on when it
  // differs from mode_.
  steering_.SetMode(mode_);
}

void PtzHandler::UpdateMode(const std::string& model) {
  const int32_t mode = PtzModeFromName(modeName_, model);
  if (mode == mode_) return;
  mode_ = mode;
  steering_.SetMode(mode);
  UpdateMark();
}

void PtzHandler::SetZoomEnabled(int32_t value) {
  // A negative value leaves the setting as it is; any nonzero value enables it.
  if (value < 0 || value == zoom_) return;
  zoom_ = value;
  steering_.SetZoomEnabled(value != 0);
}

void PtzHandler::SetPanTiltAllowed(int32_t value) {
  if (value < 0 || value == panTilt_) return;
  panTilt_ = value;
  steering_.SetPanTiltAllowed(value != 0);
}

void PtzHandler::SetCentreAllowed(int32_t value) {
  if (value < 0 || value == centre_) return;
  centre_ = value;
  steering_.SetCentreAllowed(value != 0);
}

void PtzHandler::SetAreaZoomAllowed(int32_t value) {
  if (value < 0 || value == areaZoom_) return;
  areaZoom_ = value;
  steering_.SetAreaZoomAllowed(value != 0);
}

Rect PtzHandler::Picture() const {
  // Before the first frame the whole client area stands for the picture.
  const ViewGeometry geometry = store_->Geometry();
  return geometry.picture.Empty() ? geometry.client : geometry.picture;
}

void PtzHandler::Tick(uint32_t now) {
  steering_.Tick(Picture(), now);
  // Pumped after the steering's tick, so a speed the tick queued can go out in the same tick once
  // the sender is free.
  queue_.Pump();
  UpdateMark();
}

void PtzHandler::UpdateMark() {
  const PtzMark mark = steering_.Mark(Picture());
  bool moved;
  {
    // Mark() reads mark_ from the painter under the same lock, so a copy is never half written.
    CLFXAutoLock hold(markLock_);
    moved = !(mark == mark_);
    mark_ = mark;
  }
  // The system cursor is hidden while the joystick arrow stands for it, and
  // shown again only by whoever hid it.
  const bool hide = steering_.Cursor() == PtzSteering::CursorWish::kHidden;
  // WantShown is called only when the wish changes, so each hide is paired with exactly one show.
  if (cursor_ != nullptr && hide != cursorHidden_) cursor_->WantShown(!hide);
  cursorHidden_ = hide;
  // changed_ fires only when the mark differs, so an unchanged joystick does not ask for a redraw
  // every tick.
  if (moved && changed_) changed_();
}

PtzMark PtzHandler::Mark() const {
  CLFXAutoLock hold(markLock_);
  return mark_;
}

bool PtzHandler::OnPress(const PointerEvent& event) {
  if (!steering_.Active()) return false;
  if (event.button == platform::ui::MouseButton::kRight) {
    // The right press stops steering; it is left to the handlers after
    // (the menu, or the full-screen zoom's right drag).
    steering_.RightButtonDown();
    UpdateMark();
    return false;
  }
  // Only the left button starts steering; other buttons go on to the next handlers.
  if (event.button != platform::ui::MouseButton::kLeft) return false;
  steering_.ButtonDown(event.client, Picture(), event.tick);
  UpdateMark();
  return true;
}

void PtzHandler::OnDrag(const PointerEvent& event) {
  // Any right-button event during a left drag also stops steering.
  if (event.button == platform::ui::MouseButton::kRight) steering_.RightButtonDown();
  steering_.Move(event.client);
  UpdateMark();
}

void PtzHandler::OnRelease(const PointerEvent& event) {
  steering_.ButtonUp(event.client, Picture());
  UpdateMark();
}

bool PtzHandler::OnHover(const PointerEvent& event) {
  steering_.Move(event.client);
  // Returns false, so the handlers after this one still get the hover.
  return false;
}

bool PtzHandler::WantsWheel() const { return steering_.Active() && zoom_ > 0; }

bool PtzHandler::OnWheel(int delta, uint32_t tick) {
  if (!steering_.Active() || delta == 0) return false;
  // Only the sign is used: a delta of 240 and one of 120 both step 1, and -120 steps -1.
  steering_.Wheel(delta > 0 ? 1 : -1, Picture(), tick);
  return true;
}

std::optional<int32_t> PtzHandler::CursorAt(Point) const {
  // Kind 1 is wanted only while the steering asks for a cross; else the next handler decides.
  if (steering_.Cursor() == PtzSteering::CursorWish::kCross) return 1;
  return std::nullopt;
}

bool PtzHandler::ContextMenu(const platform::ui::MenuItem& windowItem,
                                  std::vector<platform::ui::MenuItem>& items) const {
  // The window's own item goes first, then the steering's items, only while steering is active.
  if (!steering_.Active()) return false;
  items.push_back(windowItem);
  steering_.AddMenuItems(items);
  return true;
}

bool PtzHandler::OnCommand(uint32_t id) {
  const bool handled = steering_.Command(id);
  if (handled) UpdateMark();
  return handled;
}

void PtzMarkPainter::PaintWindow(platform::ui::Surface& client, const ViewGeometry&, const ViewState&) {
  // Geometry and state are not used: the mark is already in client coordinates.
  Draw(client, control_->Mark());
}

void PtzMarkPainter::Draw(platform::ui::Surface& surface, const PtzMark& mark) {
  surface.SetPen(platform::ui::Pen::Solid(kColour));
  if (mark.kind == PtzMark::Kind::kBox) {
    const Point a = mark.from;
    const Point b = mark.to;
    surface.Line(a, {b.x, a.y});
    surface.Line({b.x, a.y}, b);
    surface.Line(b, {a.x, b.y});
    surface.Line({a.x, b.y}, a);
    return;
  }
  if (mark.kind != PtzMark::Kind::kJoystick) return;
  const double dx = mark.to.x - mark.from.x;
  const double dy = mark.to.y - mark.from.y;
  // A zero-length arrow has no direction, and length below would be 0 and divide by zero.
  if (dx == 0 && dy == 0) return;
  // An arrowhead 8 pixels long at the pointer, a 15-pixel shaft behind it
  // and a dot of radius 3 at the shaft's end.
  const double length = std::sqrt(dx * dx + dy * dy);
  // k scales the pointer vector to 8 pixels. From (0,0) to (40,0): length 40 and k 0.2 put the
  // head's base at (32,0) and its corners at (32,4) and (32,-4), 4 pixels either side for any
  // direction.
  const double k = 8.0 / length;
  const auto at = [&](double x, double y) { return Point{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))}; };
  const Point tip = mark.to;
  const double bx = tip.x - k * dx;
  const double by = tip.y - k * dy;
  const Point head[] = {tip, at(bx - k / 2 * dy, by + k / 2 * dx), at(bx + k / 2 * dy, by - k / 2 * dx), tip};
  surface.Polyline(head);
  // For the same arrow, s is 15/40 and the shaft ends at (25,0).
  const double s = 15.0 / length;
  const Point end = at(tip.x - s * dx, tip.y - s * dy);
  surface.Line(tip, end);
  surface.SetBrush(platform::ui::Brush::Solid(kColour));
  // The rectangle runs from 3 pixels before the shaft's end to 4 after, in x and y.
  surface.Ellipse({end.x - 3, end.y - 3, end.x + 4, end.y + 4});
}

}  // namespace velo
