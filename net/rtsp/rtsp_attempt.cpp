#include "net/rtsp/rtsp_attempt.h"

#include "common/debug_log.h"
#include "net/rtsp/interleaved_framing.h"
#include "net/rtsp/rtsp_tunnel.h"

namespace velo {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

RtspAttempt::RtspAttempt(AttemptTarget target, AttemptDriver& driver, AttemptPolicy& policy, RtspMediaRouter& router,
                         platform::Event& wake)
    : target_(std::move(target)),
      driver_(driver),
      policy_(policy),
      router_(router),
      wake_(wake),
      conversation_(target_.transport, target_.rtsp) {
  policy_.BeginAttempt(driver_.Now());
}

int RtspAttempt::Wait(std::span<platform::Waitable* const> objects) {
  if (!Going()) return kStop;
  const int signalled = platform::WaitForAny(objects, AttemptPolicy::WaitMs(target_.playoutDelayMs));
  switch (policy_.OnWake(driver_.Now(), signalled >= 0, driver_.LastTouch())) {
    case AttemptPolicy::Verdict::kGoOn:
      break;
    case AttemptPolicy::Verdict::kIdle:
      Fail(AttemptEnd::kNoData);
      return kStop;
    case AttemptPolicy::Verdict::kUntouched:
      // Nobody looks at the pictures any more: the client ends itself.
      DebugLog("RTSP client %s: no sign of life from the session, ending", target_.host.c_str());
      driver_.EndClient();
      return kStop;
  }
  return driver_.Running() ? signalled : kStop;
}

void RtspAttempt::WaitForRoom(WatchedSocket& socket) {
  platform::Waitable* objects[] = {&socket.Event(), &wake_};
  if (platform::WaitForAny(objects, AttemptPolicy::WaitMs(target_.playoutDelayMs)) != 0) return;
  platform::NetworkEvents events = socket.Event().Enumerate();
  const bool room = events.Has(kFdWrite);
  events.events &= ~static_cast<uint32_t>(kFdWrite);
  socket.Carry(events);
  // Unread data keeps the event signalled while the worker is in here; a
  // short wait keeps that from spinning until room comes.
  if (!room) wake_.Wait(1);
}

bool RtspAttempt::SendAll(WatchedSocket& socket, std::span<const uint8_t> bytes) {
  size_t sent = 0;
  const uint32_t start = driver_.Now();
  while (sent < bytes.size() && driver_.Running()) {
    const int n = socket.Endpoint().Send(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (n > 0) {
      // Over TLS the first send finishes the handshake: the camera answered.
      if (sent == 0 && socket.Endpoint().UsesTls()) policy_.NoteEvent(driver_.Now());
      sent += static_cast<size_t>(n);
      continue;
    }
    const int error = platform::LastSocketError();
    // A camera that takes nothing for the idle limit is as good as gone.
    if (n < 0 && platform::IsWouldBlock(error) && !AttemptPolicy::SendTimedOut(driver_.Now(), start)) {
      WaitForRoom(socket);
      continue;
    }
    if (socket.Endpoint().TlsFailed()) {
      DebugLog("RTSP client %s: %s", target_.host.c_str(), socket.Endpoint().TlsFailure().c_str());
      Fail(socket.Endpoint().TlsCertificateRefused() ? AttemptEnd::kCertificateRefused : AttemptEnd::kNoData);
      return false;
    }
    if (socket.Endpoint().TlsHandshakePending()) {
      // The camera took the connection and then never answered the TLS
      // handshake: nothing of ours was refused, the camera is silent, and it
      // gets the short pause of a camera that sent nothing.
      DebugLog("RTSP client %s: the TLS handshake was not answered", target_.host.c_str());
      Fail(AttemptEnd::kNoData);
      return false;
    }
    Fail(AttemptEnd::kSendFailed);
    return false;
  }
  return sent == bytes.size();
}

void RtspAttempt::NoteReadFailure(const WatchedSocket& socket) {
  if (socket.Endpoint().TlsCertificateRefused()) Fail(AttemptEnd::kCertificateRefused);
}

bool RtspAttempt::SendRequest() {
  if (requestSocket_ == nullptr) return false;
  const std::string request = conversation_.Request();
  if (request.empty()) return true;
  const std::string text = base64_ ? TunnelEncodeRequest(request) : request;
  return SendAll(*requestSocket_, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

void RtspAttempt::HandleReplies(bool interleaved) {
  while (end_ == AttemptEnd::kRunning && !reply_.Empty()) {
    if (conversation_.State() == RtspState::kPlaying && interleaved) {
      // Garbage without any '$' is dropped whole; what stays is an
      // incomplete frame, bounded by the 16-bit length.
      router_.TakeInterleaved(reply_);
      return;
    }
    if (interleaved && reply_.Data()[0] == '$' &&
        (reply_.Length() < 2 || router_.Channels().Carries(reply_.Data()[1]))) {
      // Media or RTCP of a session already running may come before a reply
      // (a server that starts sending at SETUP): it is used, not mistaken for
      // a malformed reply. An incomplete frame is bounded by its 16-bit size.
      const size_t frame = LeadingInterleavedFrame(reply_.View(), router_.Channels());
      if (frame == 0) return;
      const std::span<const uint8_t> bytes = reply_.View().subspan(0, frame);
      router_.OnFrame(bytes[1], bytes.subspan(kInterleavedHeaderSize));
      reply_.Erase(0, static_cast<int32_t>(frame));
      continue;
    }
    const RtspConversation::Outcome outcome = conversation_.HandleReply(reply_);
    // The media that follows a SETUP reply comes on the channels it named.
    if (interleaved) router_.SetChannels(conversation_.Channels());
    switch (outcome) {
      case RtspConversation::Outcome::kIncomplete:
        return;
      case RtspConversation::Outcome::kFailed:
        if (conversation_.ChannelsRefused()) {
          DebugLog("RTSP client %s: the SETUP reply names interleaved channels that cannot be used",
                   target_.host.c_str());
        }
        Fail(AttemptEnd::kRtspError);
        return;
      case RtspConversation::Outcome::kDescribed:
        driver_.OnDescribed(conversation_.Description());
        if (!SendRequest()) return;
        break;
      case RtspConversation::Outcome::kSend:
        if (!SendRequest()) return;
        break;
      case RtspConversation::Outcome::kHandled:
        break;
    }
    if (conversation_.State() == RtspState::kMulticastSetup || conversation_.State() == RtspState::kDescribe) {
      // The workers act on these states themselves.
      return;
    }
  }
}

void RtspAttempt::OnRtspEvents(WatchedSocket& rtsp, bool interleaved) {
  const platform::NetworkEvents events = rtsp.Take();
  if (events.Has(kFdConnect) && events.connectError != 0) {
    Fail(AttemptEnd::kNoData);
    return;
  }
  if (events.Has(kFdWrite) && conversation_.State() != RtspState::kPlaying && !SendRequest()) return;
  if (events.Has(kFdRead)) {
    if (rtsp.Endpoint().ReceiveAppend(reply_, kReadChunk)) {
      HandleReplies(interleaved);
    } else {
      NoteReadFailure(rtsp);
    }
  }
  if (events.Has(kFdClose)) Fail(AttemptEnd::kClosed);
}

void RtspAttempt::MediaStepWhenPlaying() {
  if (conversation_.State() == RtspState::kPlaying) driver_.MediaStep();
}

bool InterleavedAnswerWriter::WriteRtcpAnswer(MediaChannel channel,
                                              std::span<const uint8_t, RtcpReceiverReport::kReportSize> report) {
  // The channel the server's SETUP reply named for this stream's RTCP; none
  // when it named a single channel.
  const int32_t wire = attempt_.Router().Channels().Channel(channel);
  if (wire == InterleavedChannelMap::kNone) return false;
  const std::array<uint8_t, kInterleavedHeaderSize + RtcpReceiverReport::kReportSize> frame =
      FrameInterleaved(static_cast<uint8_t>(wire), report);
  return attempt_.SendAll(socket_, frame);
}

}  // namespace velo
