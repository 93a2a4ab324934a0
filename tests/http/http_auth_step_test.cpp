// The one rule by which the HTTP clients answer a 401, as a sequence of
// responses per case: which are answered, and when the Authorization line
// is sent.

#include "net/http/http_auth_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/limits.h"

namespace velo {
namespace {

using Verdict = HttpAuthStep::Verdict;

// One step of a case: a response weighed, or (status 0) a new attempt.
struct Step {
  // A status of 0 stands for a new attempt, a challenge of "" gives a response without one, and
  // the verdict is what Take must return.
  int32_t status;
  const char* challenge;
  Verdict verdict;
};
// Only the status is read for a new attempt; its challenge and verdict go unused.
constexpr Step kNewAttempt{0, "", Verdict::kDone};

constexpr const char* kBasic = "Basic realm=\"cam\"";
constexpr const char* kDigest = "Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\"";
// Differs from kDigest only in its nonce, so a line naming n2 shows the new challenge was taken.
constexpr const char* kNewNonce = "Digest realm=\"cam\", nonce=\"n2\", qop=\"auth\"";
constexpr const char* kStale = "Digest realm=\"cam\", nonce=\"n3\", qop=\"auth\", stale=true";

// Builds a response head with the status and, unless the challenge is empty, that one challenge.
ResponseHead Head(int32_t status, const char* challenge) {
  ResponseHead head;
  head.statusCode = status;
  if (*challenge != '\0') head.challenges.emplace_back(challenge);
  return head;
}

std::vector<Step> Repeat(Step step, int times) { return std::vector<Step>(static_cast<size_t>(times), step); }

// Flattens the parts in order, so a case can put a repeated run between single steps.
std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(HttpAuthStepTest, AnswersTheFirst401OfEachAttemptWithAUserName) {
  const int stale = limits::kMaxStaleNonceRetries;
  struct Case {
    const char* name;
    const char* user;
    std::vector<Step> steps;
    const char* line;  // how the Authorization line begins after the steps ("" none)
  };
  // After the steps, Line must begin with the case's text: the Basic line from the user and "pw",
  // or a Digest line whose nonce shows which challenge was answered last. After
  // kMaxStaleNonceRetries answered stale 401s the next one is refused, and a 200 in between lets
  // one more be answered.
  const Case cases[] = {
      {"the first 401 is answered, the second is the camera's refusal",
       "viewer",
       {{401, kBasic, Verdict::kResend}, {401, kBasic, Verdict::kDone}},
       "Authorization: Basic dmlld2VyOnB3\r\n"},
      {"without a user name nothing is answered", "", {{401, kBasic, Verdict::kDone}}, ""},
      {"other statuses are not weighed",
       "viewer",
       {{200, "", Verdict::kDone}, {404, kBasic, Verdict::kDone}, {101, "", Verdict::kDone}},
       ""},
      // The command channel's next request on a kept connection, an event
      // stream's next connection: authentication is already active, and the
      // camera's new challenge is answered all the same.
      {"a new attempt answers a new challenge while authentication is active",
       "viewer",
       {{401, kDigest, Verdict::kResend}, {200, "", Verdict::kDone}, kNewAttempt, {401, kNewNonce, Verdict::kResend},
        {401, kNewNonce, Verdict::kDone}},
       "Authorization: Digest username=\"viewer\", realm=\"cam\", nonce=\"n2\", uri=\"/cgi/ptz?x=1\""},
      {"without a new attempt an active answer is not replaced",
       "viewer",
       {{401, kDigest, Verdict::kResend}, {200, "", Verdict::kDone}, {401, kNewNonce, Verdict::kDone}},
       "Authorization: Digest username=\"viewer\", realm=\"cam\", nonce=\"n1\""},
      {"a stale nonce is sent again, within the bound",
       "viewer",
       Join({{{401, kDigest, Verdict::kResend}}, Repeat({401, kStale, Verdict::kResend}, stale),
             {{401, kStale, Verdict::kDone}}}),
       "Authorization: Digest username=\"viewer\", realm=\"cam\", nonce=\"n3\""},
      {"an accepted answer lets stale nonces be retried again",
       "viewer",
       Join({{{401, kDigest, Verdict::kResend}}, Repeat({401, kStale, Verdict::kResend}, stale),
             {{200, "", Verdict::kDone}, {401, kStale, Verdict::kResend}}}),
       "Authorization: Digest "},
      {"a stale 401 before any answer is the attempt's first challenge",
       "viewer",
       {{401, kStale, Verdict::kResend}},
       "Authorization: Digest "},
      {"a stale 401 without an answer or a user name is refused", "", {{401, kStale, Verdict::kDone}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HttpAuthStep step;
    // Every case uses the password "pw", and Reset leaves no active answer.
    step.Reset(c.user, "pw");
    EXPECT_EQ(step.Line("GET", "/cgi/ptz?x=1"), "") << "the first request goes without";
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      // Status 0 marks a new attempt and is not weighed.
      if (s.status == 0) {
        step.NewAttempt();
        continue;
      }
      EXPECT_EQ(step.Take(Head(s.status, s.challenge)), s.verdict) << "step " << i;
    }
    const std::string line = step.Line("GET", "/cgi/ptz?x=1");
    // rfind at 0 tests for a prefix, since Digest lines go on with fields such as the client nonce
    // and the response.
    EXPECT_EQ(line.rfind(c.line, 0), 0u) << line;
    // Together with the prefix check, an expected "" means no line at all.
    EXPECT_EQ(line.empty(), *c.line == '\0') << line;
  }
}

// After Reset to another user the earlier answer is forgotten, and the next 401 is answered with a
// Basic line from the new user and password.
TEST(HttpAuthStepTest, ResetForgetsTheAnswer) {
  HttpAuthStep step;
  step.Reset("viewer", "pw");
  ASSERT_EQ(step.Take(Head(401, kBasic)), Verdict::kResend);
  ASSERT_TRUE(step.Active());
  step.Reset("other", "secret");
  EXPECT_FALSE(step.Active());
  EXPECT_EQ(step.Line("GET", "/"), "");
  EXPECT_EQ(step.Take(Head(401, kBasic)), Verdict::kResend) << "a new target answers its own challenge";
  EXPECT_EQ(step.Line("GET", "/"), "Authorization: Basic b3RoZXI6c2VjcmV0\r\n");
}

}  // namespace
}  // namespace velo
