#pragma once
// Message boxes go through one process-wide sink. The default sink is the
// headless one: it records each box (tests and the host read them back) and
// writes it to stderr, and it never blocks. A desktop backend installs a sink
// that shows a real dialog.
//
// A page can show boxes in a loop (a refused call per iteration): the record
// keeps the latest kMaxRecordedMessageBoxes, and the headless sink writes a
// box of one caption and text once, then (while it repeats) one line every few
// seconds with the count of those not written (RepeatCollapser).

#include <cstddef>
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

// Boxes kept in the record, the newest; older ones go. Far more than a page
// that is not looping over a refused call ever shows.
inline constexpr size_t kMaxRecordedMessageBoxes = 256;

// Shows a modal box without owner window; returns the button pressed.
// Callable from any thread.
int ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon);

// The boxes shown so far in this process (the latest kMaxRecordedMessageBoxes),
// oldest first, recorded whatever the sink; and the means to forget them
// (which also starts the collapsing of headless lines afresh).
std::vector<MessageBoxRecord> RecordedMessageBoxes();
void ClearRecordedMessageBoxes();

// Replaces the presenting sink; an empty function restores the headless one.
// The sink may be called from any thread.
using MessageBoxSink = std::function<int(const MessageBoxRecord&)>;
void SetMessageBoxSink(MessageBoxSink sink);

}  // namespace velo::platform
