#pragma once
// RTSP tunnelled over HTTP: the GET connection brings the camera's replies
// and, once playing, the '$'-framed media (our receiver reports go back on it
// framed, not encoded); the POST connection takes our requests, Base64-encoded.
// Until the GET is accepted, and while playing, only the GET connection is
// watched.
//
// Threads: the RTSP client's thread only.

#include <cstddef>
#include <string>

#include "net/rtsp/transport_worker.h"

namespace velo {

class TunnelWorker final : public TransportWorker {
 public:
  explicit TunnelWorker(RtspAttempt& attempt) : attempt_(attempt), answers_(attempt, get_) {}
  AttemptEnd Run() override;

 private:
  bool Open();
  void OnGetEvents();
  void OnPostEvents();

  RtspAttempt& attempt_;
  WatchedSocket get_;
  WatchedSocket post_;
  InterleavedAnswerWriter answers_;
  std::string cookie_;
  bool postSent_ = false;
  size_t replyScan_ = 0;  // where the search for the GET reply's blank line resumes
};

}  // namespace velo
