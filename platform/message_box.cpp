#include "platform/message_box.h"

#include <deque>
#include <map>

#include "platform/clock.h"
#include "platform/repeat_collapser.h"
#include "platform/shell.h"
#include "platform/sync.h"

namespace velo::platform {

namespace {

// Box kinds (caption and text) whose headless lines are collapsed apart; a
// page or camera that makes more kinds than this starts the count afresh.
constexpr size_t kMaxCollapsedKinds = 32;

// Message boxes are process-wide by nature: one record and one sink.
struct MessageBoxState {
  LeafMutex stateLock;
  std::deque<MessageBoxRecord> shown VELO_GUARDED_BY(stateLock);
  MessageBoxSink sink VELO_GUARDED_BY(stateLock);
  // The headless lines, by kind: a page that calls a refused method in a
  // loop shows a box per call, but writes a line only every few seconds.
  std::map<std::string, RepeatCollapser> lines VELO_GUARDED_BY(stateLock);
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
  MessageBoxState& state = State();
  MessageBoxSink sink;
  {
    LeafMutexLock lock(state.stateLock);
    state.shown.push_back(record);
    if (state.shown.size() > kMaxRecordedMessageBoxes) state.shown.pop_front();
    sink = state.sink;
  }
  // The sink runs unlocked: a real dialog is modal and may take its time.
  if (sink) return sink(record);
  RepeatCollapser::Verdict verdict;
  {
    LeafMutexLock lock(state.stateLock);
    auto& lines = state.lines;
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
  MessageBoxState& state = State();
  LeafMutexLock lock(state.stateLock);
  return {state.shown.begin(), state.shown.end()};
}

void ClearRecordedMessageBoxes() {
  MessageBoxState& state = State();
  LeafMutexLock lock(state.stateLock);
  state.shown.clear();
  state.lines.clear();
}

void SetMessageBoxSink(MessageBoxSink sink) {
  MessageBoxState& state = State();
  LeafMutexLock lock(state.stateLock);
  state.sink = std::move(sink);
}

}  // namespace velo::platform
