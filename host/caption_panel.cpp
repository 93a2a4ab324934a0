/*
 * Splits caption text into at most kMaxLines lines and paints them centred on the panel. SetText
 * rebuilds lines_ only when the text changed, then asks for a repaint, which OnPaint answers.
 */
#include "host/caption_panel.h"

#include <algorithm>

namespace velo::host {

namespace ui = platform::ui;

namespace {

constexpr int kFontHeightPx = 16;

}  // namespace

std::string Utf8Prefix(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t cut = maxBytes;
  // Back over continuation bytes to the start of the character cut.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

std::vector<std::string> CaptionLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Using <= keeps a final empty line, so "a\n" gives {"a", ""} and empty text gives one empty
  // line.
  while (start <= text.size() && lines.size() < CaptionPanel::kMaxLines) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(Utf8Prefix(text.substr(start, end - start), CaptionPanel::kMaxLineBytes));
    start = end + 1;
  }
  return lines;
}

CaptionPanel::CaptionPanel() : font_("Arial", kFontHeightPx) {}

CaptionPanel::~CaptionPanel() { Destroy(); }

void CaptionPanel::SetText(const std::string& text) {
  if (text == text_) return;
  text_ = text;
  lines_ = CaptionLines(text);
  Invalidate();
}

void CaptionPanel::OnPaint(ui::Surface& client) {
  client.Clear(kBackColour);
  const int lineHeight = font_.CellHeight() + 4;
  const int total = lineHeight * static_cast<int>(lines_.size());
  // Vertical centring; when the lines are taller than the client, y starts negative.
  int y = (client.Height() - total) / 2;
  for (const std::string& line : lines_) {
    const ui::Size extent = client.TextExtent(font_, line);
    client.DrawText(font_, line, {(client.Width() - extent.width) / 2, y}, kTextColour);
    y += lineHeight;
  }
}

}  // namespace velo::host
