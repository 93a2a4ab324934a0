#pragma once
// DlgInfo: the stream information window. A small top-level window with the
// ten lines of StreamInfoText and a "CLOSE" button; the video window shows
// it (on a double click) and feeds it once a second while it is shown.
// Escape or the button hides it; it is destroyed with the video window.
//
// Threads: the UI thread only.

#include <optional>

#include "dialogs/stream_info_text.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace velo {

class DlgInfo final : public platform::ui::Window {
 public:
  static constexpr platform::ui::Size kSize{300, 250};
  static constexpr int kLineSpacing = 20;
  static constexpr platform::ui::Rect kCloseButton{110, 214, 190, 240};
  static constexpr platform::ui::Colour kBackColour = platform::ui::Rgb(240, 240, 240);
  static constexpr platform::ui::Colour kTextColour = platform::ui::Rgb(0, 0, 0);
  static constexpr uint32_t kEscape = 27;

  DlgInfo() = default;
  ~DlgInfo() override;

  // The values: set between refreshes, shown by the next Refresh.
  StreamInfoText& Values() { return values_; }
  // Formats the ten lines with the last second's frame rates and repaints.
  void Refresh(int32_t networkFps, int32_t displayFps);
  const StreamInfoText::Lines& Lines() const { return lines_; }
  // Shows it centred over `owner` (a window of the same desktop).
  void ShowCentredOn(platform::ui::Window& owner);

 protected:
  void OnPaint(platform::ui::Surface& client) override;
  void OnMouseUp(platform::ui::MouseButton button, uint32_t flags, platform::ui::Point client) override;
  void OnKeyDown(uint32_t key) override;

 private:
  StreamInfoText values_;
  // Until the first refresh: the labels without values.
  StreamInfoText::Lines lines_ = StreamInfoText().Format(0, 0);
  std::optional<platform::ui::Font> font_;
};

}  // namespace velo
