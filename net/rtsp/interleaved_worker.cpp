/*
 * Runs one attempt over a single RTSP connection: once it is open, the worker makes it the request
 * socket, resets the router to answer RTCP through the interleaved writer, then waits and handles
 * events until the attempt stops.
 */
#include "net/rtsp/interleaved_worker.h"

namespace velo {

AttemptEnd InterleavedWorker::Run() {
  attempt_.Conversation().Begin(RtspState::kDescribe);
  const AttemptTarget& target = attempt_.Target();
  if (!rtsp_.OpenStream(target.host, target.port,
                        platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose,
                        target.tls)) {
    return AttemptEnd::kNoData;
  }
  attempt_.SetRequestSocket(&rtsp_, false);
  attempt_.Router().Reset({.answerRtcp = true, .video = target.rtsp.videoEnabled, .audio = target.rtsp.audioEnabled},
                          &answers_);
  platform::Waitable* all[] = {&rtsp_.Event(), &attempt_.Wake()};
  for (;;) {
    const int signalled = attempt_.Wait(all);
    if (signalled == RtspAttempt::kStop) break;
    if (signalled >= 0) attempt_.OnRtspEvents(rtsp_, true);
    // Called on every wake-up, signalled or not.
    attempt_.MediaStepWhenPlaying();
  }
  return attempt_.End();
}

}  // namespace velo
