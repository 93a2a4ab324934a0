#pragma once
// VolumeSettingDialog: a small window with a vertical volume bar (0-100, the
// loudest at the top) for the speaker volume or the microphone level. Every
// change of the bar goes at once into the link's live switches, which the
// audio player reads at its next scheduler run and talk-back at its next
// captured buffer. It hides itself when it loses the activation (the user
// turned to another window) and on Escape.
//
// Threads: the UI thread only; the switches are atomics.

#include <cstdint>
#include <memory>

#include "dialogs/slider_bar.h"
#include "net/connection_settings.h"
#include "platform/ui/window.h"

namespace velo {

class VolumeSettingDialog final : public platform::ui::Window {
 public:
  enum class Mode { kMicrophone = 0, kSpeaker = 1 };
  static constexpr platform::ui::Size kSize{50, 150};
  static constexpr int kMargin = 5;
  static constexpr int32_t kRange = 100;
  static constexpr uint32_t kEscape = 27;

  explicit VolumeSettingDialog(LiveSwitches* live);
  ~VolumeSettingDialog() override;

  // Shows the bar for a setting, with its top-left corner at a screen point,
  // the bar at the setting's value.
  void ShowFor(Mode mode, platform::ui::Point screen);
  Mode CurrentMode() const { return mode_; }
  // The bar moved since the dialog was last shown.
  bool ValueChanged() const { return changed_; }
  SliderBar& Bar() { return *bar_; }

 protected:
  void OnCreate() override;
  void OnPaint(platform::ui::Surface& client) override;
  void OnKeyDown(uint32_t key) override;
  void OnDeactivate() override;

 private:
  void Write(int32_t position);
  void Hide();

  LiveSwitches* live_;
  std::unique_ptr<SliderBar> bar_;
  Mode mode_ = Mode::kSpeaker;
  bool changed_ = false;
};

}  // namespace velo
