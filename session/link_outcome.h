#pragma once
// What became of a camera session, in the words a person at the command line
// needs: still connecting, playing, or ended for one plain reason (the camera
// could not be reached, refused the credentials, sends a stream the decoders
// cannot show, stopped sending, or refused the request otherwise; or its
// certificate was not trusted and no one accepted it).
//
// Pure: the tracker folds in snapshots of the transport's counters (read by
// the session from its client) and keeps the first ending it sees, so that
// the clients' own reconnects cannot turn a clear answer back into
// "connecting". No clock: an ending is an attempt that ended, which the
// clients already bound in time.
//
// Thread contract: none; the session's owner (the UI thread) alone uses it.

#include <cstdint>

#include "net/link_snapshot.h"

namespace velo {

enum class LinkOutcome : int32_t {
  kConnecting = 0,
  kPlaying = 1,
  kUnreachable = 2,          // no reply from the camera at all
  kCredentialsRefused = 3,   // 401 after our answer (or with no user name to answer)
  kUnsupportedStream = 4,    // a stream the decoders cannot show (another codec, pictures too large)
  kStopped = 5,              // pictures came, then the connection ended
  kRefused = 6,              // any other refusing status (404, 503, ...)
  kCertificateRefused = 7,   // the camera's TLS certificate failed the checks and was not accepted
};
// The last value: whoever lists every outcome (the page reference) runs to it.
inline constexpr LinkOutcome kLastLinkOutcome = LinkOutcome::kCertificateRefused;

// A short lower-case name ("unreachable", "credentials-refused", ...).
const char* LinkOutcomeName(LinkOutcome outcome);
bool IsEnding(LinkOutcome outcome);

class LinkOutcomeTracker {
 public:
  // Folds in the newest snapshot and answers the outcome; an ending stays.
  LinkOutcome Update(const LinkSnapshot& now);
  LinkOutcome Outcome() const { return outcome_; }
  // The status code behind kCredentialsRefused and kRefused.
  int32_t Status() const { return status_; }

 private:
  LinkOutcome outcome_ = LinkOutcome::kConnecting;
  int32_t status_ = 0;
  int32_t endedSeen_ = 0;
};

}  // namespace velo
