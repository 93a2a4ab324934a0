#pragma once
// CSettingDlg: the client settings, which is the audio buffering delay: a
// list of 0 to 1000 ms in steps of 100. Closing it (its "CLOSE" button,
// Enter or Escape) hides it and hands a changed delay to the owner, which
// stores it and restarts the stream with it.
//
// Threads: the UI thread only.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace velo {

class CSettingDlg final : public platform::ui::Window {
 public:
  static constexpr int kEntries = 11;
  static constexpr int32_t kStepMs = 100;
  static constexpr platform::ui::Size kSize{200, 290};
  static constexpr int kRowHeight = 20;
  static constexpr platform::ui::Rect kList{10, 30, 190, 30 + kEntries * kRowHeight};
  static constexpr platform::ui::Rect kCloseButton{60, 254, 140, 280};
  static constexpr uint32_t kEnter = 0x0D;
  static constexpr uint32_t kEscape = 0x1B;
  static constexpr uint32_t kUp = 0x26;
  static constexpr uint32_t kDown = 0x28;

  // The entry shown for a stored delay (a delay off the list shows 0 ms).
  static int SelectionForDelay(int32_t delayMs);
  // The delay to apply when closing with an entry selected: none when it is
  // what is stored (or off the list).
  static std::optional<int32_t> DelayToApply(int selection, int32_t storedMs);

  // `stored` reads the delay in use; `apply` takes a changed one.
  CSettingDlg(std::function<int32_t()> stored, std::function<void(int32_t)> apply);
  ~CSettingDlg() override;

  // Shows it centred on `owner`, the list at the stored delay.
  void ShowCentredOn(platform::ui::Window& owner);
  int Selection() const { return selection_; }

 protected:
  void OnPaint(platform::ui::Surface& client) override;
  void OnMouseDown(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnKeyDown(uint32_t key) override;

 private:
  void Close();

  std::function<int32_t()> stored_;
  std::function<void(int32_t)> apply_;
  int selection_ = 0;
  std::optional<platform::ui::Font> font_;
};

}  // namespace velo
