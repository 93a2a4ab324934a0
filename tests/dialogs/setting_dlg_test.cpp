// The client settings' delay list: the entry shown for a stored delay, and
// the delay a closing applies.

#include <gtest/gtest.h>

#include "dialogs/setting_dlg.h"

namespace velo {
namespace {

TEST(SettingDlgTest, EntryForTheStoredDelay) {
  const std::pair<int32_t, int> cases[] = {{0, 0}, {100, 1}, {250, 2}, {1000, 10}, {1099, 10}, {1500, 0}, {-100, 0}};
  for (const auto& [delay, entry] : cases) EXPECT_EQ(CSettingDlg::SelectionForDelay(delay), entry) << delay;
}

TEST(SettingDlgTest, DelayAppliedOnClosing) {
  struct Case {
    int selection;
    int32_t stored;
    std::optional<int32_t> applied;
  };
  const Case cases[] = {
      {3, 0, 300},
      {3, 300, std::nullopt},  // unchanged: no restart
      {0, 1500, 0},            // a delay off the list is replaced by the entry shown
      {10, 0, 1000},
      {11, 0, std::nullopt},
      {-1, 0, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(CSettingDlg::DelayToApply(c.selection, c.stored), c.applied) << c.selection;
}

}  // namespace
}  // namespace velo
