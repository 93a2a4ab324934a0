// The render pipeline's window seam, headless and without a camera: the
// window attached last is the one drawn into, detaching returns to the one
// before, and a request to empty the picture area is served once, inside the
// border, even while no session runs.

#include <gtest/gtest.h>

#include "platform/ui/desktop.h"
#include "session/camera_link.h"
#include "view/render_pipeline.h"
#include "view/view_state_store.h"

namespace velo {
namespace {

using platform::ui::Rgb;
using platform::ui::Window;

constexpr platform::ui::Colour kWhite = Rgb(255, 255, 255);

class PipelineWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::ui::InitDesktop(platform::ui::Backend::kHeadless));
    ASSERT_TRUE(video_.Create(nullptr, {0, 0, 100, 80}, "video"));
    ASSERT_TRUE(fullScreen_.Create(nullptr, {200, 0, 360, 120}, "full screen"));
    for (Window* w : {&video_, &fullScreen_}) Paint(*w, kWhite);
  }
  static void Paint(Window& window, platform::ui::Colour colour) {
    window.PaintDirect([&](platform::ui::Surface& s) { s.FillRect(s.Bounds(), colour); });
  }
  static platform::ui::Colour At(Window& window, int x, int y) { return window.Capture().Pixel(x, y); }
  // One tick that has to empty the picture area.
  void ClearTick() {
    store_.Edit([](ViewState& s) { ++s.clearRequests; });
    pipeline_.Tick(0);
  }

  IPCameraLink link_;
  ViewStateStore store_;
  RenderPipeline pipeline_{&link_, &store_};
  Window video_;
  Window fullScreen_;
};

TEST_F(PipelineWindowTest, DrawsIntoTheWindowAttachedLastAndReturnsOnDetach) {
  pipeline_.Tick(0);  // nothing attached: nothing drawn, nothing breaks
  pipeline_.Attach(&video_, video_.ClientRect(), 2);
  ClearTick();
  EXPECT_EQ(At(video_, 50, 40), RenderPipeline::kBackColour);
  EXPECT_EQ(At(video_, 1, 1), kWhite) << "the border is not the picture area";
  EXPECT_EQ(At(video_, 2, 2), RenderPipeline::kBackColour);

  // A served request is not served again.
  Paint(video_, kWhite);
  pipeline_.Tick(0);
  EXPECT_EQ(At(video_, 50, 40), kWhite);

  pipeline_.Attach(&fullScreen_, fullScreen_.ClientRect(), 0);
  ClearTick();
  EXPECT_EQ(At(fullScreen_, 0, 0), RenderPipeline::kBackColour) << "no border in this one";
  EXPECT_EQ(At(video_, 50, 40), kWhite) << "only the window attached last is drawn into";

  pipeline_.Detach(&fullScreen_);
  Paint(fullScreen_, kWhite);
  ClearTick();
  EXPECT_EQ(At(video_, 50, 40), RenderPipeline::kBackColour);
  EXPECT_EQ(At(fullScreen_, 0, 0), kWhite);
  EXPECT_FALSE(store_.PictureShown()) << "no session: no picture";
}

}  // namespace
}  // namespace velo
