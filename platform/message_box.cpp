#include "platform/message_box.h"

#include <deque>
#include <map>
#include <mutex>

#include "platform/clock.h"
#include "platform/repeat_collapser.h"
#include "platform/shell.h"

namespace velo::platform {

namespace {

// Box kinds (caption and text) whose headless lines are collapsed apart; a
// page or camera that makes more kinds than this starts the count afresh.
constexpr size_t kMaxCollapsedKinds = 32;

// Message boxes are process-wide by nature: one record and one sink.
struct MessageBoxState {
  std::mutex mutex;
  std::deque<MessageBoxRecord> shown;
  MessageBoxSink sink;
  // The headless lines, by kind: a page that calls a refused method in a
  // loop shows a box per call, but writes a line only every few seconds.
  std::map<std::string, RepeatCollapser> lines;
};

MessageBoxState& State() {
  static MessageBoxState state;
  return state;
}

const char* IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation: return "information";
    case MessageIcon::kWarning: return "warning";
    case MessageIcon::kError: return "error";
    case MessageIcon::kNone: break;
  }
  return "message";
}

}  // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
  MessageBoxRecord record{text, caption, icon};
  MessageBoxSink sink;
  {
    std::lock_guard lock(State().mutex);
    State().shown.push_back(record);
    if (State().shown.size() > kMaxRecordedMessageBoxes) State().shown.pop_front();
    sink = State().sink;
  }
  // The sink runs unlocked: a real dialog is modal and may take its time.
  if (sink) return sink(record);
  RepeatCollapser::Verdict verdict;
  {
    std::lock_guard lock(State().mutex);
    auto& lines = State().lines;
    const std::string kind = caption + '\n' + text;
    if (lines.size() >= kMaxCollapsedKinds && lines.find(kind) == lines.end()) lines.clear();
    verdict = lines[kind].Note(TickCount());
  }
  if (!verdict.write) return kMessageBoxOk;
  ConsoleLine(std::string("[message box, ") + IconName(icon) + "] " + caption + ": " + text +
              RepeatCollapser::CountNote(verdict.skipped));
  return kMessageBoxOk;
}

std::vector<MessageBoxRecord> RecordedMessageBoxes() {
  std::lock_guard lock(State().mutex);
  return {State().shown.begin(), State().shown.end()};
}

void ClearRecordedMessageBoxes() {
  std::lock_guard lock(State().mutex);
  State().shown.clear();
  State().lines.clear();
}

void SetMessageBoxSink(MessageBoxSink sink) {
  std::lock_guard lock(State().mutex);
  State().sink = std::move(sink);
}

}  // namespace velo::platform
