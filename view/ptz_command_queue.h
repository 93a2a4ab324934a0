#pragma once
// PtzCommandQueue: pan, tilt, zoom, centring and area zoom as the camera's CGI
// requests. It keeps at most one waiting request per command slot (a new
// value overwrites the waiting one), sends one request at a time through its
// sender, and picks the next waiting slot in cyclic order, so that a stream of
// joystick speeds cannot starve a zoom or a centring.
//
// Slots come from the table of slot kinds below (kPtzSlotKinds): each kind
// has one slot per view region or a single one, and a path builder that
// writes its request from the stored values. The cyclic order is the table's
// order. A new command is a row (with its PtzCommand entry and path builder)
// plus its setter here. The position query and the RS-485 switch have no
// setter yet; the cyclic order still counts their slots.
//
// Where the requests go (host, ports, credentials, TLS) and the stream they
// name are not kept here: the queue asks its target source for each request
// it sends, so that it follows the one owner of those settings (the camera
// link's page settings) without a copy that could fall behind.
//
// States: idle (no request in flight) or in flight; Pump finishes a request
// the sender no longer reports busy, then sends the next waiting slot.
//
// Threads: the UI thread only (the window's timer and its mouse handlers),
// the target source included; the sender runs the request on its own thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "net/http/command_request.h"

namespace velo {

// PTZ modes: how the camera is steered and which CGI takes the commands.
enum PtzMode : int32_t {
  kPtzNone = 0,
  kPtzRs485 = 1,
  kPtzMechanical = 2,
  kPtzFisheye = 3,
  kPtzFisheye4 = 4,
  kPtzFisheyePanorama = 5,
  kPtzElectronic = 6,
};

// The views a command can be for: one, or the four of the fisheye layouts.
inline constexpr int kPtzRegions = 4;

// The kinds of command; the table below gives each its slots and request path.
enum class PtzCommand : uint8_t { kPanTilt, kZoom, kPosition, kRs485Switch, kCentre };

// What the commands carry, as last set.
struct PtzCommandValues {
  struct Region {
    int32_t pan = 0;
    int32_t tilt = 0;
    int32_t zoom = 0;
  };
  std::array<Region, kPtzRegions> regions{};
  int32_t rs485Switch = 0;
  // The point to centre on, in picture coordinates, and the picture's size.
  int32_t x = 0;
  int32_t y = 0;
  int32_t imageHeight = 0;
  int32_t imageWidth = 0;
  // The area-zoom factor in percent; negative: plain centring.
  int32_t factor = 0;
};

// What a request path is written from.
struct PtzPathInput {
  const PtzCommandValues& values;
  int32_t mode;
  // The stream the commands name (the override when one is set).
  const std::string& stream;
};

// Writes a kind's request path for one region (1-4; 1 for single-slot kinds).
using PtzPathBuilder = std::string (*)(const PtzPathInput& input, int region);

namespace ptz_path {
std::string PanTilt(const PtzPathInput& input, int region);
std::string Zoom(const PtzPathInput& input, int region);
std::string Position(const PtzPathInput& input, int region);
std::string Rs485Switch(const PtzPathInput& input, int region);
std::string CentreOrAreaZoom(const PtzPathInput& input, int region);
}  // namespace ptz_path

// Where a request goes and the stream it names, as the owner of those
// settings has them when the request is sent.
struct PtzTarget {
  // Host, port, credentials and TLS; the queue writes the path and budget.
  CommandRequest address;
  // The stream's short name ("h264", "jpeg", ...); the page's override wins.
  std::string stream;
};

struct PtzSlotKind {
  PtzCommand command;
  // Slots of this kind: one per region, or one.
  int slots;
  PtzPathBuilder path;
};

// The slot kinds in cyclic order; slot numbers run through them in turn.
inline constexpr PtzSlotKind kPtzSlotKinds[] = {
    {PtzCommand::kPanTilt, kPtzRegions, ptz_path::PanTilt},
    {PtzCommand::kZoom, kPtzRegions, ptz_path::Zoom},
    {PtzCommand::kPosition, 1, ptz_path::Position},
    {PtzCommand::kRs485Switch, 1, ptz_path::Rs485Switch},
    {PtzCommand::kCentre, 1, ptz_path::CentreOrAreaZoom},
};

class PtzCommandQueue {
 public:
  static constexpr int kSlots = [] {
    int slots = 0;
    for (const PtzSlotKind& kind : kPtzSlotKinds) slots += kind.slots;
    return slots;
  }();
  static constexpr int kIdle = 255;
  // Each command's time budget.
  static constexpr int32_t kBudgetMs = 2000;

  // `target` is asked at each request sent (none: an empty target).
  explicit PtzCommandQueue(HttpCommandSender& sender, std::function<PtzTarget()> target = {});

  // The slot of a command for a region (1-4; ignored by single-slot kinds).
  static constexpr int SlotOf(PtzCommand command, int region = 1) {
    int slot = 0;
    for (const PtzSlotKind& kind : kPtzSlotKinds) {
      if (kind.command == command) return slot + (kind.slots > 1 ? region - 1 : 0);
      slot += kind.slots;
    }
    return kIdle;
  }

  // Percent speeds, clamped to -100..100; a region outside 1-4 is region 1.
  // A repeat of the region's stored speeds sends nothing; a new one drops
  // the region's waiting zoom.
  void SetPanTilt(int32_t pan, int32_t tilt, int32_t region);
  // The zoom speed as given (0 stops); always sent.
  void SetZoom(int32_t speed, int32_t region);
  // Picture coordinates of the point to centre on, and the picture's size.
  void Centre(int32_t x, int32_t y, int32_t imageHeight, int32_t imageWidth);
  // The same with a zoom factor in percent (below 100 zooms out).
  void AreaZoom(int32_t x, int32_t y, int32_t imageHeight, int32_t imageWidth, int32_t factor);
  // Finishes a request the sender has done with; sends the next waiting one.
  void Pump();

  // Replaces the target's stream name in every command while not empty.
  void SetStreamOverride(std::string name) { streamOverride_ = std::move(name); }
  void SetMode(int32_t mode) { mode_ = mode; }

  int32_t Mode() const { return mode_; }
  // Where the next request would go, with the stream it would name (the
  // override applied).
  PtzTarget Target() const;
  // The slot in flight, or kIdle.
  int Current() const { return current_; }
  bool Pending(int slot) const { return pending_[static_cast<size_t>(slot)] != 0; }
  // The last finished command's response (not interpreted).
  const std::string& LastResponse() const { return lastResponse_; }

 private:
  void Mark(int slot) { pending_[static_cast<size_t>(slot)] = 1; }
  std::string PathFor(int slot, const std::string& stream) const;

  HttpCommandSender& sender_;
  std::function<PtzTarget()> target_;
  std::array<uint8_t, kSlots> pending_{};
  int current_ = kIdle;
  int cursor_ = 0;
  PtzCommandValues values_;
  std::string streamOverride_;
  int32_t mode_ = kPtzMechanical;
  std::string lastResponse_;
};

}  // namespace velo
