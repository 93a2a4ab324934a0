// The video window's motion graph window: made hidden on first use, shown
// and hidden on request, and placed right under the video for the one brand
// that wants it there.

#include <gtest/gtest.h>

#include "dialogs/motion_state_dlg.h"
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
    video.Blocks().SetCameraField(BlockLayer::CameraField::kBrand, c.brand);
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

}  // namespace
}  // namespace velo
