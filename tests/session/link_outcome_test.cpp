#include "session/link_outcome.h"

#include <gtest/gtest.h>

#include <vector>

namespace velo {
namespace {

// Snapshots in the order a session's counters pass through them, and the
// outcome after each.
TEST(LinkOutcomeTrackerTest, FirstEndingIsKeptAndNamed) {
  using O = LinkOutcome;
  struct Step {
    LinkSnapshot snapshot;
    O outcome;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    int32_t status;  // behind the last outcome
  };
  const Case cases[] = {
      {"connecting, then playing", {{{0, 0, 0, false}, O::kConnecting}, {{0, 200, 3, false}, O::kPlaying}}, 0},
      {"connect failed", {{{0, 0, 0, false}, O::kConnecting}, {{1, 0, 0, false}, O::kUnreachable}}, 0},
      {"wrong password", {{{1, 401, 0, false}, O::kCredentialsRefused}}, 401},
      {"other refusal", {{{1, 404, 0, false}, O::kRefused}}, 404},
      {"pictures, then the end", {{{0, 200, 9, false}, O::kPlaying}, {{1, 200, 9, false}, O::kStopped}}, 200},
      {"accepted, then nothing", {{{1, 200, 0, false}, O::kStopped}}, 200},
      {"pictures, then a refused reconnect", {{{0, 200, 9, false}, O::kPlaying}, {{1, 401, 9, false}, O::kStopped}}, 401},
      {"described what cannot be shown", {{{0, 200, 0, true}, O::kUnsupportedStream}}, 0},
      // An HTTPS camera whose certificate nobody accepted: no status was exchanged.
      {"certificate refused", {{{0, 0, 0, false}, O::kConnecting}, {{1, 0, 0, false, true}, O::kCertificateRefused}}, 0},
      {"certificate refused on a reconnect after pictures",
       {{{0, 200, 9, false}, O::kPlaying}, {{1, 200, 9, false, true}, O::kCertificateRefused}}, 0},
      // The client reconnects by itself: what came after the ending changes nothing.
      {"ending stays",
       {{{1, 0, 0, false}, O::kUnreachable}, {{1, 200, 5, false}, O::kUnreachable}, {{2, 401, 5, true}, O::kUnreachable}},
       0},
      {"an ended attempt already seen is no new ending",
       {{{0, 0, 0, false}, O::kConnecting}, {{0, 200, 2, false}, O::kPlaying}, {{0, 200, 4, false}, O::kPlaying}},
       0},
  };
  for (const auto& c : cases) {
    LinkOutcomeTracker tracker;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(tracker.Update(c.steps[i].snapshot), c.steps[i].outcome) << c.name << " step " << i;
    }
    EXPECT_EQ(tracker.Status(), c.status) << c.name;
  }
}

}  // namespace
}  // namespace velo
