#pragma once
// Message boxes go through one process-wide sink. The default sink is the
// headless one: it records each box (tests and the host read them back) and
// writes it to stderr, and it never blocks. A desktop backend installs a sink
// that shows a real dialog.

#include <functional>
#include <string>
#include <vector>

namespace velo::platform {

enum class MessageIcon { kNone, kInformation, kWarning, kError };

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::kNone;
};

// The answer of a box with only an OK button.
inline constexpr int kMessageBoxOk = 1;

// Shows a modal box without owner window; returns the button pressed.
// Callable from any thread.
int ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon);

// Every box shown so far in this process, oldest first (recorded whatever the
// sink), and the means to forget them.
std::vector<MessageBoxRecord> RecordedMessageBoxes();
void ClearRecordedMessageBoxes();

// Replaces the presenting sink; an empty function restores the headless one.
// The sink may be called from any thread.
using MessageBoxSink = std::function<int(const MessageBoxRecord&)>;
void SetMessageBoxSink(MessageBoxSink sink);

}  // namespace velo::platform
