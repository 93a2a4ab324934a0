#pragma once
// The rule by which every HTTP client of the system (the MJPEG stream, the
// command channel, the event streams) answers a 401: a request goes out
// without credentials; the first 401 of an attempt is answered once with the
// challenge it carries, when a user name is configured; from then on every
// request carries the Authorization line. A later 401 is answered only when
// it calls our nonce stale (HttpAuth bounds how often); anything else is the
// camera's refusal, for the client to report.
//
// What an "attempt" is, is the client's: one start of the MJPEG stream, one
// command, one connection of an event stream. NewAttempt lets the next one
// answer a challenge again while the credentials already in use are still
// sent, since a camera may ask again on a kept or new connection (its nonce
// ran out). Whether authentication is already active does not matter to the
// rule.
//
// Pure: no I/O. Thread contract: none; the owning client's worker alone uses
// it.

#include <cstdint>
#include <string>
#include <string_view>

#include "net/http/http_auth.h"
#include "net/http/http_framing.h"

namespace velo {

class HttpAuthStep {
 public:
  enum class Verdict {
    kResend,  // send the request again, with the Authorization line
    kDone,    // the response stands: act on its status
  };

  // A new target (or a new start): forgets any challenge and takes these
  // credentials; nothing is sent with an Authorization line until a 401 asks.
  void Reset(std::string user, std::string password);
  // The next attempt may answer one challenge again; the answer in use stays.
  void NewAttempt() { attempts_ = 1; }

  // Weighs a final response.
  Verdict Take(const ResponseHead& head);

  // The Authorization line (CR LF included) for a request of `uri`, empty
  // while no challenge has been answered.
  std::string Line(std::string_view method, std::string_view uri);
  bool Active() const { return active_; }

 private:
  HttpAuth auth_;
  std::string user_;
  std::string password_;
  bool active_ = false;  // a challenge was answered: every request carries the line
  int32_t attempts_ = 1;  // 2 once this attempt answered its challenge
};

}  // namespace velo
