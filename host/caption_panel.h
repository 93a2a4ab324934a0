#pragma once
// A panel over a control's box that says, in a few centred lines, what the
// box would show if it could: "Connecting to ...", "... cannot be reached".
// A viewer lays it over a camera that shows no picture; the control under
// it keeps running. Threads: the UI thread, like every window.

#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace velo::host {

class CaptionPanel final : public platform::ui::Window {
 public:
  // The dark grey the control shows before its first picture, so that the
  // panel reads as the picture area itself.
  static constexpr platform::ui::Colour kBackColour = platform::ui::Rgb(40, 40, 40);
  static constexpr platform::ui::Colour kTextColour = platform::ui::Rgb(235, 235, 235);
  // Bounds on what a page hands over: longer text is cut, further lines dropped.
  static constexpr size_t kMaxLines = 8;
  static constexpr size_t kMaxLineBytes = 200;

  CaptionPanel();
  ~CaptionPanel() override;

  // The text, lines separated by '\n'; repaints only when it changed.
  void SetText(const std::string& text);
  const std::string& Text() const { return text_; }

 protected:
  void OnPaint(platform::ui::Surface& client) override;

 private:
  std::string text_;
  std::vector<std::string> lines_;
  platform::ui::Font font_;
};

// The longest prefix of `text` of at most `maxBytes` bytes that cuts no
// UTF-8 character in two.
std::string Utf8Prefix(const std::string& text, size_t maxBytes);

// Splits caption text into at most kMaxLines lines of at most kMaxLineBytes
// bytes each (cut at a UTF-8 character boundary).
std::vector<std::string> CaptionLines(const std::string& text);

}  // namespace velo::host
