#include "platform/message_box.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/clock.h"
#include "platform/repeat_collapser.h"
#include "platform/shell.h"
#include "platform/sync.h"
#include "platform/thread.h"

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
  std::deque<int> answers VELO_GUARDED_BY(stateLock);
};

// One question handed to the sink's own thread: the answer and its signal
// outlive whichever of the asker and the sink's thread ends first.
struct PendingAnswer {
  Event answered{Event::Mode::kManualReset};
  std::atomic<int> answer{kMessageBoxNo};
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

// Keeps the box in the record and answers the sink that presents it.
MessageBoxSink Record(MessageBoxState& state, const MessageBoxRecord& record) {
  LeafMutexLock lock(state.stateLock);
  state.shown.push_back(record);
  if (state.shown.size() > kMaxRecordedMessageBoxes) state.shown.pop_front();
  return state.sink;
}

// The headless presentation: a line on the console, collapsed while the same
// box repeats.
void WriteHeadless(MessageBoxState& state, const std::string& text, const std::string& caption, MessageIcon icon) {
  RepeatCollapser::Verdict verdict;
  {
    LeafMutexLock lock(state.stateLock);
    auto& lines = state.lines;
    const std::string kind = caption + '\n' + text;
    if (lines.size() >= kMaxCollapsedKinds && lines.find(kind) == lines.end()) lines.clear();
    verdict = lines[kind].Note(TickCount());
  }
  if (!verdict.write) return;
  ConsoleLine(std::string("[message box, ") + IconName(icon) + "] " + caption + ": " + text +
              RepeatCollapser::CountNote(verdict.skipped));
}

}  // namespace

int ShowMessageBox(const std::string& text, const std::string& caption, MessageIcon icon) {
  MessageBoxState& state = State();
  const MessageBoxRecord record{text, caption, icon};
  // The sink runs unlocked: a real dialog is modal and may take its time.
  if (MessageBoxSink sink = Record(state, record)) return sink(record);
  WriteHeadless(state, text, caption, icon);
  return kMessageBoxOk;
}

int AskYesNo(const std::string& text, const std::string& caption, MessageIcon icon, uint32_t waitMs) {
  MessageBoxState& state = State();
  const MessageBoxRecord record{text, caption, icon, MessageButtons::kYesNo};
  MessageBoxSink sink = Record(state, record);
  {
    LeafMutexLock lock(state.stateLock);
    if (!state.answers.empty()) {
      const int answer = state.answers.front();
      state.answers.pop_front();
      return answer == kMessageBoxYes ? kMessageBoxYes : kMessageBoxNo;
    }
  }
  if (!sink) {
    WriteHeadless(state, text, caption, icon);
    return kMessageBoxNo;
  }
  // A person may never answer: the box lives on a detached thread that holds
  // its own share of the answer, and the asker stops waiting at the bound.
  auto pending = std::make_shared<PendingAnswer>();
  try {
    std::thread([pending, sink = std::move(sink), record] {
      NameCurrentThread("question");
      pending->answer.store(sink(record) == kMessageBoxYes ? kMessageBoxYes : kMessageBoxNo);
      pending->answered.Set();
    }).detach();
  } catch (const std::system_error&) {
    return kMessageBoxNo;  // no thread to ask on: no one answered
  }
  if (!pending->answered.Wait(waitMs)) return kMessageBoxNo;
  return pending->answer.load();
}

void QueueMessageBoxAnswer(int answer) {
  MessageBoxState& state = State();
  LeafMutexLock lock(state.stateLock);
  if (state.answers.size() < kMaxQueuedAnswers) state.answers.push_back(answer);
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
  state.answers.clear();
}

void SetMessageBoxSink(MessageBoxSink sink) {
  MessageBoxState& state = State();
  LeafMutexLock lock(state.stateLock);
  state.sink = std::move(sink);
}

}  // namespace velo::platform
