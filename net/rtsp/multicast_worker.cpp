/*
 * Runs one multicast attempt over two RTSP connections in turn: the first asks the camera about
 * the audio stream and is closed, the second carries the session. Once the conversation reaches
 * the multicast set-up, the worker joins the groups, restricts media to the camera's senders and
 * sends the next request; the media sockets join the wait set only after that, and keep-alives and
 * media steps run while playing.
 */
#include "net/rtsp/multicast_worker.h"

#include "common/debug_log.h"

namespace velo {

namespace {

constexpr uint32_t kRtspEvents = platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose;

}  // namespace

bool MulticastWorker::AskForAudioStream() {
  attempt_.Conversation().Begin(RtspState::kDescribeAudio);
  const AttemptTarget& target = attempt_.Target();
  if (!rtsp_.OpenStream(target.host, target.port, kRtspEvents, target.tls)) {
    attempt_.Fail(AttemptEnd::kNoData);
    return false;
  }
  platform::Waitable* all[] = {&rtsp_.Event(), &attempt_.Wake()};
  // Events are handled until the conversation leaves kDescribeAudio or the attempt is stopped.
  while (attempt_.Conversation().State() == RtspState::kDescribeAudio) {
    const int signalled = attempt_.Wait(all);
    if (signalled == RtspAttempt::kStop) break;
    if (signalled >= 0) attempt_.OnRtspEvents(rtsp_, false);
  }
  // The camera may close the connection after its answer.
  attempt_.ForgiveClose();
  // Closed in every case: the session uses a fresh connection that Run opens.
  rtsp_.Close();
  return attempt_.Going();
}

bool MulticastWorker::JoinGroups() {
  sockaddr_storage local{};
  // The local address of the RTSP connection picks the interface the groups are joined on.
  if (rtsp_.Endpoint().LocalAddress(local) != 0) return false;
  const RtspConversation& conversation = attempt_.Conversation();
  const size_t video = static_cast<size_t>(MediaChannel::kVideoRtp);
  const size_t audio = static_cast<size_t>(MediaChannel::kAudioRtp);
  // Only the camera's datagrams are taken from the groups: anyone on the
  // network can send to a group. Where the session names the sender, the
  // join itself is source-specific; the check on the sender holds in any
  // case, with the RTSP server as the sender unless another is named.
  const std::string videoSource = conversation.PlaysVideo() ? conversation.VideoSource() : std::string();
  const std::string audioSource = conversation.PlaysAudio() ? conversation.AudioSource() : std::string();
  // The RTSP server's address goes in first, and each named source is added after it.
  if (!media_.AcceptOnlyFrom(rtsp_.Endpoint())) return false;
  for (const std::string& source : {videoSource, audioSource}) {
    if (!source.empty()) media_.AlsoAcceptFrom(source);
  }
  if (conversation.PlaysVideo() && !media_.JoinGroup(video, conversation.VideoDestination(),
                                                     conversation.VideoMulticastPort(), local, videoSource)) {
    DebugLog("RTSP multicast: cannot join the video group %s:%d", conversation.VideoDestination().c_str(),
             static_cast<int>(conversation.VideoMulticastPort()));
    return false;
  }
  if (conversation.PlaysAudio() && !media_.JoinGroup(audio, conversation.AudioDestination(),
                                                     conversation.AudioMulticastPort(), local, audioSource)) {
    DebugLog("RTSP multicast: cannot join the audio group %s:%d", conversation.AudioDestination().c_str(),
             static_cast<int>(conversation.AudioMulticastPort()));
    return false;
  }
  return true;
}

AttemptEnd MulticastWorker::Run() {
  const AttemptTarget& target = attempt_.Target();
  attempt_.SetRequestSocket(&rtsp_, false);
  // Multicast RTCP is not answered, so no answer writer is given.
  attempt_.Router().Reset({.answerRtcp = false, .video = target.rtsp.videoEnabled, .audio = target.rtsp.audioEnabled},
                          nullptr);
  // An attempt that ended on its own keeps its end; otherwise a failed first connection counts as
  // no data.
  if (!AskForAudioStream()) return attempt_.End() != AttemptEnd::kRunning ? attempt_.End() : AttemptEnd::kNoData;

  RtspConversation& conversation = attempt_.Conversation();
  conversation.BeginStreamConnection();
  // Reply bytes left from the first connection are cleared before the second one opens.
  attempt_.Reply().Clear();
  if (!rtsp_.OpenStream(target.host, target.port, kRtspEvents, target.tls)) return AttemptEnd::kNoData;
  bool joined = false;
  const auto media = media_.Waitables();
  platform::Waitable* rtspOnly[] = {&rtsp_.Event(), &attempt_.Wake()};
  platform::Waitable* all[] = {&rtsp_.Event(), media[0], media[1], media[2], media[3], &attempt_.Wake()};
  for (;;) {
    // Until the groups are joined, only the RTSP connection and the wake object are waited on.
    const int signalled = joined ? attempt_.Wait(all) : attempt_.Wait(rtspOnly);
    if (signalled == RtspAttempt::kStop) break;
    if (signalled >= 0) {
      attempt_.OnRtspEvents(rtsp_, false);
      // Read asks Going between sockets, so once the attempt stops, the remaining sockets are not
      // read.
      if (joined) media_.Read(attempt_.Router(), [this] { return attempt_.Going(); });
    }
    // Checked on every wake-up, signalled or not, so the join follows the reply that set this
    // state.
    if (attempt_.Going() && conversation.State() == RtspState::kMulticastSetup) {
      if (!JoinGroups()) {
        attempt_.Fail(AttemptEnd::kNoData);
        break;
      }
      joined = true;
      conversation.OnMulticastJoined();
      if (!attempt_.SendRequest()) break;
    }
    if (conversation.State() == RtspState::kPlaying) {
      // A keep-alive that cannot be sent ends the loop.
      if (attempt_.Policy().TakeKeepAlive(attempt_.Driver().Now()) && !attempt_.SendRequest()) break;
      attempt_.MediaStepWhenPlaying();
    }
  }
  return attempt_.End();
}

}  // namespace velo
