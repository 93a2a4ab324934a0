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
//
// A question (AskYesNo) goes through the same sink with Yes and No buttons.
// It may be asked from a worker thread that must not wait on a person for
// ever: the sink runs on a thread of its own and the asker waits a bounded
// time, after which the answer is No (the box may stay on screen; its late
// answer is dropped). Headless, no one can answer: the answer is No at once.
// Tests answer questions ahead with QueueMessageBoxAnswer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velo::platform {

enum class MessageIcon { kNone, kInformation, kWarning, kError };

enum class MessageButtons { kOk, kYesNo };

struct MessageBoxRecord {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
};

// The answers (the values of the Win32 button identifiers).
inline constexpr int kMessageBoxOk = 1;
inline constexpr int kMessageBoxYes = 6;
inline constexpr int kMessageBoxNo = 7;

// Queued answers kept at most; more are dropped.
inline constexpr size_t kMaxQueuedAnswers = 64;

// Boxes kept in the record, the newest; older ones go. Far more than a page
// that is not looping over a refused call ever shows.
inline constexpr size_t kMaxRecordedMessageBoxes = 256;

// Shows a modal box without owner window; returns the button pressed.
// Callable from any thread.
int ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon);

// Asks a question with Yes and No buttons; returns kMessageBoxYes or
// kMessageBoxNo. A queued answer is taken first (the box is recorded, not
// shown); otherwise the sink is asked and given at most `waitMs`. Callable
// from any thread; it blocks the caller for at most `waitMs`.
int AskYesNo(const std::string& text, const std::string& caption, MessageIcon icon, uint32_t waitMs);

// The answer for the next question, before it is asked (tests; a scripted
// run). Answers queue up in order, at most kMaxQueuedAnswers.
void QueueMessageBoxAnswer(int answer);

// The boxes shown so far in this process (the latest kMaxRecordedMessageBoxes),
// oldest first, recorded whatever the sink; and the means to forget them
// (which also starts the collapsing of headless lines afresh, and drops
// queued answers).
std::vector<MessageBoxRecord> RecordedMessageBoxes();
void ClearRecordedMessageBoxes();

// Replaces the presenting sink; an empty function restores the headless one.
// The sink may be called from any thread.
using MessageBoxSink = std::function<int(const MessageBoxRecord&)>;
void SetMessageBoxSink(MessageBoxSink sink);

}  // namespace velo::platform
