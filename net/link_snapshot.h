#pragma once
// A stream client's counters at one moment, from which the camera session
// tells what became of its connection (session/link_outcome.h).

#include <cstdint>

namespace velo {

struct LinkSnapshot {
  int32_t endedAttempts = 0;  // connection attempts that have ended so far
  int32_t lastStatus = 0;     // the camera's last status code; 0: it never answered
  int32_t pictures = 0;       // pictures received so far
  bool unplayable = false;    // the camera described or sent what cannot be shown (a codec, a picture size)
  bool certificateRefused = false;  // the last ended attempt refused the camera's TLS certificate
};

}  // namespace velo
