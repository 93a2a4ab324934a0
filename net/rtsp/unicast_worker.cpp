/*
 * Runs one RTSP attempt with RTP over UDP unicast. It opens the RTSP connection, binds the media
 * sockets in that connection's family, announces their ports and resets the router with this
 * worker as its RTCP answer writer. It then loops, waiting on the RTSP socket, the four media
 * waitables and the attempt's wake event, until the attempt returns kStop.
 */
#include "net/rtsp/unicast_worker.h"

#include <string>

namespace velo {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

AttemptEnd UnicastWorker::Run() {
  RtspConversation& conversation = attempt_.Conversation();
  conversation.Begin(RtspState::kDescribe);
  const AttemptTarget& target = attempt_.Target();
  // Any failure before the loop returns kNoData at once, without calling the attempt's End().
  if (!rtsp_.OpenStream(target.host, target.port, kFdRead | kFdWrite | kFdConnect | kFdClose, target.tls)) {
    return AttemptEnd::kNoData;
  }
  int32_t videoPort = 0;
  int32_t audioPort = 0;
  if (!media_.BindFree(rtsp_.Endpoint().Family(), &videoPort, &audioPort)) return AttemptEnd::kNoData;
  if (!media_.AcceptOnlyFrom(rtsp_.Endpoint())) return AttemptEnd::kNoData;
  conversation.SetClientPorts(videoPort, audioPort);
  attempt_.SetRequestSocket(&rtsp_, false);
  attempt_.Router().Reset({.answerRtcp = true, .video = target.rtsp.videoEnabled, .audio = target.rtsp.audioEnabled},
                          this);

  const auto media = media_.Waitables();
  platform::Waitable* all[] = {&rtsp_.Event(), media[0], media[1], media[2], media[3], &attempt_.Wake()};
  std::string source;  // the SETUP replies' media source, once taken
  for (;;) {
    const int signalled = attempt_.Wait(all);
    if (signalled == RtspAttempt::kStop) break;
    if (signalled >= 0) {
      attempt_.OnRtspEvents(rtsp_, false);
      // A SETUP reply may name a media source other than the RTSP peer. Comparing it with the last
      // one seen adds each new source to the accepted senders only once.
      if (conversation.MediaSource() != source) {
        source = conversation.MediaSource();
        media_.AlsoAcceptFrom(source);
      }
      // The reads stop early once the attempt is no longer going.
      media_.Read(attempt_.Router(), [this] { return attempt_.Going(); });
    }
    // This runs after every wake, including one where no socket was signalled.
    attempt_.MediaStepWhenPlaying();
  }
  return attempt_.End();
}

bool UnicastWorker::WriteRtcpAnswer(MediaChannel channel,
                                    std::span<const uint8_t, RtcpReceiverReport::kReportSize> report) {
  const int size = static_cast<int>(report.size());
  // Success means the whole report went out in one datagram. The channel value indexes the media
  // endpoint, and the reply goes to the sender of that socket's last datagram.
  return media_.Endpoint(static_cast<size_t>(channel)).SendToLastPeer(report.data(), size) == size;
}

}  // namespace velo
