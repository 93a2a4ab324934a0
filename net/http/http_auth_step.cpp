#include "net/http/http_auth_step.h"

#include <utility>

namespace velo {

void HttpAuthStep::Reset(std::string user, std::string password) {
  auth_ = HttpAuth();
  user_ = std::move(user);
  password_ = std::move(password);
  active_ = false;
  attempts_ = 1;
}

HttpAuthStep::Verdict HttpAuthStep::Take(const ResponseHead& head) {
  if (head.statusCode >= 200 && head.statusCode < 300) {
    auth_.Accepted();
    return Verdict::kDone;
  }
  if (head.statusCode != 401) return Verdict::kDone;
  if (attempts_ == 1 && !user_.empty()) {
    // The one answer of this attempt, to this challenge alone: nothing of an
    // earlier one (its nonce count, its stale retries) carries over.
    attempts_ = 2;
    active_ = true;
    auth_ = HttpAuth();
    auth_.ParseChallenges(head.challenges);
    auth_.SetCredentials(user_, password_);
    return Verdict::kResend;
  }
  // The password was right, the nonce had run out: the same request with the
  // new one, which does not count as the attempt's answer.
  if (active_ && auth_.TakeStaleChallenge(head.challenges)) return Verdict::kResend;
  return Verdict::kDone;
}

std::string HttpAuthStep::Line(std::string_view method, std::string_view uri) {
  if (!active_) return {};
  auth_.SetUri(std::string(uri));
  return auth_.BuildHeader(method);
}

}  // namespace velo
