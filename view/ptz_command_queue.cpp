/*
 * Turns stored pan, tilt, zoom and centring values into camera CGI requests and sends them one at
 * a time. Each setter stores its values in values_, flags the command's slot in pending_ and calls
 * Pump; Pump, also called from the owner's timer, collects the finished response, picks the next
 * flagged slot after the last one sent, clears its flag and sends it. PathFor maps the slot number
 * to a row of kPtzSlotKinds, whose builder writes the path from values_, the mode and the stream
 * at send time. A value changed while its slot waits is therefore sent at its newest.
 */
#include "view/ptz_command_queue.h"

#include <algorithm>
#include <utility>

namespace velo {

namespace {

// An out-of-range region falls back to 1, so RegionValues can index region - 1 without leaving the
// array.
int32_t Region(int32_t region) { return region >= 1 && region <= kPtzRegions ? region : 1; }

std::string N(int32_t value) { return std::to_string(value); }

bool Electronic(int32_t mode) { return mode == kPtzElectronic; }

bool Fisheye(int32_t mode) { return mode == kPtzFisheye || mode == kPtzFisheye4 || mode == kPtzFisheyePanorama; }

// The continuous moves go to the e-PTZ CGI in the electronic mode.
std::string MoveCgi(const PtzPathInput& input) {
  return Electronic(input.mode) ? "/cgi-bin/com/eptz.cgi?" : "/cgi-bin/com/ptz.cgi?";
}

// The fisheye modes name the view the command is for; e-PTZ and the fisheye
// modes name the stream.
std::string Target(const PtzPathInput& input, int region) {
  if (Fisheye(input.mode)) return "&stream=" + input.stream + "&region=" + N(region);
  return Electronic(input.mode) ? "&stream=" + input.stream : std::string();
}

// The region must already be 1-4 (Region or PathFor's slot walk keeps it so); it is not checked
// here.
const PtzCommandValues::Region& RegionValues(const PtzPathInput& input, int region) {
  return input.values.regions[static_cast<size_t>(region - 1)];
}

// Each command appears once in the table, so that SlotOf names one slot range.
constexpr bool EachCommandOnce() {
  // Runs at compile time: two rows with the same command would make SlotOf stop at the first and
  // never reach the second row's slots.
  for (size_t i = 0; i < std::size(kPtzSlotKinds); ++i) {
    for (size_t j = i + 1; j < std::size(kPtzSlotKinds); ++j) {
      if (kPtzSlotKinds[i].command == kPtzSlotKinds[j].command) return false;
    }
  }
  return true;
}
static_assert(EachCommandOnce());
// kIdle must never equal a real slot (kSlots is 11 here), or Current() could not tell idle from in
// flight.
static_assert(PtzCommandQueue::kSlots < PtzCommandQueue::kIdle);

}  // namespace

namespace ptz_path {

std::string PanTilt(const PtzPathInput& input, int region) {
  const PtzCommandValues::Region& r = RegionValues(input, region);
  return MoveCgi(input) + "continuouspantiltmove=" + N(r.pan) + "," + N(r.tilt) + Target(input, region);
}

std::string Zoom(const PtzPathInput& input, int region) {
  return MoveCgi(input) + "continuouszoommove=" + N(RegionValues(input, region).zoom) + Target(input, region);
}

std::string Position(const PtzPathInput&, int) { return "/cgi-bin/com/ptz.cgi?query=position"; }

std::string Rs485Switch(const PtzPathInput& input, int) {
  return "/cgi-bin/rs485switch.cgi?pswitch=" + N(input.values.rs485Switch);
}

std::string CentreOrAreaZoom(const PtzPathInput& input, int) {
  const PtzCommandValues& v = input.values;
  const std::string size = "&imageheight=" + N(v.imageHeight) + "&imagewidth=" + N(v.imageWidth) + "&stream=" + input.stream;
  if (v.factor < 0) return "/cgi-bin/com/ptz.cgi?center=" + N(v.x) + "," + N(v.y) + size;
  return "/cgi-bin/com/ptz.cgi?areazoom=" + N(v.x) + "," + N(v.y) + "," + N(v.factor) + size;
}

}  // namespace ptz_path

PtzCommandQueue::PtzCommandQueue(HttpCommandSender& sender, std::function<PtzTarget()> target)
    : sender_(sender), target_(std::move(target)) {}

PtzTarget PtzCommandQueue::Target() const {
  PtzTarget target = target_ ? target_() : PtzTarget();
  if (!streamOverride_.empty()) target.stream = streamOverride_;
  return target;
}

void PtzCommandQueue::SetPanTilt(int32_t pan, int32_t tilt, int32_t region) {
  // For example pan 150 is sent as 100, so a repeat of 150 equals the stored 100 and is dropped
  // below.
  pan = std::clamp(pan, -100, 100);
  tilt = std::clamp(tilt, -100, 100);
  region = Region(region);
  PtzCommandValues::Region& stored = values_.regions[static_cast<size_t>(region - 1)];
  // A repeat returns before Pump, so it neither queues nor sends anything.
  if (stored.pan == pan && stored.tilt == tilt) return;
  // Moving replaces a zoom of the same view that has not gone out yet.
  pending_[static_cast<size_t>(SlotOf(PtzCommand::kZoom, region))] = 0;
  Mark(SlotOf(PtzCommand::kPanTilt, region));
  stored.pan = pan;
  stored.tilt = tilt;
  Pump();
}

void PtzCommandQueue::SetZoom(int32_t speed, int32_t region) {
  region = Region(region);
  Mark(SlotOf(PtzCommand::kZoom, region));
  values_.regions[static_cast<size_t>(region - 1)].zoom = speed;
  Pump();
}

void PtzCommandQueue::Centre(int32_t x, int32_t y, int32_t imageHeight, int32_t imageWidth) {
  AreaZoom(x, y, imageHeight, imageWidth, -1);
}

void PtzCommandQueue::AreaZoom(int32_t x, int32_t y, int32_t imageHeight, int32_t imageWidth, int32_t factor) {
  values_.x = x;
  values_.y = y;
  values_.imageHeight = imageHeight;
  values_.imageWidth = imageWidth;
  values_.factor = factor;
  Mark(SlotOf(PtzCommand::kCentre));
  Pump();
}

// Pump is safe to call at any time: while the sender is busy it does nothing, so setters and the
// timer may both call it.
void PtzCommandQueue::Pump() {
  if (current_ != kIdle) {
    if (sender_.Busy()) return;
    lastResponse_ = sender_.Response();
    current_ = kIdle;
  }
  // The scan starts one past the last slot sent, so that slot is checked last. With cursor 0
  // (pan-tilt, region 1) it checks slots 1-10, then 0; a joystick re-flagging slot 0 cannot keep a
  // waiting zoom or centring out.
  cursor_ %= kSlots;
  int chosen = -1;
  for (int i = 0; i < kSlots && chosen < 0; ++i) {
    const int slot = (i + cursor_ + 1) % kSlots;
    if (Pending(slot)) chosen = slot;
  }
  if (chosen < 0) return;
  cursor_ = chosen;
  current_ = chosen;
  // The flag is cleared before sending, so a new value set while this request is in flight flags
  // the slot again. When sending fails, the slot is not retried unless it is set again.
  pending_[static_cast<size_t>(chosen)] = 0;
  PtzTarget target = Target();
  CommandRequest& request = target.address;
  request.path = PathFor(chosen, target.stream);
  // A kind with nothing to send leaves the queue idle.
  if (request.path.empty()) {
    current_ = kIdle;
    return;
  }
  request.budgetMs = kBudgetMs;
  if (!sender_.SendRequest(request)) current_ = kIdle;
}

std::string PtzCommandQueue::PathFor(int slot, const std::string& stream) const {
  const PtzPathInput input{values_, mode_, stream};
  for (const PtzSlotKind& kind : kPtzSlotKinds) {
    // For example slot 5: 5 is not below pan-tilt's 4 slots, so it becomes 1, which is below
    // zoom's 4, and the zoom path is built for region 2. A slot past every row gives an empty
    // path.
    if (slot < kind.slots) return kind.path(input, slot + 1);
    slot -= kind.slots;
  }
  return {};
}

}  // namespace velo
