#include "overlay/camera_profile.h"

#include <array>
#include <string_view>

namespace velo {

namespace {

using platform::ui::Point;

// How a rule sets the board offset.
enum class OffsetRule : uint8_t {
  kSet,        // to `offset`
  kUnchanged,  // left as it is
  kByKind,     // to `maskOffset` for masks (kind 0), to `offset` for the other kinds
};

constexpr int32_t kKeep = -1;

// One row of the profile table. An empty condition string matches anything;
// `modeNot` turns the mode condition into "any mode but this one".
struct ProfileRule {
  std::string_view model;
  std::string_view sensor;
  std::string_view mode;
  bool modeNot = false;
  std::string_view webVersion;
  int32_t profile = 0;  // kKeep: the current profile stays
  OffsetRule offsetRule = OffsetRule::kSet;
  Point offset{};
  Point maskOffset{};
};

constexpr OffsetRule kSet = OffsetRule::kSet;
constexpr OffsetRule kUnchanged = OffsetRule::kUnchanged;

// Rules in order: the first whose model and conditions match decides. A row
// with an empty model ends the table and catches every other model.
constexpr std::array kRules = {
    ProfileRule{"CAM-A1", "ICX445", "1280x960", false, "", 3, kSet},
    ProfileRule{"CAM-A1", "ICX445", "", false, "", 2, kSet},
    ProfileRule{"CAM-A1", "", "", false, "", 1, kSet},
    ProfileRule{"CAM-A2", "IMX035", "1280x1024", true, "0.1", 5, kSet, {0, 4}},
    ProfileRule{"CAM-A2", "IMX035", "", false, "", 4, kSet},
    ProfileRule{"CAM-A2", "", "1280x1024", false, "", 6, OffsetRule::kByKind, {6, 0}, {10, 0}},
    ProfileRule{"CAM-A2", "", "", false, "", 4, kSet},
    ProfileRule{"CAM-A5", "", "1280x1024", false, "", 12, kUnchanged},
    ProfileRule{"CAM-A5", "", "1920x1080", false, "", 7, kUnchanged},
    ProfileRule{"CAM-A5", "", "1440x1080", false, "", 8, kUnchanged},
    ProfileRule{"CAM-A5", "", "2592x1944", false, "", 10, kUnchanged},
    ProfileRule{"CAM-A5", "OV4689", "2560x1440", false, "", 15, kUnchanged},
    ProfileRule{"CAM-A5", "", "2560x1440", false, "", 11, kUnchanged},
    ProfileRule{"CAM-A5", "", "2048x1536", false, "", 9, kUnchanged},
    ProfileRule{"CAM-A5", "", "800x600", false, "", 13, kUnchanged},
    ProfileRule{"CAM-A5", "", "640x480", false, "", 14, kUnchanged},
    ProfileRule{"CAM-A5", "", "", false, "", kKeep, kUnchanged},
    ProfileRule{"CAM-A3", "", "1280x1024", false, "", 17, kSet},
    ProfileRule{"CAM-A3", "", "1920x1080", false, "", 16, kSet},
    ProfileRule{"CAM-A3", "", "1280x720", false, "", 18, kSet},
    ProfileRule{"CAM-A3", "", "", false, "", kKeep, kSet},
    ProfileRule{"CAM-B1", "", "3072x2048", false, "", 19, kUnchanged},
    ProfileRule{"CAM-B1", "", "2048x2048", false, "", 20, kUnchanged},
    ProfileRule{"CAM-B1", "", "3840x2160", false, "", 23, kUnchanged},
    ProfileRule{"CAM-B1", "", "2688x1520", false, "", 26, kUnchanged},
    ProfileRule{"CAM-B1", "", "2688x1512", false, "", 27, kUnchanged},
    ProfileRule{"CAM-B1", "", "2560x1440", false, "", 28, kUnchanged},
    ProfileRule{"CAM-B1", "", "2304x1296", false, "", 29, kUnchanged},
    ProfileRule{"CAM-B1", "", "4000x3000", false, "", 24, kUnchanged},
    ProfileRule{"CAM-B1", "", "3000x3000", false, "", 25, kUnchanged},
    ProfileRule{"CAM-B1", "", "2592x1944", false, "", 10, kUnchanged},
    ProfileRule{"CAM-B1", "", "2048x1536", false, "", 9, kUnchanged},
    ProfileRule{"CAM-B1", "OV4689", "1920x1080", false, "", 30, kUnchanged},
    ProfileRule{"CAM-B1", "", "1920x1080", false, "", 7, kUnchanged},
    ProfileRule{"CAM-B1", "", "", false, "", kKeep, kUnchanged},
    ProfileRule{"CAM-D1", "", "", false, "", 31, kSet},
    ProfileRule{"", "", "", false, "", 0, kSet},
};

bool Matches(const ProfileRule& rule, const CameraIdentity& camera) {
  if (!rule.model.empty() && rule.model != camera.model) return false;
  if (!rule.sensor.empty() && rule.sensor != camera.sensor) return false;
  if (!rule.mode.empty() && (rule.mode == camera.sensorMode) == rule.modeNot) return false;
  return rule.webVersion.empty() || rule.webVersion == camera.webVersion;
}

}  // namespace

BoardSelection SelectBoardProfile(const CameraIdentity& camera, int32_t kind, int32_t currentProfile) {
  for (const ProfileRule& rule : kRules) {
    if (!Matches(rule, camera)) continue;
    BoardSelection selection;
    selection.profile = rule.profile == kKeep ? currentProfile : rule.profile;
    switch (rule.offsetRule) {
      case OffsetRule::kSet: selection.offset = rule.offset; break;
      case OffsetRule::kByKind: selection.offset = kind == 0 ? rule.maskOffset : rule.offset; break;
      case OffsetRule::kUnchanged: break;
    }
    return selection;
  }
  // Unreachable: the table's last row matches every camera.
  return {0, Point{}};
}

int32_t DefaultPtzMode(const std::string& model) {
  if (model == "CAM-A4") return 1;
  if (model == "CAM-D1") return 2;
  return 0;
}

}  // namespace velo
