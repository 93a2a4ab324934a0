// The video window's one context menu over every PTZ mode kind, fisheye
// layout kind, "EN_MENU_FULLSCREEN" and window: the fisheye views' menu in
// the video window and PTZ steering's in full screen when both have one,
// each with the window's item of the moment whatever the page's switch
// says; the window's item alone only where neither has a menu and the page
// enabled it.

#include "view/window_menu_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/fisheye_handler.h"
#include "view/input_router.h"
#include "view/ptz_handler.h"
#include "view/view_state_store.h"

namespace velo {
namespace {

std::string Text(const std::vector<platform::ui::MenuItem>& items) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += ' ';
    text += item.separator ? std::string("-") : std::to_string(item.id) + (item.checked ? "*" : "");
  }
  return text;
}

TEST(WindowMenuTest, OneMenuByPtzModeFisheyeLayoutSwitchAndWindow) {
  // The window's items, the fisheye views' quality choices (PTZ layouts and
  // the turned circle) and PTZ steering's own choices (with EN_PT and
  // EN_CENTER on: the joystick is on).
  const std::string full = "32776";
  const std::string normal = "32772";
  const std::string ptzQuality = "32791 32790* 32789 - 32792 32793 32794* - ";
  const std::string circleQuality = "32792 32793 32794* - ";
  const std::string centreMode = " 32785";  // PTZ (menu 209)
  const std::string panTilt = " 32769*";    // FISH_PTZ, like RS485 and EPTZ (menu 207)
  struct Case {
    const char* ptzMode;
    const char* fisheyeMode;
    bool menuEnabled;
    bool fullScreen;
    std::string menu;
  };
  const Case cases[] = {
      {"NONE", "NONE", false, false, ""},
      {"NONE", "NONE", false, true, ""},
      {"NONE", "NONE", true, false, full},
      {"NONE", "NONE", true, true, normal},
      {"NONE", "PTZ", false, false, ptzQuality + full},
      {"NONE", "PTZ", false, true, ptzQuality + normal},
      {"NONE", "PTZ", true, false, ptzQuality + full},
      {"NONE", "PTZ", true, true, ptzQuality + normal},
      {"NONE", "360", false, false, circleQuality + full},
      {"NONE", "360", false, true, circleQuality + normal},
      {"NONE", "360", true, false, circleQuality + full},
      {"NONE", "360", true, true, circleQuality + normal},
      {"PTZ", "NONE", false, false, full + centreMode},
      {"PTZ", "NONE", false, true, normal + centreMode},
      {"PTZ", "NONE", true, false, full + centreMode},
      {"PTZ", "NONE", true, true, normal + centreMode},
      {"PTZ", "PTZ", false, false, ptzQuality + full},
      {"PTZ", "PTZ", false, true, normal + centreMode},
      {"PTZ", "PTZ", true, false, ptzQuality + full},
      {"PTZ", "PTZ", true, true, normal + centreMode},
      {"PTZ", "360", false, false, circleQuality + full},
      {"PTZ", "360", false, true, normal + centreMode},
      {"PTZ", "360", true, false, circleQuality + full},
      {"PTZ", "360", true, true, normal + centreMode},
      {"FISH_PTZ", "NONE", false, false, full + panTilt},
      {"FISH_PTZ", "NONE", false, true, normal + panTilt},
      {"FISH_PTZ", "NONE", true, false, full + panTilt},
      {"FISH_PTZ", "NONE", true, true, normal + panTilt},
      {"FISH_PTZ", "PTZ", false, false, ptzQuality + full},
      {"FISH_PTZ", "PTZ", false, true, normal + panTilt},
      {"FISH_PTZ", "PTZ", true, false, ptzQuality + full},
      {"FISH_PTZ", "PTZ", true, true, normal + panTilt},
      {"FISH_PTZ", "360", false, false, circleQuality + full},
      {"FISH_PTZ", "360", false, true, normal + panTilt},
      {"FISH_PTZ", "360", true, false, circleQuality + full},
      {"FISH_PTZ", "360", true, true, normal + panTilt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "PTZ_MODE " << c.ptzMode << ", FISHEYE_MODE " << c.fisheyeMode
                                    << ", EN_MENU_FULLSCREEN " << c.menuEnabled << ", full screen " << c.fullScreen);
    ViewStateStore store;
    FisheyeHandler fisheye(&store, nullptr, nullptr);
    PtzHandler ptz(&store, nullptr, nullptr, nullptr);
    bool fullScreenAsked = !c.fullScreen;
    WindowMenuHandler menu(&store, [&](bool on) { fullScreenAsked = on; }, &fisheye, &ptz);
    InputRouter router;
    router.Add(&fisheye);
    router.Add(&ptz);
    router.Add(&menu);

    ptz.SetModeName(c.ptzMode);
    ptz.UpdateMode("");
    ptz.SetPanTiltAllowed(1);
    ptz.SetCentreAllowed(1);
    const std::string layout = c.fisheyeMode;
    if (layout != "NONE") {
      fisheye.Edit([&](FisheyeSettings& s) { return s.SetMode(layout); });
      // A picture dewarped in the layout (its full-screen twin in full screen).
      ViewGeometry geometry;
      geometry.picture = {0, 0, 100, 100};
      geometry.sourceWidth = geometry.sourceHeight = 100;
      geometry.viewWidth = geometry.viewHeight = 100;
      geometry.fisheyeLayout = (layout == "PTZ" ? 1 : 5) + (c.fullScreen ? 1 : 0);
      store.PublishGeometry(geometry);
    }
    store.Edit([&](ViewState& s) {
      s.menuEnabled = c.menuEnabled;
      s.fullScreen = c.fullScreen;
    });

    const std::vector<platform::ui::MenuItem> items = router.MenuItems();
    EXPECT_EQ(Text(items), c.menu);
    // The window's item does what it says.
    if (!items.empty() && !items.back().separator) {
      const uint32_t windowItem = c.fullScreen ? WindowMenuHandler::kCommandNormalView
                                               : WindowMenuHandler::kCommandFullscreen;
      EXPECT_TRUE(router.Command(windowItem));
      EXPECT_EQ(fullScreenAsked, !c.fullScreen);
    }
  }
}

}  // namespace
}  // namespace velo
