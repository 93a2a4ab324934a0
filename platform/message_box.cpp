#include "platform/message_box.h"

#include <mutex>

#include "platform/shell.h"

namespace velo::platform {

namespace {

// Message boxes are process-wide by nature: one record and one sink.
struct MessageBoxState {
  std::mutex mutex;
  std::vector<MessageBoxRecord> shown;
  MessageBoxSink sink;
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
    sink = State().sink;
  }
  // The sink runs unlocked: a real dialog is modal and may take its time.
  if (sink) return sink(record);
  DebugOutput(std::string("[message box, ") + IconName(icon) + "] " + caption + ": " + text);
  return kMessageBoxOk;
}

std::vector<MessageBoxRecord> RecordedMessageBoxes() {
  std::lock_guard lock(State().mutex);
  return State().shown;
}

void ClearRecordedMessageBoxes() {
  std::lock_guard lock(State().mutex);
  State().shown.clear();
}

void SetMessageBoxSink(MessageBoxSink sink) {
  std::lock_guard lock(State().mutex);
  State().sink = std::move(sink);
}

}  // namespace velo::platform
