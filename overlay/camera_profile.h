#pragma once
// What the video window derives from the camera the page says it shows (its
// model, sensor, sensor mode and web version): the board profile that
// chooses the block grid, with the board offset that goes with it, and the
// default PTZ mode. Strings are compared exactly (case-sensitive, whole
// string); an unknown model gets the generic profile 0.
//
// Threads: pure functions over plain values.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"

namespace velo {

struct CameraIdentity {
  std::string model;
  std::string sensor;
  std::string sensorMode;  // the stream's resolution, "1920x1080"
  std::string webVersion;
};

struct BoardSelection {
  // The profile to use: the current one when the camera's rule keeps it.
  int32_t profile = 0;
  // The board offset (origin shift) to set; nothing leaves it unchanged.
  std::optional<platform::ui::Point> offset;
};

// For the board's current kind (some boards place masks differently) and
// the profile in force (which some rules keep).
BoardSelection SelectBoardProfile(const CameraIdentity& camera, int32_t kind, int32_t currentProfile);

// PTZ modes: 0 none, 1 RS-485, 2 PTZ. The mode a model gets when the page
// names none (or one this control does not know).
int32_t DefaultPtzMode(const std::string& model);

}  // namespace velo
