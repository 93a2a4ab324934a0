#include "platform/repeat_collapser.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace velo::platform
