// The motion graph window, headless, reading scripted motion streams from
// lighttpd behind Digest: its pixels (saved as a screenshot beside the test's
// files) show the level line and the threshold while detection is on, and
// the "not active" text or the page's message lines while it is off.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/motion_state_dlg.h"
#include "platform/clock.h"
#include "platform/ui/image.h"
#include "platform/ui/desktop.h"
#include "tests/support/events_cgi.h"
#include "tests/support/process.h"

namespace velo {
namespace {

using platform::ui::Colour;
using platform::ui::Surface;

class MotionGraphTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::ui::InitDesktop(platform::ui::Backend::kHeadless);
    cgi_ = std::make_unique<test::EventsCgiServer>();
  }
  static void TearDownTestSuite() { cgi_.reset(); }
  void SetUp() override {
    if (!cgi_->Ready()) GTEST_SKIP() << "lighttpd with the CGI could not be started";
    dlg_ = std::make_unique<CMotionStateDlg>([] {
      ConnectionSettings settings;
      settings.httpPort = cgi_->Port();
      settings.user = test::EventsCgiServer::kUser;
      settings.password = test::EventsCgiServer::kPassword;
      return settings;
    });
    ASSERT_TRUE(dlg_->Create(nullptr, {0, 0, CMotionStateDlg::kSize.width, CMotionStateDlg::kSize.height}, "", true));
  }
  void TearDown() override { dlg_.reset(); }

  // Pumps the UI until `done` or the time is up.
  static bool PumpUntil(const std::function<bool()>& done, uint32_t ms) {
    const uint32_t start = platform::TickCount();
    while (!done()) {
      if (platform::TickExpired(platform::TickCount(), start, ms)) return false;
      platform::ui::PumpFor(20);
    }
    return true;
  }
  Surface Screenshot(const std::string& name) {
    platform::ui::PumpFor(150);
    Surface shot = dlg_->Capture();
    platform::SaveImage(dir_.path() / (name + ".png"), shot);
    return shot;
  }
  // Pixels of `colour` in a region.
  static int Count(const Surface& s, Colour colour, int x0, int x1, int y0, int y1) {
    return CountIf(s, x0, x1, y0, y1, [&](Colour c) { return c == colour; });
  }
  // Text pixels (anti-aliased: anything dark).
  static int Dark(const Surface& s, int x0, int x1, int y0, int y1) {
    return CountIf(s, x0, x1, y0, y1,
                   [](Colour c) { return (c & 0xFF) < 128 && ((c >> 8) & 0xFF) < 128 && ((c >> 16) & 0xFF) < 128; });
  }
  static int CountIf(const Surface& s, int x0, int x1, int y0, int y1, const std::function<bool(Colour)>& match) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += match(s.Pixel(x, y)) ? 1 : 0;
    }
    return n;
  }

  static inline std::unique_ptr<test::EventsCgiServer> cgi_;
  test::TempDir dir_{"velo-motion-graph"};
  std::unique_ptr<CMotionStateDlg> dlg_;
};

TEST_F(MotionGraphTest, LevelLineAndThresholdWhileDetectionIsOn) {
  cgi_->Script("graph", {"Enabled=1;Sensitivity=75;Level=100;", "Enabled=1;Sensitivity=75;Level=100;",
                         "Enabled=1;Sensitivity=75;Level=0;", "hold 20"});
  EXPECT_EQ(dlg_->Title(), "Motion");
  dlg_->StartStream(ParseEventStreamAddress("127.0.0.1/digest/events.cgi?graph"));
  ASSERT_TRUE(PumpUntil([&] { return dlg_->History().Enabled() && dlg_->History().Levels()[97] == 100; }, 8000));
  const Surface shot = Screenshot("graph");
  // The threshold at 140 x 75 / 100 = 105, all across; the two levels of
  // 100 at the top near the right edge (the newest levels, 319 / 99 pixels
  // apart); the zeros along the bottom on the left.
  EXPECT_GT(Count(shot, CMotionStateDlg::kThresholdColour, 0, 320, 104, 107), 300);
  EXPECT_GT(Count(shot, CMotionStateDlg::kLevelColour, 280, 320, 0, 3), 4);
  EXPECT_GT(Count(shot, CMotionStateDlg::kLevelColour, 0, 300, 137, 140), 200);
  EXPECT_EQ(Count(shot, CMotionStateDlg::kLevelColour, 0, 300, 20, 100), 0);
}

TEST_F(MotionGraphTest, NotActiveTextOrThePagesLinesWhileDetectionIsOff) {
  cgi_->Script("graph_off", {"Enabled=0;Sensitivity=75;Level=50;", "hold 20"});
  dlg_->StartStream(ParseEventStreamAddress("http://127.0.0.1/digest/events.cgi?graph_off"));
  platform::ui::PumpFor(1000);
  ASSERT_FALSE(dlg_->History().Enabled());
  // "Motion Detection Is Not Active" from (2, 70): black glyphs on that row.
  const Surface idle = Screenshot("not_active");
  EXPECT_GT(Dark(idle, 2, 220, 70, 86), 100);
  EXPECT_EQ(Dark(idle, 0, 320, 0, 60), 0);
  EXPECT_EQ(Count(idle, CMotionStateDlg::kThresholdColour, 0, 320, 0, 140), 0);
  // Two lines: around the middle, 20 pixels apart (60 and 80).
  dlg_->SetMessage("Motion detection\nis switched off");
  const Surface lines = Screenshot("message");
  EXPECT_GT(Dark(lines, 2, 200, 60, 76), 50);
  EXPECT_GT(Dark(lines, 2, 200, 80, 96), 50);
  EXPECT_EQ(Dark(lines, 0, 320, 0, 56), 0);
}

}  // namespace
}  // namespace velo
