#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/repeat_collapser.h"
#include "platform/sync.h"

namespace velo::platform {
namespace {

TEST(MessageBoxTest, HeadlessSinkRecordsWithoutBlocking) {
  ClearRecordedMessageBoxes();
  testing::internal::CaptureStderr();
  EXPECT_EQ(ShowMessageBox("Record path not exist!", "Capture Error", MessageIcon::kInformation), kMessageBoxOk);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Capture Error: Record path not exist!"), std::string::npos) << err;

  int shown = 0;
  SetMessageBoxSink([&](const MessageBoxRecord& box) {
    ++shown;
    EXPECT_EQ(box.caption, "WinSock Error");
    return 7;
  });
  EXPECT_EQ(ShowMessageBox("WinSock Error", "WinSock Error", MessageIcon::kError), 7);
  SetMessageBoxSink({});

  const auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Record path not exist!");
  EXPECT_EQ(boxes[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(boxes[1].icon, MessageIcon::kError);
  EXPECT_EQ(shown, 1);
  ClearRecordedMessageBoxes();
  EXPECT_TRUE(RecordedMessageBoxes().empty());
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A page that calls a refused method in a loop: every box is shown (and
// recorded, the newest kept), but the headless sink writes one line for the
// lot; another kind of box still gets its own line at once.
TEST(MessageBoxTest, ALoopOfBoxesWritesOneLineAndKeepsTheNewest) {
  ClearRecordedMessageBoxes();
  testing::internal::CaptureStderr();
  const uint32_t started = TickCount();
  constexpr int kBoxes = 5000;
  for (int i = 0; i < kBoxes; ++i) {
    EXPECT_EQ(ShowMessageBox("Capture path not exist!", "Capture Error", MessageIcon::kInformation), kMessageBoxOk);
    if (i == kBoxes / 2) ShowMessageBox("Record path not exist!", "Capture Error", MessageIcon::kInformation);
  }
  const uint32_t elapsed = TickDiff(TickCount(), started);
  const std::string err = testing::internal::GetCapturedStderr();
  // One line, and one more for each interval the loop lasted (a slow machine).
  EXPECT_GE(Count(err, "Capture path not exist!"), 1u);
  EXPECT_LE(Count(err, "Capture path not exist!"), 1u + elapsed / RepeatCollapser::kDefaultIntervalMs) << err;
  EXPECT_EQ(Count(err, "Record path not exist!"), 1u) << err;

  const auto boxes = RecordedMessageBoxes();
  ASSERT_EQ(boxes.size(), kMaxRecordedMessageBoxes);
  EXPECT_EQ(boxes.back().text, "Capture path not exist!");

  // Forgetting the boxes starts the lines afresh.
  ClearRecordedMessageBoxes();
  testing::internal::CaptureStderr();
  ShowMessageBox("Capture path not exist!", "Capture Error", MessageIcon::kInformation);
  EXPECT_EQ(Count(testing::internal::GetCapturedStderr(), "Capture path not exist!"), 1u);
  ClearRecordedMessageBoxes();
}

// A question's answer: queued ahead, the sink's, No headless, and No when
// the sink takes longer than the bound (the asker does not wait for it).
TEST(MessageBoxTest, QuestionsAnswerYesOrNoWithinTheirBound) {
  ClearRecordedMessageBoxes();
  // Shared with the box's own thread, which may outlive this test's frame.
  auto release = std::make_shared<Event>(Event::Mode::kManualReset);
  enum class Sink { kHeadless, kYes, kNo, kOk, kNeverInTime };
  struct Case {
    const char* name;
    Sink sink;
    std::vector<int> queued;
    int answer;
  };
  const Case cases[] = {
      {"headless: no one answers", Sink::kHeadless, {}, kMessageBoxNo},
      {"the person says yes", Sink::kYes, {}, kMessageBoxYes},
      {"the person says no", Sink::kNo, {}, kMessageBoxNo},
      {"a sink that knows only OK", Sink::kOk, {}, kMessageBoxNo},
      {"a queued yes comes before the sink", Sink::kNo, {kMessageBoxYes}, kMessageBoxYes},
      {"a queued yes headless", Sink::kHeadless, {kMessageBoxYes, kMessageBoxNo}, kMessageBoxYes},
      {"the next queued answer", Sink::kHeadless, {}, kMessageBoxNo},
      {"no answer within the bound", Sink::kNeverInTime, {}, kMessageBoxNo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int answer : c.queued) QueueMessageBoxAnswer(answer);
    switch (c.sink) {
      case Sink::kHeadless:
        SetMessageBoxSink({});
        break;
      case Sink::kNeverInTime:
        // Answers Yes, but only once the asker has given up.
        SetMessageBoxSink([release](const MessageBoxRecord&) {
          release->Wait(5000);
          return kMessageBoxYes;
        });
        break;
      default: {
        const int answer = c.sink == Sink::kYes ? kMessageBoxYes : c.sink == Sink::kNo ? kMessageBoxNo : kMessageBoxOk;
        SetMessageBoxSink([answer](const MessageBoxRecord& box) {
          EXPECT_EQ(box.buttons, MessageButtons::kYesNo);
          return answer;
        });
      }
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(AskYesNo("Continue?", "Question", MessageIcon::kWarning, 200), c.answer);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(RecordedMessageBoxes().empty());
    EXPECT_EQ(RecordedMessageBoxes().back().buttons, MessageButtons::kYesNo);
  }
  release->Set();
  SetMessageBoxSink({});
  QueueMessageBoxAnswer(kMessageBoxYes);
  ClearRecordedMessageBoxes();  // drops the queued answer too
  EXPECT_EQ(AskYesNo("Continue?", "Question", MessageIcon::kWarning, 200), kMessageBoxNo);
  ClearRecordedMessageBoxes();
}

}  // namespace
}  // namespace velo::platform
