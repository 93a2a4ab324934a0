#include "platform/repeat_collapser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message_box.h"

namespace velo::platform {
namespace {

struct Step {
  uint32_t at;
  bool write;
  uint32_t skipped;
};

// One flood played through a 5 s collapser: the first line, then nothing but
// counting until 5 s have passed, then the line with the count; a pause
// longer than the interval writes the next one at once. The counter's wrap
// reads as the interval passed.
TEST(RepeatCollapserTest, WritesTheFirstThenACountEveryInterval) {
  const struct Case {
    const char* name;
    uint32_t start;
    std::vector<Step> steps;
  } cases[] = {
      {"flood",
       1000,
       {{1000, true, 0}, {1001, false, 0}, {3000, false, 0}, {6000, false, 0}, {6001, true, 3},
        {6002, false, 0}, {11002, true, 1}}},
      {"after a pause",
       0,
       {{0, true, 0}, {10, false, 0}, {60000, true, 1}, {120000, true, 0}}},
      {"across the wrap",
       0xFFFFF000u,
       {{0xFFFFF000u, true, 0}, {0xFFFFF800u, false, 0}, {0x00000100u, false, 0}, {0x00000388u, false, 0},
        {0x00000389u, true, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RepeatCollapser collapser(5000);
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.at);
      const RepeatCollapser::Verdict verdict = collapser.Note(step.at);
      EXPECT_EQ(verdict.write, step.write);
      if (step.write) {
        EXPECT_EQ(verdict.skipped, step.skipped);
      }
    }
  }
}

TEST(RepeatCollapserTest, CountsEveryOccurrenceItDoesNotWrite) {
  RepeatCollapser collapser;
  uint32_t written = 0;
  uint32_t reported = 0;
  // 100000 occurrences, one a millisecond: 100 s of flood.
  for (uint32_t t = 0; t < 100000; ++t) {
    const auto verdict = collapser.Note(t);
    if (verdict.write) {
      ++written;
      reported += verdict.skipped;
    }
  }
  EXPECT_EQ(written, 20u);  // 100 s / (5 s + 1 ms)
  EXPECT_EQ(written + reported + collapser.Pending(), 100000u);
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

}  // namespace
}  // namespace velo::platform
