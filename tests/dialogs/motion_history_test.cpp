/*
 * Tests MotionHistory, a ring of 100 levels filled oldest first by Apply(enabled, sensitivity,
 * levels), and the free functions that turn it into drawing geometry: the bar's frame and fill,
 * the graph's points and threshold line, and a message split into lines. Every test calls Reset on
 * a fresh history before its first Apply. The alarm, the bar colour and the threshold line all use
 * one rule: a level counts only when it is above 100 minus the sensitivity.
 */
#include "dialogs/motion_history.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/surface.h"
#include "dialogs/motion_state_bar_dlg.h"

namespace velo {
namespace {

using platform::ui::Rect;

TEST(MotionHistoryTest, LevelsFillTheRingOldestFirst) {
  MotionHistory history;
  history.Reset();
  const std::vector<int32_t> levels = {10, 20, 130, -5};
  history.Apply(true, 70, levels);
  const auto all = history.Levels();
  // The four levels land in the last four slots, clamped to 0..100: 130 is stored as 100 and -5 as
  // 0.
  EXPECT_EQ(std::vector<int32_t>(all.end() - 4, all.end()), (std::vector<int32_t>{10, 20, 100, 0}));
  // Slots not yet written read 0 after Reset.
  EXPECT_EQ(all[0], 0);
  // Newest is the last level applied, after clamping, so -5 reads as 0.
  EXPECT_EQ(history.Newest(), 0);
  EXPECT_EQ(history.Sensitivity(), 70);
  // 120 more wrap the ring: the oldest kept is the 21st of them.
  std::vector<int32_t> more(120);
  // The values i % 100 stay within 0..99, so none of them is clamped.
  for (int i = 0; i < 120; ++i) more[static_cast<size_t>(i)] = i % 100;
  history.Apply(true, 70, more);
  // The ring now holds 4 + 120 = 124 levels in 100 slots, so the 24 oldest are dropped: the first
  // four and more[0..19]. Slot 0 holds more[20] = 20, and the newest is more[119] = 119 % 100 =
  // 19.
  EXPECT_EQ(history.Levels()[0], 20);
  EXPECT_EQ(history.Newest(), 19);
}

TEST(MotionHistoryTest, OffThenOnStartsFromAnEmptyHistory) {
  MotionHistory history;
  history.Reset();
  const std::vector<int32_t> levels = {50, 60};
  history.Apply(true, 80, levels);
  // An off reading carries no levels and a sensitivity of 0.
  history.Apply(false, 0, {});
  EXPECT_FALSE(history.Enabled());
  EXPECT_EQ(history.Sensitivity(), 80) << "an off reading keeps the sensitivity";
  const std::vector<int32_t> one = {5};
  // The earlier 50 and 60 are gone: enabling again starts from a ring of zeros.
  history.Apply(true, 80, one);
  const auto all = history.Levels();
  EXPECT_EQ(all[MotionHistory::kLength - 1], 5);
  for (int i = 0; i < MotionHistory::kLength - 1; ++i) EXPECT_EQ(all[static_cast<size_t>(i)], 0) << i;
}

TEST(MotionHistoryTest, AlarmAboveTheThreshold) {
  struct Case {
    int32_t level;
    int32_t sensitivity;
    bool alarm;
  };
  // The threshold is 100 minus the sensitivity. At 80, 21 alarms and 20 does not. At 100, 1 alarms
  // but 0 does not, and at 0 not even 100 does, because the level must be strictly above the
  // threshold.
  for (const Case& c : {Case{21, 80, true}, Case{20, 80, false}, Case{0, 100, false}, Case{100, 0, false},
                        Case{1, 100, true}}) {
    MotionHistory history;
    history.Reset();
    const std::vector<int32_t> levels = {c.level};
    history.Apply(true, c.sensitivity, levels);
    EXPECT_EQ(history.Alarm(), c.alarm) << c.level << " at sensitivity " << c.sensitivity;
  }
}

TEST(MotionHistoryTest, BarFrameInClientAreasOfEverySize) {
  struct Case {
    Rect client;
    Rect frame;
  };
  const Case cases[] = {
      {{0, 0, 50, 300}, {5, 225, 45, 295}},  // docked: 5 in from the bottom-left corner
      {{0, 0, 50, 60}, {5, 0, 45, 60}},      // 60 high: the whole height from the very bottom
      {{0, 0, 44, 300}, {0, 225, 44, 295}},  // narrow: the whole width
      {{0, 0, 45, 75}, {5, 0, 45, 70}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BarFrame(c.client), c.frame) << c.client.right << "x" << c.client.bottom;
  }
  // The fill rises level * height / 100 from the frame's bottom: 295 - 50 * 70 / 100 = 260. At
  // level 0 it is an empty rectangle at 295.
  EXPECT_EQ(BarFill({5, 225, 45, 295}, 50), (Rect{5, 260, 45, 295}));
  EXPECT_EQ(BarFill({5, 225, 45, 295}, 0), (Rect{5, 295, 45, 295}));
}

TEST(MotionHistoryTest, BarColourFollowsTheThreshold) {
  struct Case {
    int32_t level;
    platform::ui::Colour colour;
  };
  // With sensitivity 80 the threshold is 20, so 21 draws in the alarm colour and 20 in the quiet
  // one, as in AlarmAboveTheThreshold.
  for (const Case& c : {Case{21, CMotionStateBarDlg::kAlarmColour}, Case{20, CMotionStateBarDlg::kQuietColour}}) {
    MotionHistory history;
    history.Reset();
    const std::vector<int32_t> levels = {c.level};
    history.Apply(true, 80, levels);
    platform::ui::Surface surface(50, 300);
    CMotionStateBarDlg::Draw(surface, history, platform::ui::Rgb(255, 255, 255));
    // Inside the fill, between grid lines: the frame is 225..295, the fill
    // from 295 - level * 70 / 100 down.
    EXPECT_EQ(surface.Pixel(25, 292), c.colour) << c.level;
    EXPECT_EQ(surface.Pixel(25, 240), platform::ui::Rgb(255, 255, 255)) << "above the fill";
    EXPECT_EQ(surface.Pixel(2, 100), platform::ui::Rgb(255, 255, 255)) << "background";
  }
}

TEST(MotionHistoryTest, GraphPointsAndThreshold) {
  MotionHistory history;
  history.Reset();
  const std::vector<int32_t> levels = {100, 50};
  history.Apply(true, 80, levels);
  const Rect client{0, 0, 320, 140};
  const auto points = GraphPoints(history, client);
  // There is one point per ring slot; x runs from 0 to 319 as i * 319 / 99, so the last point
  // stays inside a window 320 wide.
  ASSERT_EQ(points.size(), 100u);
  EXPECT_EQ(points[0].x, 0);
  // A level maps to y = 140 - level * 140 / 100: the zeros are at 140, the 100 in slot 98 at 0,
  // and the newest 50 at 70.
  EXPECT_EQ(points[0].y, 140);
  EXPECT_EQ(points[98].x, 98 * 319 / 99);
  EXPECT_EQ(points[98].y, 0);
  EXPECT_EQ(points[99].x, 319) << "the newest level at the right edge, inside the window";
  EXPECT_EQ(points[99].y, 70);
  // The threshold line is at level 100 - 80 = 20, so y = 140 - 20 * 140 / 100 = 112.
  EXPECT_EQ(GraphThresholdY(80, client), 112);
}

TEST(MotionHistoryTest, MessageLines) {
  EXPECT_EQ(MessageLines("one\ntwo"), (std::vector<std::string>{"one", "two"}));
  // A trailing newline gives a trailing empty line, while an empty message gives no lines at all.
  EXPECT_EQ(MessageLines("one\n"), (std::vector<std::string>{"one", ""}));
  EXPECT_TRUE(MessageLines("").empty());
}

}  // namespace
}  // namespace velo
