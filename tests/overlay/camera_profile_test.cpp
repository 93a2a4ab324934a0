// The board profile and offset chosen from the camera's identity, and the
// default PTZ mode of a model.

#include "overlay/camera_profile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velo {
namespace {

using platform::ui::Point;

constexpr int32_t kCurrent = 21;  // never chosen by a rule: "kept" shows as 21
// An expected offset of nullopt means the selection gives no offset and leaves the current one
// alone.
const std::optional<Point> kUnchanged = std::nullopt;

// One row of the table: the camera's model, sensor, mode and web version with a board kind, and
// the profile and offset expected back.
struct ProfileCase {
  const char* model;
  const char* sensor;
  const char* mode;
  const char* web;
  int32_t kind;
  int32_t profile;
  std::optional<Point> offset;
};

// The rows show that web version and board kind can matter too: CAM-A2 with IMX035 at 1920x1080
// gets profile 5 and offset 0, 4 with web 0.1 and kind 1 but profile 4 with web 0.2, and OV2715
// gets offset 10, 0 only for kind 0. An unmatched model gives profile 0 at offset 0, 0.
const ProfileCase kCases[] = {
    // model, sensor, mode, web version, board kind -> profile, offset
    {"CAM-A1", "ICX445", "1280x960", "", 0, 3, Point{0, 0}},
    {"CAM-A1", "ICX445", "1920x1080", "", 0, 2, Point{0, 0}},
    {"CAM-A1", "IMX035", "1280x960", "", 0, 1, Point{0, 0}},
    {"CAM-A2", "IMX035", "1920x1080", "0.1", 1, 5, Point{0, 4}},
    // The mode 1280x1024 takes the IMX035 row below the web-version one.
    {"CAM-A2", "IMX035", "1280x1024", "0.1", 0, 4, Point{0, 0}},
    {"CAM-A2", "IMX035", "1920x1080", "0.2", 0, 4, Point{0, 0}},
    {"CAM-A2", "OV2715", "1280x1024", "", 0, 6, Point{10, 0}},
    {"CAM-A2", "OV2715", "1280x1024", "", 1, 6, Point{6, 0}},
    {"CAM-A2", "OV2715", "1280x1024", "", 2, 6, Point{6, 0}},
    {"CAM-A2", "OV2715", "1280x1024", "", 3, 6, Point{6, 0}},
    {"CAM-A2", "OV2715", "1920x1080", "0.1", 0, 4, Point{0, 0}},
    {"CAM-A5", "", "1280x1024", "", 0, 12, kUnchanged},
    {"CAM-A5", "", "1920x1080", "", 0, 7, kUnchanged},
    {"CAM-A5", "", "1440x1080", "", 0, 8, kUnchanged},
    {"CAM-A5", "", "2592x1944", "", 0, 10, kUnchanged},
    {"CAM-A5", "OV4689", "2560x1440", "", 0, 15, kUnchanged},
    {"CAM-A5", "IMX123", "2560x1440", "", 0, 11, kUnchanged},
    {"CAM-A5", "", "2048x1536", "", 0, 9, kUnchanged},
    {"CAM-A5", "", "800x600", "", 0, 13, kUnchanged},
    {"CAM-A5", "", "640x480", "", 0, 14, kUnchanged},
    {"CAM-A5", "OV4689", "1024x768", "", 0, kCurrent, kUnchanged},
    {"CAM-A3", "", "1280x1024", "", 0, 17, Point{0, 0}},
    {"CAM-A3", "", "1920x1080", "", 0, 16, Point{0, 0}},
    {"CAM-A3", "", "1280x720", "", 0, 18, Point{0, 0}},
    {"CAM-A3", "", "640x480", "", 0, kCurrent, Point{0, 0}},
    {"CAM-B1", "", "3072x2048", "", 0, 19, kUnchanged},
    {"CAM-B1", "", "2048x2048", "", 0, 20, kUnchanged},
    {"CAM-B1", "", "3840x2160", "", 0, 23, kUnchanged},
    {"CAM-B1", "", "2688x1520", "", 0, 26, kUnchanged},
    {"CAM-B1", "", "2688x1512", "", 0, 27, kUnchanged},
    {"CAM-B1", "", "2560x1440", "", 0, 28, kUnchanged},
    {"CAM-B1", "", "2304x1296", "", 0, 29, kUnchanged},
    {"CAM-B1", "", "4000x3000", "", 0, 24, kUnchanged},
    {"CAM-B1", "", "3000x3000", "", 0, 25, kUnchanged},
    {"CAM-B1", "", "2592x1944", "", 0, 10, kUnchanged},
    {"CAM-B1", "", "2048x1536", "", 0, 9, kUnchanged},
    {"CAM-B1", "OV4689", "1920x1080", "", 0, 30, kUnchanged},
    {"CAM-B1", "IMX291", "1920x1080", "", 0, 7, kUnchanged},
    {"CAM-B1", "", "1280x720", "", 0, kCurrent, kUnchanged},
    {"CAM-D1", "any", "1920x1080", "", 2, 31, Point{0, 0}},
    // Whole strings, compared exactly: no prefix, no case folding.
    {"cam-a1", "ICX445", "1280x960", "", 0, 0, Point{0, 0}},
    {"CAM-B1 ", "", "3072x2048", "", 0, 0, Point{0, 0}},
    {"CAM-A5", "", "1920X1080", "", 0, kCurrent, kUnchanged},
    {"", "ICX445", "1280x960", "", 0, 0, Point{0, 0}},
    {"CAM-A4", "", "", "", 0, 0, Point{0, 0}},
};

TEST(CameraProfileTest, EveryRowOfTheTable) {
  for (const ProfileCase& c : kCases) {
    SCOPED_TRACE(std::string(c.model) + " / " + c.sensor + " / " + c.mode + " / " + c.web + " kind " +
                 std::to_string(c.kind));
    // The current profile passed in is kCurrent, so a row expecting 21 checks that no rule fired.
    const BoardSelection s = SelectBoardProfile({c.model, c.sensor, c.mode, c.web}, c.kind, kCurrent);
    EXPECT_EQ(s.profile, c.profile);
    // has_value is asserted first so the dereference below runs only when both sides hold an
    // offset.
    ASSERT_EQ(s.offset.has_value(), c.offset.has_value());
    if (c.offset) {
      EXPECT_EQ(*s.offset, *c.offset);
    }
  }
}

// Three different current profiles come back unchanged for modes no rule covers, so a kept profile
// is not a fixed fallback number.
TEST(CameraProfileTest, AKeptProfileIsWhicheverIsInForce) {
  for (const int32_t current : {0, 7, 31}) {
    EXPECT_EQ(SelectBoardProfile({"CAM-A5", "", "123x45", ""}, 0, current).profile, current);
    EXPECT_EQ(SelectBoardProfile({"CAM-B1", "", "", ""}, 1, current).profile, current);
  }
}

// Only the exact model strings CAM-A4 and CAM-D1 get a non-zero mode; the lower-case and empty
// names fall to 0.
TEST(CameraProfileTest, DefaultPtzMode) {
  EXPECT_EQ(DefaultPtzMode("CAM-A4"), 1);
  EXPECT_EQ(DefaultPtzMode("CAM-D1"), 2);
  EXPECT_EQ(DefaultPtzMode("CAM-A1"), 0);
  EXPECT_EQ(DefaultPtzMode("cam-a4"), 0);
  EXPECT_EQ(DefaultPtzMode(""), 0);
}

}  // namespace
}  // namespace velo
