/*
 * Shows a vertical SliderBar on a white back and passes each user move of it, turned upside down,
 * to the speaker volume or microphone level that ShowFor chose. ShowFor creates the window on
 * first use and otherwise moves and reshows it. Escape and loss of activation hide it and clear
 * the changed flag.
 */
#include "dialogs/volume_setting_dialog.h"

namespace velo {

using platform::ui::Point;
using platform::ui::Rect;

// The bar's callback runs only when a drag changes its value, so SetValue in ShowFor does not
// write back into the switches.
VolumeSettingDialog::VolumeSettingDialog(LiveSwitches* live)
    : live_(live), bar_(std::make_unique<SliderBar>(kRange, true, [this](int32_t position) { Write(position); })) {}

VolumeSettingDialog::~VolumeSettingDialog() {
  Destroy();
  bar_.reset();
}

void VolumeSettingDialog::OnCreate() {
  const Rect client = ClientRect();
  bar_->Create(this, {kMargin, kMargin, client.right - kMargin, client.bottom - kMargin}, "volume");
}

void VolumeSettingDialog::ShowFor(Mode mode, Point screen) {
  mode_ = mode;
  changed_ = false;
  // For example, a speaker volume of 70 puts the bar at position 30 from the top.
  const int32_t value = mode == Mode::kSpeaker ? live_->SpeakerVolume() : live_->MicLevel();
  // The bar counts from the top; the setting from the bottom.
  bar_->SetValue(kRange - value);
  const Rect rect{screen.x, screen.y, screen.x + kSize.width, screen.y + kSize.height};
  // The first call creates the window, whose OnCreate creates the bar; later calls only move and
  // show it.
  if (!IsCreated()) {
    Create(nullptr, rect, "Volume", true);
  } else {
    Move(rect);
    Show(true);
  }
  // Active, so that turning to another window hides it again.
  BringToTop();
  SetFocus();
}

void VolumeSettingDialog::Write(int32_t position) {
  // Turns the bar's position back into the setting: position 0 at the top is the full value of
  // 100.
  const int32_t value = kRange - position;
  if (mode_ == Mode::kSpeaker) {
    live_->SetSpeakerVolume(value);
  } else {
    live_->SetMicLevel(value);
  }
  // Cleared again only by ShowFor and Hide.
  changed_ = true;
}

void VolumeSettingDialog::OnPaint(platform::ui::Surface& client) {
  client.FillRect(ClientRect(), SliderBar::kBackColour);
}

void VolumeSettingDialog::OnKeyDown(uint32_t key) {
  if (key == kEscape) Hide();
}

void VolumeSettingDialog::OnDeactivate() { Hide(); }

void VolumeSettingDialog::Hide() {
  Show(false);
  changed_ = false;
}

}  // namespace velo
