// The volume window: what the bar sets, and that it goes away when the user
// turns to another window (it loses the activation) as it does on Escape.

#include "dialogs/volume_setting_dialog.h"

#include <gtest/gtest.h>

#include "platform/ui/desktop.h"

namespace velo {
namespace {

using platform::ui::MouseAction;
using platform::ui::Point;

TEST(VolumeSettingDialogTest, HidesWhenItLosesTheActivationAndOnEscape) {
  platform::ui::InitDesktop(platform::ui::Backend::kHeadless);
  LiveSwitches live;
  VolumeSettingDialog dialog(&live);
  dialog.ShowFor(VolumeSettingDialog::Mode::kSpeaker, {200, 100});
  ASSERT_TRUE(dialog.IsVisible());
  EXPECT_EQ(dialog.WindowRect().left, 200);
  // A click at the bar's very top: the loudest.
  const platform::ui::Rect bar = dialog.Bar().WindowRect();
  const Point top{(bar.left + bar.right) / 2, bar.top};
  platform::ui::InjectMouse(dialog, MouseAction::kDown, top, platform::ui::kMkLButton);
  platform::ui::InjectMouse(dialog, MouseAction::kUp, top, 0);
  EXPECT_EQ(live.SpeakerVolume(), 100);
  EXPECT_TRUE(dialog.ValueChanged());

  platform::ui::InjectActivationLost(dialog);
  EXPECT_FALSE(dialog.IsVisible());
  EXPECT_FALSE(dialog.ValueChanged());
  EXPECT_EQ(live.SpeakerVolume(), 100) << "what was set stays";

  // Shown again (for the microphone), Escape hides it too.
  dialog.ShowFor(VolumeSettingDialog::Mode::kMicrophone, {300, 100});
  EXPECT_TRUE(dialog.IsVisible());
  EXPECT_EQ(dialog.Bar().Value(), 50);
  platform::ui::InjectKey(dialog, VolumeSettingDialog::kEscape);
  EXPECT_FALSE(dialog.IsVisible());
}

}  // namespace
}  // namespace velo
