/*
 * Names each outcome and folds snapshots of the transport's counters into one outcome. Once an
 * ending is reached, Update keeps it. Otherwise an unplayable stream wins first. Next, a newly
 * ended attempt is classified by certificate, pictures and last status. Pictures without an ended
 * attempt mean playing.
 */
#include "session/link_outcome.h"

namespace velo {

const char* LinkOutcomeName(LinkOutcome outcome) {
  switch (outcome) {
    case LinkOutcome::kConnecting:
      return "connecting";
    case LinkOutcome::kPlaying:
      return "playing";
    case LinkOutcome::kUnreachable:
      return "unreachable";
    case LinkOutcome::kCredentialsRefused:
      return "credentials-refused";
    case LinkOutcome::kUnsupportedStream:
      return "unsupported-stream";
    case LinkOutcome::kStopped:
      return "stopped";
    case LinkOutcome::kRefused:
      return "refused";
    case LinkOutcome::kCertificateRefused:
      return "certificate-refused";
  }
  // Reached only for a value outside the enumeration.
  return "connecting";
}

bool IsEnding(LinkOutcome outcome) {
  return outcome != LinkOutcome::kConnecting && outcome != LinkOutcome::kPlaying;
}

LinkOutcome LinkOutcomeTracker::Update(const LinkSnapshot& now) {
  // Once ending, later snapshots change nothing, not even endedSeen_.
  if (IsEnding(outcome_)) return outcome_;
  if (now.unplayable) {
    outcome_ = LinkOutcome::kUnsupportedStream;
  } else if (now.endedAttempts > endedSeen_) {
    // An attempt ended: what it had seen says why.
    status_ = now.lastStatus;
    // The certificate is checked before pictures. Then an attempt that showed pictures counts as
    // stopped whatever its status was.
    if (now.certificateRefused) {
      status_ = 0;  // no status was exchanged: the connection ended in its handshake
      outcome_ = LinkOutcome::kCertificateRefused;
    } else if (now.pictures > 0) {
      outcome_ = LinkOutcome::kStopped;
    } else if (now.lastStatus == 0) {
      outcome_ = LinkOutcome::kUnreachable;
    } else if (now.lastStatus == 401) {
      outcome_ = LinkOutcome::kCredentialsRefused;
    } else if (now.lastStatus >= 200 && now.lastStatus < 300) {
      // Accepted, then nothing to show before the end.
      outcome_ = LinkOutcome::kStopped;
    } else {
      outcome_ = LinkOutcome::kRefused;
    }
  } else if (now.pictures > 0) {
    outcome_ = LinkOutcome::kPlaying;
  }
  // Storing the count means each ended attempt is classified once, and the next one is noticed
  // only when the count grows again.
  endedSeen_ = now.endedAttempts;
  return outcome_;
}

}  // namespace velo
