// The video window's motion graph window: made hidden on first use, shown
// and hidden on request, and placed right under the video for the one brand
// that wants it there; it and the other small windows shown beside the
// picture stay over the full-screen window.

#include <gtest/gtest.h>

#include "dialogs/dlg_info.h"
#include "dialogs/motion_state_dlg.h"
#include "dialogs/setting_dlg.h"
#include "platform/ui/desktop.h"
#include "session/camera_link.h"
#include "view/img_dlg.h"

namespace velo {
namespace {

TEST(MotionWindowTest, PlacedAtTheVideoOrBelowItForTheBrand) {
  platform::ui::InitDesktop(platform::ui::Backend::kHeadless);
  struct Case {
    const char* brand;
    platform::ui::Point topLeft;
  };
  // The video window at (100, 50), 320 x 240.
  for (const Case& c : {Case{"", {100, 50}}, Case{"ORVEX", {100, 50 + 240 + 35}}, Case{"orvex", {100, 50}}}) {
    SCOPED_TRACE(c.brand);
    IPCameraLink link;
    CImgDlg video(&link);
    ASSERT_TRUE(video.Create(nullptr, {100, 50, 420, 290}, "video", true));
    link.EditActive([&](ConnectionSettings& s) { s.brand = c.brand; });
    video.ShowMotionState(false);  // nothing to hide yet: nothing is made
    video.ShowMotionState(true);
    CMotionStateDlg& graph = video.MotionWindow();
    EXPECT_TRUE(graph.IsVisible());
    EXPECT_EQ(graph.Orvex(), std::string(c.brand) == "ORVEX");
    EXPECT_EQ(graph.WindowRect().left, c.topLeft.x);
    EXPECT_EQ(graph.WindowRect().top, c.topLeft.y);
    EXPECT_EQ(graph.WindowRect().Width(), CMotionStateDlg::kSize.width);
    EXPECT_EQ(graph.Title(), "Motion");
    video.ShowMotionState(false);
    EXPECT_FALSE(graph.IsVisible());
  }
}

// The brand has one owner, the link's page settings: a window made before
// the page names it reads the new brand at once, with no copy to update,
// and takes its place for it when the window is told the brand changed.
TEST(MotionWindowTest, ABrandNamedAfterTheWindowIsOpenHoldsAtOnce) {
  platform::ui::InitDesktop(platform::ui::Backend::kHeadless);
  IPCameraLink link;
  CImgDlg video(&link);
  ASSERT_TRUE(video.Create(nullptr, {100, 50, 420, 290}, "video", true));
  video.ShowMotionState(true);
  CMotionStateDlg& graph = video.MotionWindow();
  ASSERT_FALSE(graph.Orvex());
  ASSERT_EQ(graph.WindowRect().top, 50);

  link.EditActive([](ConnectionSettings& s) { s.brand = "ORVEX"; });
  EXPECT_TRUE(graph.Orvex());
  video.RefreshMotionBrand();
  EXPECT_EQ(graph.WindowRect().left, 100);
  EXPECT_EQ(graph.WindowRect().top, 50 + 240 + 35);
  link.EditActive([](ConnectionSettings& s) { s.brand = "TARLO_TW"; });
  EXPECT_FALSE(graph.Orvex());
  video.RefreshMotionBrand();
  EXPECT_EQ(graph.WindowRect().top, 50 + 240 + 35) << "another brand leaves it where it is";
  video.ShowMotionState(false);
}

TEST(MotionWindowTest, ShownSmallWindowsStayOverTheFullScreenWindow) {
  platform::ui::InitDesktop(platform::ui::Backend::kHeadless);
  IPCameraLink link;
  CImgDlg video(&link);
  ASSERT_TRUE(video.Create(nullptr, {100, 50, 420, 290}, "video", true));
  video.ShowMotionState(true);
  video.ShowSettings();
  video.ShowStreamInfo();
  video.StreamInfoWindow()->Show(false);  // made, but not shown
  video.SettingsWindow()->Move({900, 500, 1100, 600});  // clear of the graph
  const auto centre = [](const platform::ui::Window& w) {
    const platform::ui::Rect r = w.WindowRect();
    return platform::ui::Point{r.left + r.Width() / 2, r.top + r.Height() / 2};
  };
  CMotionStateDlg& graph = video.MotionWindow();
  video.SetFullScreen(true);
  EXPECT_EQ(platform::ui::TopLevelAt(centre(graph)), &graph);
  EXPECT_EQ(platform::ui::TopLevelAt(centre(*video.SettingsWindow())), video.SettingsWindow());
  EXPECT_FALSE(video.StreamInfoWindow()->IsTopmost()) << "a hidden one is left alone";
  video.SetFullScreen(false);
  EXPECT_FALSE(video.SettingsWindow()->IsTopmost()) << "back in the ordinary order";
  EXPECT_TRUE(graph.IsTopmost()) << "the motion graph stays over the others";
  video.ShowMotionState(false);
}

}  // namespace
}  // namespace velo
