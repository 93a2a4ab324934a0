/*
 * Turns pan, tilt, zoom and centring calls into CGI request paths and sends them one at a time
 * through the sender. Setters store values in values_, mark a slot in pending_ and call Pump.
 * Pump, which is also called from outside, collects the finished request's response and picks the
 * next marked slot after cursor_, clearing its mark before the path is built. A value changed
 * while its slot waits replaces the earlier value, because the path is built from values_ only
 * when the slot is sent.
 */
#include "session/ptz_command_queue.h"

#include <algorithm>


namespace velo {

namespace {

// Any region outside 1-4 counts as 1 (0 or 7 become 1), so the slot index derived from it stays
// within 0-3.
int32_t Region(int32_t region) { return region >= 1 && region <= 4 ? region : 1; }

std::string N(int32_t value) { return std::to_string(value); }

}  // namespace

PtzCommandQueue::PtzCommandQueue(HttpCommandSender& sender) : sender_(sender) {}

void PtzCommandQueue::SetPanTilt(int32_t pan, int32_t tilt, int32_t region) {
  pan = std::clamp(pan, -100, 100);
  tilt = std::clamp(tilt, -100, 100);
  const int slot = Region(region) - 1;
  // An unchanged pair neither marks the slot nor pumps, so a joystick repeating the same speeds
  // sends nothing.
  if (At(kPan + slot) == pan && At(kTilt + slot) == tilt) return;
  // Moving replaces a zoom of the same view that has not gone out yet.
  pending_[static_cast<size_t>(4 + slot)] = 0;
  Mark(slot);
  At(kPan + slot) = pan;
  At(kTilt + slot) = tilt;
  Pump();
}

void PtzCommandQueue::SetZoom(int32_t speed, int32_t region) {
  const int slot = Region(region) - 1;
  Mark(4 + slot);
  At(kZoom + slot) = speed;
  Pump();
}

void PtzCommandQueue::Centre(int32_t x, int32_t y, int32_t imageHeight, int32_t imageWidth) {
  AreaZoom(x, y, imageHeight, imageWidth, -1);
}

void PtzCommandQueue::AreaZoom(int32_t x, int32_t y, int32_t imageHeight, int32_t imageWidth, int32_t factor) {
  At(kX) = x;
  At(kY) = y;
  At(kHeight) = imageHeight;
  At(kWidth) = imageWidth;
  At(kFactor) = factor;
  Mark(kSlotCentre);
  Pump();
}

void PtzCommandQueue::Pump() {
  if (current_ != kIdle) {
    // While the sender is busy, the request stays in flight and nothing new is sent.
    if (sender_.Busy()) return;
    lastResponse_ = sender_.Response();
    current_ = kIdle;
  }
  cursor_ %= kSlots;
  int chosen = -1;
  for (int i = 0; i < kSlots && chosen < 0; ++i) {
    // The search starts one past the last sent slot. For example, with cursor_ 3 and slots 3 and 9
    // marked, slot 9 is sent before slot 3 comes round again.
    const int slot = (i + cursor_ + 1) % kSlots;
    if (Pending(slot)) chosen = slot;
  }
  if (chosen < 0) return;
  cursor_ = chosen;
  current_ = chosen;
  pending_[static_cast<size_t>(chosen)] = 0;
  const std::string path = PathFor(chosen);
  if (path.empty()) {
    current_ = kIdle;
    return;
  }
  CommandRequest request{host_, static_cast<uint16_t>(httpPort_), path, user_, password_, kBudgetMs};
  if (useHttps_ != 0) request.UseTls(static_cast<uint16_t>(httpsPort_), tlsAcceptUntrusted_);
  // The slot's mark is already cleared, so a request the sender refuses is dropped, not retried.
  if (!sender_.SendRequest(request)) current_ = kIdle;
}

std::string PtzCommandQueue::PathFor(int slot) const {
  const bool electronic = mode_ == kPtzElectronic;
  const bool fisheye = mode_ == kPtzFisheye || mode_ == kPtzFisheye4 || mode_ == kPtzFisheyePanorama;
  const std::string cgi = electronic ? "/cgi-bin/com/eptz.cgi?" : "/cgi-bin/com/ptz.cgi?";
  const std::string stream = "&stream=" + Stream();
  const auto value = [this](int index) { return N(values_[static_cast<size_t>(index)]); };
  // The fisheye modes name the view the command is for; e-PTZ and the
  // fisheye modes name the stream.
  const auto target = [&](int region) {
    // Fisheye modes add the stream and the region. For example, slot 2 becomes region 3.
    if (fisheye) return stream + "&region=" + N(region);
    return electronic ? stream : std::string();
  };
  if (slot < 4) {
    return cgi + "continuouspantiltmove=" + value(kPan + slot) + "," + value(kTilt + slot) + target(slot + 1);
  }
  if (slot < 8) return cgi + "continuouszoommove=" + value(kZoom + slot - 4) + target(slot - 3);
  if (slot == kSlotPosition) return "/cgi-bin/com/ptz.cgi?query=position";
  if (slot == kSlotRs485) return "/cgi-bin/rs485switch.cgi?pswitch=" + value(kSwitch);
  const std::string size = "&imageheight=" + value(kHeight) + "&imagewidth=" + value(kWidth) + stream;
  // A negative factor, such as the -1 that Centre passes, gives a plain center command; any other
  // factor gives an area zoom.
  if (values_[kFactor] < 0) return "/cgi-bin/com/ptz.cgi?center=" + value(kX) + "," + value(kY) + size;
  return "/cgi-bin/com/ptz.cgi?areazoom=" + value(kX) + "," + value(kY) + "," + value(kFactor) + size;
}

}  // namespace velo
