#include "net/rtsp/tunnel_worker.h"

#include <algorithm>

#include "net/http/request_text.h"
#include "net/rtsp/rtsp_tunnel.h"

namespace velo {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

namespace {

std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool TunnelWorker::Open() {
  const AttemptTarget& target = attempt_.Target();
  for (WatchedSocket* socket : {&get_, &post_}) {
    socket->Endpoint().SetAddress(target.host, target.port);
    if (socket->Endpoint().Create(0, SOCK_STREAM, 0) != 0) return false;
    if (target.tls && socket->Endpoint().StartTls(*target.tls) != 0) return false;
  }
  SetVideoReceiveBuffer(get_.Endpoint());
  if (!get_.Select(kFdRead | kFdWrite | kFdConnect | kFdClose)) return false;
  if (!post_.Select(kFdWrite | kFdClose)) return false;
  return get_.Endpoint().Connect() == 0 && post_.Endpoint().Connect() == 0;
}

void TunnelWorker::OnGetEvents() {
  RtspConversation& conversation = attempt_.Conversation();
  const platform::NetworkEvents events = get_.Take();
  if (events.Has(kFdConnect) && events.connectError != 0) {
    attempt_.Fail(AttemptEnd::kNoData);
    return;
  }
  if (events.Has(kFdWrite) && conversation.State() == RtspState::kTunnelSetup && cookie_.empty()) {
    cookie_ = MakeSessionCookie();
    if (!attempt_.SendAll(get_, Bytes(TunnelGetRequest(RequestPath(attempt_.Target().rtsp.streamPath), cookie_)))) {
      return;
    }
  }
  ByteBuffer& reply = attempt_.Reply();
  const bool settingUp = conversation.State() == RtspState::kTunnelSetup;
  // Until the GET is answered, no more is read than one byte past the bound
  // of its head: enough for the check to refuse a head that does not end.
  const int32_t readLimit =
      settingUp ? static_cast<int32_t>(kTunnelMaxReplyHead + 1 - std::min<size_t>(reply.View().size(), kTunnelMaxReplyHead))
                : RtspAttempt::kReadChunk;
  if (events.Has(kFdRead) && get_.Endpoint().ReceiveAppend(reply, std::min(readLimit, RtspAttempt::kReadChunk))) {
    if (settingUp) {
      size_t headerLength = 0;
      switch (CheckTunnelGetReply(reply.View(), &headerLength, &replyScan_)) {
        case TunnelReply::kIncomplete:
          break;
        case TunnelReply::kAccepted:
          reply.Erase(0, static_cast<int32_t>(headerLength));
          conversation.OnTunnelOpened();
          break;
        case TunnelReply::kRefused:
          // A refusal (a 401, another status, a head without end) is not
          // going to turn into a tunnel; waiting for the idle limit would
          // only keep reading what the camera sends behind it.
          attempt_.Fail(AttemptEnd::kNoData);
          return;
      }
    } else {
      attempt_.HandleReplies(true);
    }
  } else if (events.Has(kFdRead)) {
    attempt_.NoteReadFailure(get_);
  }
  if (events.Has(kFdClose)) attempt_.Fail(AttemptEnd::kClosed);
}

void TunnelWorker::OnPostEvents() {
  const platform::NetworkEvents events = post_.Take();
  if (events.Has(kFdWrite) && attempt_.Conversation().State() == RtspState::kDescribe && !postSent_) {
    if (!attempt_.SendAll(post_, Bytes(TunnelPostRequest(RequestPath(attempt_.Target().rtsp.streamPath), cookie_)))) {
      return;
    }
    postSent_ = true;
    if (!attempt_.SendRequest()) return;
  }
  if (events.Has(kFdClose)) attempt_.Fail(AttemptEnd::kClosed);
}

AttemptEnd TunnelWorker::Run() {
  attempt_.Conversation().Begin(RtspState::kTunnelSetup);
  if (!Open()) return AttemptEnd::kNoData;
  attempt_.SetRequestSocket(&post_, true);
  const AttemptTarget& target = attempt_.Target();
  attempt_.Router().Reset({.answerRtcp = true, .video = target.rtsp.videoEnabled, .audio = target.rtsp.audioEnabled},
                          &answers_);

  platform::Waitable* getOnly[] = {&get_.Event(), &attempt_.Wake()};
  platform::Waitable* both[] = {&get_.Event(), &post_.Event(), &attempt_.Wake()};
  for (;;) {
    const RtspState state = attempt_.Conversation().State();
    // The POST connection is not looked at before the tunnel is open nor
    // while playing: an early writable report stays pending until then.
    const bool onlyGet = state == RtspState::kTunnelSetup || state == RtspState::kPlaying;
    const int signalled = onlyGet ? attempt_.Wait(getOnly) : attempt_.Wait(both);
    if (signalled == RtspAttempt::kStop) break;
    if (signalled >= 0) {
      OnGetEvents();
      if (!onlyGet && attempt_.Going()) OnPostEvents();
    }
    attempt_.MediaStepWhenPlaying();
  }
  return attempt_.End();
}

}  // namespace velo
