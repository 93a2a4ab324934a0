/*
 * Runs one camera's RTSP session on its own thread as a loop of connection attempts. Each attempt
 * picks a transport from the stream type and resets the conversation, the depacketizers and the
 * RTCP reports. It then runs a transport loop that waits on socket events, passes received bytes
 * to HandleReplies and passes datagrams to the RTP and RTCP handlers. status_ ends a loop; the
 * attempt's result is published in lastStatus_, and a random pause follows. Counters read from
 * other threads are atomics.
 */
#include "session/rtsp_client.h"

#include <sys/socket.h>

#include <cerrno>
#include <random>

#include "common/debug_log.h"
#include "media/audio_player.h"
#include "media/codec_library.h"
#include "net/http/base64.h"
#include "session/h264_depacketizer.h"
#include "net/rtsp/interleaved_framing.h"
#include "session/jpeg_depacketizer.h"
#include "session/mpeg4_depacketizer.h"
#include "net/http/request_text.h"
#include "net/rtsp/rtsp_tunnel.h"
#include "session/video_depacketizer.h"
#include "platform/clock.h"
#include "platform/random.h"

namespace velo {

using platform::kFdClose;
using platform::kFdConnect;
using platform::kFdRead;
using platform::kFdWrite;

namespace {

// Receive buffer size, 0x80000 bytes (512 KiB), set on the video RTP socket and on the tunnel's
// GET socket.
constexpr int kVideoReceiveBuffer = 0x80000;
// Bytes read from the RTSP connection per wake-up. Interleaved media of a
// few Mbit/s would need hundreds of small reads a second; 16 KiB takes a
// frame's packets in a few.
constexpr int32_t kRtspReadChunk = 16384;
// At most this many bytes are asked for in one datagram read.
constexpr int32_t kDatagramSize = 10000;
// Datagrams read per socket and wake-up: enough to empty a burst of a key
// frame without starving the other sockets.
constexpr int kDatagramsPerWake = 64;
// The pause between attempts is slept in steps of this length, so a stop is noticed within one
// step.
constexpr uint32_t kPauseStepMs = 50;

// The setsockopt result is not checked, so the attempt goes on with whatever buffer the socket
// has.
void SetReceiveBuffer(const SocketEndpoint& socket) {
  const int size = kVideoReceiveBuffer;
  ::setsockopt(socket.Handle(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

}  // namespace

// The stream type fixes the video codec for the object's life, and with it the depacketizer: JPEG,
// H.264, or MPEG-4 for every other codec value. jpeg_ is a plain pointer into the JPEG
// depacketizer that video_ owns, so the JPEG-only calls need no cast.
IPCameraRTP_over_UDP::IPCameraRTP_over_UDP(const ConnectionSettings& settings, const LiveSwitches* live,
                                           StreamFacts* facts, media::CodecLibrary* codecs,
                                           platform::Event* displayEvent, VideoFrameSink* recorder,
                                           AudioFrameSink* audioRecorder)
    : settings_(settings), live_(live), facts_(facts), codecs_(codecs), displayEvent_(displayEvent),
      recorder_(recorder) {
  videoCodec_ = VideoCodecOf(settings_.streamType);
  switch (videoCodec_) {
    case VideoCodec::kJpeg: {
      auto jpeg = std::make_unique<JpegDepacketizer>(displayEvent_, recorder_);
      jpeg_ = jpeg.get();
      video_ = std::move(jpeg);
      break;
    }
    case VideoCodec::kH264: {
      // A null codec library gives the depacketizer a null decoder.
      auto h264 = std::make_unique<H264Depacketizer>(codecs_ != nullptr ? codecs_->h264() : nullptr, displayEvent_,
                                                     recorder_);
      // Its decoded pictures count in the stream's received frames.
      h264->SetStreamFacts(facts_);
      video_ = std::move(h264);
      break;
    }
    default:
      video_ = std::make_unique<Mpeg4Depacketizer>(codecs_ != nullptr ? codecs_->mpeg4() : nullptr, displayEvent_,
                                                   facts_);
      break;
  }
  // The audio player is made whatever the video codec, with the same, possibly null, codec library
  // and the audio recorder.
  player_ = std::make_unique<AudioPlayer>();
  player_->SetDecoders(codecs_);
  player_->SetRecorder(audioRecorder);
}

IPCameraRTP_over_UDP::~IPCameraRTP_over_UDP() { Stop(); }

// Start refuses a second thread. Touch stamps lastActivity_ before the thread runs, so WaitStep
// does not see an old stamp and end the client at once.
bool IPCameraRTP_over_UDP::Start() {
  if (thread_.Started()) return false;
  reply_.Clear();
  datagram_.Clear();
  Touch();
  return thread_.Start([this] { Run(); }, "rtsp-client");
}

// wake_ is passed so that a thread waiting in WaitStep or in a pause step can see the stop.
void IPCameraRTP_over_UDP::Stop() { thread_.Stop(&wake_); }

void IPCameraRTP_over_UDP::Touch() { lastActivity_.store(platform::TickCount(), std::memory_order_relaxed); }

int32_t IPCameraRTP_over_UDP::PictureCount() const { return video_->PictureCount(); }

// Returns 0 for streams that are not JPEG, because jpeg_ is null then.
int32_t IPCameraRTP_over_UDP::CopyLatestJpeg(ByteBuffer& out) const {
  return jpeg_ != nullptr ? jpeg_->CopyLatestJpeg(out) : 0;
}

RtspTransport IPCameraRTP_over_UDP::TransportOfType() const { return TypeInfo(settings_.streamType).transport; }

// Each attempt starts from a new conversation built from the current settings and the live video
// and audio switches. Both idle ticks restart here, so the new attempt is not judged by the
// previous one's silence.
void IPCameraRTP_over_UDP::ResetAttempt(RtspTransport transport) {
  transport_ = transport;
  RtspTarget target;
  // urlHost, when set, replaces host only in the RTSP URL; OpenRtspSocket still connects to
  // settings_.host.
  target.urlHost = settings_.urlHost.empty() ? settings_.host : settings_.urlHost;
  target.streamPath = settings_.streamPath;
  target.user = settings_.user;
  target.password = settings_.password;
  target.videoEnabled = live_->VideoEnabled();
  target.audioEnabled = live_->AudioEnabled();
  rtsp_ = std::make_unique<RtspConversation>(transport, std::move(target));
  status_ = kRunning;
  reply_.Clear();
  // No video reaches the depacketizer until OnDescribed finds the described codec equal to this
  // one.
  sdpVideoMatches_ = false;
  video_->Reset();
  video_->SetDelay(settings_.playoutDelay);
  audio_.Reset();
  player_->Reset(settings_.playoutDelay);
  videoReport_.Reset();
  audioReport_.Reset();
  lastEventTick_ = platform::TickCount();
  lastKeepAliveTick_ = lastEventTick_;
}

// Pause length in 50 ms steps. After no data or a close it is 100 to 180 steps (5 to 9 s);
// otherwise 600 to 780 steps (30 to 39 s). For example, r % 5 == 2 gives 140 steps, which is 7 s.
uint32_t IPCameraRTP_over_UDP::PauseSteps(int32_t status) {
  const uint32_t r = platform::CryptoRandomU32();
  if (status == kNoData || status == kClosed) return (r % 5) * 20 + 100;
  return (r % 10) * 20 + 600;
}

void IPCameraRTP_over_UDP::Run() {
  while (thread_.Running()) {
    // The transport is read from the stream type again for every attempt.
    const RtspTransport transport = TransportOfType();
    ResetAttempt(transport);
    attempts_.fetch_add(1, std::memory_order_relaxed);
    int32_t status = kNoData;
    switch (transport) {
      case RtspTransport::kUdp:
        status = RunUnicast();
        break;
      case RtspTransport::kTcp:
        status = RunInterleaved();
        break;
      case RtspTransport::kMulticast:
        status = RunMulticast();
        break;
      case RtspTransport::kHttp:
        status = RunTunnel();
        break;
    }
    // Sockets are closed before the status is published and before the pause, so none stays open
    // during the wait.
    CloseSockets();
    lastStatus_.store(status, std::memory_order_relaxed);
    DebugLog("IPCameraRTP_over_UDP %s: attempt ended with status %d (RTSP %d), %d pictures so far",
             settings_.host.c_str(), static_cast<int>(status), static_cast<int>(rtsp_->LastStatus()),
             static_cast<int>(video_->PictureCount()));
    const uint32_t steps = PauseSteps(status);
    for (uint32_t i = 0; i < steps && thread_.Running(); ++i) wake_.Wait(kPauseStepMs);
  }
}

// With a playout delay the wait is 20 ms, so MediaStep, which runs after every wait, is called
// more often; without one the wait is 100 ms.
uint32_t IPCameraRTP_over_UDP::WaitMs() const { return settings_.playoutDelay != 0 ? 20 : 100; }

// Returns the signalled object's index, a negative value from WaitForAny when nothing was
// signalled, or -2 when the attempt must end. It sets kNoData after kIdleLimitMs without any
// event. It stops the whole thread when Touch has not been called for kTouchLimitMs.
int IPCameraRTP_over_UDP::WaitStep(std::span<platform::Waitable* const> objects) {
  if (!thread_.Running() || status_ != kRunning) return -2;
  const int signalled = platform::WaitForAny(objects, WaitMs());
  const uint32_t now = platform::TickCount();
  if (signalled >= 0) {
    lastEventTick_ = now;
  } else if (platform::TickExpired(now, lastEventTick_, kIdleLimitMs)) {
    status_ = kNoData;
    return -2;
  }
  if (platform::TickExpired(now, lastActivity_.load(std::memory_order_relaxed), kTouchLimitMs)) {
    // Nobody looks at the pictures any more: the client ends itself.
    DebugLog("IPCameraRTP_over_UDP: no sign of life from the session, ending");
    thread_.RequestStop();
    return -2;
  }
  // Checked again because a stop may have been requested during the wait.
  if (!thread_.Running()) return -2;
  return signalled;
}

// The socket is registered for connect, write, read and close events before Connect. A nonzero
// Connect result ends the attempt here; a later connect error arrives as kFdConnect in
// OnRtspEvents.
bool IPCameraRTP_over_UDP::OpenRtspSocket() {
  SocketEndpoint& rtsp = sockets_[kRtsp];
  rtsp.SetAddress(settings_.host, settings_.rtspPort);
  if (rtsp.Create(0, SOCK_STREAM, 0) != 0) return false;
  if (rtsp.Select(events_[kRtsp], kFdRead | kFdWrite | kFdConnect | kFdClose) != 0) return false;
  return rtsp.Connect() == 0;
}

// Only the stream sockets are shut down first; every socket in sockets_ is closed, whether open or
// not.
void IPCameraRTP_over_UDP::CloseSockets() {
  if (sockets_[kRtsp].IsOpen()) sockets_[kRtsp].Shutdown(SHUT_RDWR);
  for (SocketEndpoint& socket : sockets_) socket.Close();
  if (tunnelGet_.IsOpen()) tunnelGet_.Shutdown(SHUT_RDWR);
  if (tunnelPost_.IsOpen()) tunnelPost_.Shutdown(SHUT_RDWR);
  tunnelGet_.Close();
  tunnelPost_.Close();
}

// Sends until every byte is out, sleeping 1 ms and retrying while the socket would block, for at
// most kIdleLimitMs from the start. Any other error, a zero return or running out of time sets
// kSendFailed. A stop during the loop returns false without setting a status.
bool IPCameraRTP_over_UDP::SendAll(SocketEndpoint& socket, const void* bytes, size_t length) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  size_t sent = 0;
  // A camera that takes nothing for this long is as good as gone.
  const uint32_t start = platform::TickCount();
  while (sent < length && thread_.Running()) {
    const int n = socket.Send(data + sent, static_cast<int>(length - sent));
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    const int error = platform::LastSocketError();
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK) &&
        !platform::TickExpired(platform::TickCount(), start, kIdleLimitMs)) {
      platform::SleepMs(1);
      continue;
    }
    status_ = kSendFailed;
    return false;
  }
  return sent == length;
}

bool IPCameraRTP_over_UDP::SendRequest() {
  const std::string request = rtsp_->Request();
  // An empty request means the conversation has nothing to send, which counts as success.
  if (request.empty()) return true;
  // Over the HTTP tunnel, requests go base64-encoded on the POST connection, while replies arrive
  // on the GET connection.
  if (transport_ == RtspTransport::kHttp) {
    const std::string encoded = Base64Encode(std::span(reinterpret_cast<const uint8_t*>(request.data()), request.size()));
    return SendAll(tunnelPost_, encoded.data(), encoded.size());
  }
  return SendAll(sockets_[kRtsp], request.data(), request.size());
}

// Writes what the description says into the stream facts in one update. It then decides whether
// video packets will be used and hands the codec configuration to the matching depacketizer.
void IPCameraRTP_over_UDP::OnDescribed() {
  const SessionDescription& sdp = rtsp_->Description();
  int32_t audioFormat = 0;
  facts_->Update([&](StreamInfo& info) {
    if (sdp.video.present) {
      info.videoCodec = sdp.video.codec;
      // A width or height of zero or less in the description keeps the size already known.
      if (sdp.video.width > 0 && sdp.video.height > 0) {
        info.videoWidth = sdp.video.width;
        info.videoHeight = sdp.video.height;
      }
      info.frameRate = sdp.video.frameRate;
    }
    info.hasVideo = sdp.video.present;
    info.hasAudio = sdp.audio.present;
    // A negative format keeps the earlier one; audioFormat takes whichever value results, for the
    // audio depacketizer below.
    if (sdp.audio.format >= 0) info.audioFormat = sdp.audio.format;
    audioFormat = info.audioFormat;
    // Talk-back over RTP answers to the port the camera announced for its audio.
    if (sdp.audio.present && transport_ != RtspTransport::kMulticast && sdp.audio.port > 0 &&
        sdp.audio.port < 65536) {
      info.udpAudioPort = static_cast<uint16_t>(sdp.audio.port);
    }
  });

  sdpVideoMatches_ = sdp.video.present && sdp.video.codec == videoCodec_;
  if (sdp.video.present && !sdpVideoMatches_) {
    DebugLog("IPCameraRTP_over_UDP: the camera sends video codec %d, the stream type expects %d",
             static_cast<int>(sdp.video.codec), static_cast<int>(videoCodec_));
  }
  if (sdpVideoMatches_ && !sdp.video.config.empty()) {
    if (videoCodec_ == VideoCodec::kH264) {
      // The cast holds because the constructor made the depacketizer for videoCodec_, and
      // sdpVideoMatches_ has just shown that the described codec equals it.
      static_cast<H264Depacketizer*>(video_.get())->SetParameterSets(sdp.video.config);
    }
    if (videoCodec_ == VideoCodec::kMpeg4) static_cast<Mpeg4Depacketizer*>(video_.get())->SetConfig(sdp.video.config);
  }
  if (sdp.audio.present) {
    audio_.SetFormat(audioFormat);
    if (sdp.audio.hasAacConfig) audio_.ApplyAacConfig(sdp.audio.aacConfig);
  }
}

// Consumes reply_ while the attempt runs. Once the connection is playing and interleaved,
// everything is parsed as '$' frames. Before that, a leading frame with a valid channel goes to
// the media paths, and anything else goes to the conversation, whose outcome may send the next
// request.
void IPCameraRTP_over_UDP::HandleReplies(bool interleaved) {
  while (status_ == kRunning && !reply_.Empty()) {
    if (rtsp_->State() == RtspState::kPlaying && interleaved) {
      const size_t used = ParseInterleaved(reply_.View(), [this](uint8_t channel, std::span<const uint8_t> payload) {
        OnInterleaved(channel, payload);
      });
      // Only the bytes the parser used are erased. For example, two whole frames and half a third
      // leave the half for the next read.
      reply_.Erase(0, static_cast<int32_t>(used));
      // Garbage without any '$' is dropped whole; what stays is an
      // incomplete frame, bounded by the 16-bit length.
      return;
    }
    // The channel byte is checked only when present, so a lone '$' is still treated as the start
    // of a frame.
    if (interleaved && reply_.Data()[0] == '$' && (reply_.Length() < 2 || reply_.Data()[1] < kInterleavedChannels)) {
      // Media or RTCP of a session already running may come before a reply
      // (a server that starts sending at SETUP): it is used, not mistaken for
      // a malformed reply. An incomplete frame is bounded by its 16-bit size.
      const size_t frame = LeadingInterleavedFrame(reply_.View());
      // Zero means the frame is not complete yet; its bytes stay for the next read.
      if (frame == 0) return;
      const std::span<const uint8_t> bytes = reply_.View().subspan(0, frame);
      // bytes[1] is the channel, and the payload follows the interleaved header.
      OnInterleaved(bytes[1], bytes.subspan(kInterleavedHeaderSize));
      reply_.Erase(0, static_cast<int32_t>(frame));
      continue;
    }
    const RtspConversation::Outcome outcome = rtsp_->HandleReply(reply_);
    switch (outcome) {
      case RtspConversation::Outcome::kIncomplete:
        return;
      case RtspConversation::Outcome::kFailed:
        status_ = kRtspError;
        return;
      case RtspConversation::Outcome::kDescribed:
        OnDescribed();
        // A failed send has already set status_ or follows a stop, so handling ends here.
        if (!SendRequest()) return;
        break;
      case RtspConversation::Outcome::kSend:
        if (!SendRequest()) return;
        break;
      case RtspConversation::Outcome::kHandled:
        break;
    }
    if (rtsp_->State() == RtspState::kMulticastSetup || rtsp_->State() == RtspState::kDescribe) {
      // The workers act on these states themselves.
      return;
    }
  }
}

// Handles the RTSP socket's events in a fixed order: connect error, write, read, close. Reading
// before the close check lets a final reply that comes with the close still be handled.
void IPCameraRTP_over_UDP::OnRtspEvents(bool interleaved) {
  const platform::NetworkEvents events = events_[kRtsp].Enumerate();
  if (events.Has(kFdConnect) && events.connectError != 0) {
    status_ = kNoData;
    return;
  }
  // A write event sends the conversation's next request only while not yet playing.
  if (events.Has(kFdWrite) && rtsp_->State() != RtspState::kPlaying && !SendRequest()) return;
  if (events.Has(kFdRead)) {
    if (sockets_[kRtsp].ReceiveAppend(reply_, kRtspReadChunk)) HandleReplies(interleaved);
  }
  // A close sets kClosed unconditionally, replacing whatever status the read left.
  if (events.Has(kFdClose)) status_ = kClosed;
}

// Reads up to kDatagramsPerWake datagrams, stopping at the first read that returns zero or less.
void IPCameraRTP_over_UDP::ReadDatagrams(Socket index) {
  if (!events_[index].Enumerate().Has(kFdRead)) return;
  for (int i = 0; i < kDatagramsPerWake; ++i) {
    datagram_.Clear();
    const int32_t n = sockets_[index].ReceiveFromAppend(datagram_, kDatagramSize);
    if (n <= 0) return;
    const std::span<const uint8_t> packet = datagram_.View();
    // In multicast, the live switches decide for each packet whether media is used, and no RTCP
    // answer is sent.
    const bool multicast = transport_ == RtspTransport::kMulticast;
    switch (index) {
      case kVideoRtp:
        if (!multicast || live_->VideoEnabled()) OnVideoRtp(packet);
        break;
      case kAudioRtp:
        if (!multicast || live_->AudioEnabled()) OnAudioRtp(packet);
        break;
      case kVideoRtcp:
        // The answer goes back through the same RTCP socket the report came in on.
        if (!multicast) OnRtcp(Stream::kVideo, packet, kVideoRtcp, false);
        break;
      case kAudioRtcp:
        if (!multicast) OnRtcp(Stream::kAudio, packet, kAudioRtcp, false);
        break;
      default:
        break;
    }
  }
}

// Binds a free RTP/RTCP pair for video, then a pair for audio searched from videoPort + 2 (for
// example, video 50000 gives an audio search from 50002). It registers the four media sockets for
// reads and gives both ports to the conversation. Each pass handles RTSP events, then datagrams,
// then MediaStep once playing.
int32_t IPCameraRTP_over_UDP::RunUnicast() {
  rtsp_->Begin(RtspState::kDescribe);
  if (!OpenRtspSocket()) return kNoData;
  // The media sockets use the RTSP socket's address family.
  const int family = sockets_[kRtsp].Family();
  const int videoPort =
      SocketEndpoint::BindFreePair(std::span<SocketEndpoint, 2>(&sockets_[kVideoRtp], 2), family, 0);
  if (videoPort == 0) return kNoData;
  const int audioPort =
      SocketEndpoint::BindFreePair(std::span<SocketEndpoint, 2>(&sockets_[kAudioRtp], 2), family, videoPort + 2);
  if (audioPort == 0) return kNoData;
  SetReceiveBuffer(sockets_[kVideoRtp]);
  for (int i = kVideoRtp; i < kSocketCount; ++i) {
    if (sockets_[i].Select(events_[i], kFdRead) != 0) return kNoData;
  }
  rtsp_->SetClientPorts(videoPort, audioPort);

  platform::Waitable* all[] = {&events_[0], &events_[1], &events_[2], &events_[3], &events_[4], &wake_};
  for (;;) {
    const int signalled = WaitStep(all);
    if (signalled == -2) break;
    if (signalled >= 0) {
      OnRtspEvents(false);
      // Datagram reading stops as soon as a handler changes status_.
      for (int i = kVideoRtp; i < kSocketCount && status_ == kRunning; ++i) ReadDatagrams(static_cast<Socket>(i));
    }
    // MediaStep also runs after timeouts, so audio scheduling and JPEG presentation go on when no
    // packet arrives.
    if (rtsp_->State() == RtspState::kPlaying) MediaStep();
  }
  return status_;
}

// Only the RTSP socket and wake_ are waited on; media arrives inside the replies.
int32_t IPCameraRTP_over_UDP::RunInterleaved() {
  rtsp_->Begin(RtspState::kDescribe);
  if (!OpenRtspSocket()) return kNoData;
  platform::Waitable* all[] = {&events_[kRtsp], &wake_};
  for (;;) {
    const int signalled = WaitStep(all);
    if (signalled == -2) break;
    if (signalled >= 0) OnRtspEvents(true);
    if (rtsp_->State() == RtspState::kPlaying) MediaStep();
  }
  return status_;
}

// After the probe, the RTSP socket is closed and the conversation's connection is reset to
// kDescribe on a new socket. Media sockets join their groups once the conversation reaches
// kMulticastSetup, and from then on they are waited on as well.
int32_t IPCameraRTP_over_UDP::RunMulticast() {
  // First a short connection asks for the audio-only stream; a camera
  // without one answers 404 and the main connection follows at once.
  rtsp_->Begin(RtspState::kDescribeAudio);
  if (!OpenRtspSocket()) return kNoData;
  {
    platform::Waitable* all[] = {&events_[kRtsp], &wake_};
    while (rtsp_->State() == RtspState::kDescribeAudio) {
      const int signalled = WaitStep(all);
      if (signalled == -2) break;
      if (signalled >= 0) OnRtspEvents(false);
    }
  }
  if (status_ == kClosed) status_ = kRunning;  // the camera may close after its answer
  // A stop during the probe with no other status set returns kNoData.
  if (status_ != kRunning || !thread_.Running()) return status_ != kRunning ? status_ : kNoData;
  sockets_[kRtsp].Shutdown(SHUT_RDWR);
  sockets_[kRtsp].Close();

  rtsp_->ResetConnection();
  rtsp_->SetState(RtspState::kDescribe);
  reply_.Clear();
  if (!OpenRtspSocket()) return kNoData;
  bool mediaSockets = false;
  platform::Waitable* rtspOnly[] = {&events_[kRtsp], &wake_};
  platform::Waitable* all[] = {&events_[0], &events_[1], &events_[2], &events_[3], &events_[4], &wake_};
  for (;;) {
    // Until the groups are joined, the media events are not waited on.
    const int signalled = mediaSockets ? WaitStep(all) : WaitStep(rtspOnly);
    if (signalled == -2) break;
    if (signalled >= 0) {
      OnRtspEvents(false);
      if (mediaSockets) {
        for (int i = kVideoRtp; i < kSocketCount && status_ == kRunning; ++i) ReadDatagrams(static_cast<Socket>(i));
      }
    }
    if (status_ == kRunning && rtsp_->State() == RtspState::kMulticastSetup) {
      if (!SetUpMulticastSockets()) {
        status_ = kNoData;
        break;
      }
      mediaSockets = true;
      // This code moves the state to kPlay itself and sends the PLAY request at once.
      rtsp_->SetState(RtspState::kPlay);
      if (!SendRequest()) break;
    }
    if (rtsp_->State() == RtspState::kPlaying) {
      const uint32_t now = platform::TickCount();
      // While playing, one request from the conversation is sent every kKeepAliveMs; a failed send
      // ends the loop.
      if (platform::TickDue(now, lastKeepAliveTick_, kKeepAliveMs)) {
        lastKeepAliveTick_ = now;
        if (!SendRequest()) break;
      }
      MediaStep();
    }
  }
  return status_;
}

// Joins each played stream's group on an RTP/RTCP pair bound to the described port, with the RTSP
// socket's local address as the interface. An empty group, a port outside 1..65534, or any failed
// step fails the whole setup.
bool IPCameraRTP_over_UDP::SetUpMulticastSockets() {
  sockaddr_storage local{};
  if (sockets_[kRtsp].LocalAddress(local) != 0) return false;
  const auto setUpPair = [&](Socket first, const std::string& group, int32_t port) {
    if (group.empty() || port <= 0 || port >= 65535) return false;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    int family = AF_INET;
    if (SocketEndpoint::ResolveDatagramAddress(group, v4, v6, family) != 0) return false;
    std::span<SocketEndpoint, 2> pair(&sockets_[first], 2);
    if (SocketEndpoint::BindPair(pair, family, static_cast<uint16_t>(port)) != 0) return false;
    const sockaddr* groupAddress =
        family == AF_INET6 ? reinterpret_cast<const sockaddr*>(&v6) : reinterpret_cast<const sockaddr*>(&v4);
    for (SocketEndpoint& socket : pair) {
      if (socket.JoinMulticast(groupAddress, reinterpret_cast<const sockaddr*>(&local)) != 0) return false;
    }
    return sockets_[first].Select(events_[first], kFdRead) == 0 &&
           sockets_[first + 1].Select(events_[first + 1], kFdRead) == 0;
  };
  if (rtsp_->PlaysVideo() &&
      !setUpPair(kVideoRtp, rtsp_->VideoDestination(), rtsp_->VideoMulticastPort())) {
    DebugLog("IPCameraRTP_over_UDP: cannot join the video group %s:%d", rtsp_->VideoDestination().c_str(),
             static_cast<int>(rtsp_->VideoMulticastPort()));
    return false;
  }
  // Only the video RTP socket gets the larger receive buffer.
  if (rtsp_->PlaysVideo()) SetReceiveBuffer(sockets_[kVideoRtp]);
  if (rtsp_->PlaysAudio() && !setUpPair(kAudioRtp, rtsp_->AudioDestination(), rtsp_->AudioMulticastPort())) {
    DebugLog("IPCameraRTP_over_UDP: cannot join the audio group %s:%d", rtsp_->AudioDestination().c_str(),
             static_cast<int>(rtsp_->AudioMulticastPort()));
    return false;
  }
  return true;
}

// Uses two TCP connections to the RTSP port: GET carries replies and media, and POST carries
// base64-encoded requests, both tied by cookie_. The GET request goes out on the first write
// event. Once its reply header is accepted, the header is stripped and the state moves to
// kDescribe. Then the POST header and the first request go out once.
int32_t IPCameraRTP_over_UDP::RunTunnel() {
  rtsp_->Begin(RtspState::kTunnelSetup);
  for (SocketEndpoint* socket : {&tunnelGet_, &tunnelPost_}) {
    socket->SetAddress(settings_.host, settings_.rtspPort);
    if (socket->Create(0, SOCK_STREAM, 0) != 0) return kNoData;
  }
  SetReceiveBuffer(tunnelGet_);
  if (tunnelGet_.Select(tunnelGetEvent_, kFdRead | kFdWrite | kFdConnect | kFdClose) != 0) return kNoData;
  if (tunnelPost_.Select(tunnelPostEvent_, kFdWrite | kFdClose) != 0) return kNoData;
  if (tunnelGet_.Connect() != 0 || tunnelPost_.Connect() != 0) return kNoData;

  bool postSent = false;
  platform::Waitable* getOnly[] = {&tunnelGetEvent_, &wake_};
  platform::Waitable* both[] = {&tunnelGetEvent_, &tunnelPostEvent_, &wake_};
  for (;;) {
    const RtspState state = rtsp_->State();
    // During tunnel setup and while playing, the POST connection's events are not waited on.
    const bool onlyGet = state == RtspState::kTunnelSetup || state == RtspState::kPlaying;
    const int signalled = onlyGet ? WaitStep(getOnly) : WaitStep(both);
    if (signalled == -2) break;
    if (signalled >= 0) {
      const platform::NetworkEvents get = tunnelGetEvent_.Enumerate();
      if (get.Has(kFdConnect) && get.connectError != 0) {
        status_ = kNoData;
        break;
      }
      // An empty cookie_ marks that the GET request has not gone out yet in this attempt.
      if (get.Has(kFdWrite) && rtsp_->State() == RtspState::kTunnelSetup && cookie_.empty()) {
        cookie_ = MakeSessionCookie();
        const std::string request = TunnelGetRequest(RequestPath(settings_.streamPath), cookie_);
        if (!SendAll(tunnelGet_, request.data(), request.size())) break;
      }
      if (get.Has(kFdRead) && tunnelGet_.ReceiveAppend(reply_, kRtspReadChunk)) {
        if (rtsp_->State() == RtspState::kTunnelSetup) {
          size_t headerLength = 0;
          // Any other answer leaves the bytes in reply_ and the state in setup until more bytes
          // arrive.
          if (CheckTunnelGetReply(reply_.View(), &headerLength) == TunnelReply::kAccepted) {
            reply_.Erase(0, static_cast<int32_t>(headerLength));
            rtsp_->SetState(RtspState::kDescribe);
          }
        } else {
          HandleReplies(true);
        }
      }
      if (get.Has(kFdClose)) status_ = kClosed;
      if (!onlyGet && status_ == kRunning) {
        const platform::NetworkEvents post = tunnelPostEvent_.Enumerate();
        // postSent makes the POST header and the first request go out once per attempt.
        if (post.Has(kFdWrite) && rtsp_->State() == RtspState::kDescribe && !postSent) {
          const std::string header = TunnelPostRequest(RequestPath(settings_.streamPath), cookie_);
          if (!SendAll(tunnelPost_, header.data(), header.size())) break;
          postSent = true;
          if (!SendRequest()) break;
        }
        if (post.Has(kFdClose)) status_ = kClosed;
      }
    }
    if (rtsp_->State() == RtspState::kPlaying) MediaStep();
  }
  // Cleared so the next attempt sends a new cookie.
  cookie_.clear();
  return status_;
}

void IPCameraRTP_over_UDP::OnVideoRtp(std::span<const uint8_t> packet) {
  // Bytes are counted before the codec check, so the statistics include video that is not decoded.
  videoBytes_.fetch_add(static_cast<int32_t>(packet.size()), std::memory_order_relaxed);
  if (!sdpVideoMatches_) return;
  video_->OnPacket(packet);
  // The loss count is copied into an atomic for readers on other threads.
  videoLost_.store(static_cast<int32_t>(video_->Tracker().Lost()), std::memory_order_relaxed);
}

void IPCameraRTP_over_UDP::OnAudioRtp(std::span<const uint8_t> packet) {
  audioBytes_.fetch_add(static_cast<int32_t>(packet.size()), std::memory_order_relaxed);
  // Each ready frame is pushed with its timestamp and format, then the frame buffer is emptied for
  // the next one.
  if (audio_.OnPacket(packet) == AudioDepacketizer::kFrameReady) {
    player_->PushFrame(audio_.Frame().View(), audio_.LastTimestamp(), audio_.Format());
    audio_.Frame().Clear();
  }
  audioLost_.store(static_cast<int32_t>(audio_.Tracker().Lost()), std::memory_order_relaxed);
}

// Answers each RTCP packet with a 52-byte report built from that stream's tracker. Over
// interleaved transports it is framed on channel 1 or 3 (56 bytes with the header) and sent on the
// RTSP or tunnel GET connection. Over UDP it goes to the last peer of the RTCP socket.
void IPCameraRTP_over_UDP::OnRtcp(Stream stream, std::span<const uint8_t> packet, Socket replySocket,
                                  bool interleaved) {
  IPCameraRTCPPacket& report = stream == Stream::kVideo ? videoReport_ : audioReport_;
  const RtpSequenceTracker& tracker = stream == Stream::kVideo ? video_->Tracker() : audio_.Tracker();
  const std::span<const uint8_t, 52> answer = report.Answer(packet, tracker);
  bool sent = false;
  if (interleaved) {
    const uint8_t channel = stream == Stream::kVideo ? 1 : 3;
    const std::array<uint8_t, 56> frame = FrameInterleaved(channel, answer);
    SocketEndpoint& socket = transport_ == RtspTransport::kHttp ? tunnelGet_ : sockets_[kRtsp];
    sent = SendAll(socket, frame.data(), frame.size());
  } else {
    sent = sockets_[replySocket].SendToLastPeer(answer.data(), static_cast<int>(answer.size())) ==
           static_cast<int>(answer.size());
  }
  // Only answers that were fully sent are counted.
  if (sent) reportsSent_.fetch_add(1, std::memory_order_relaxed);
}

void IPCameraRTP_over_UDP::OnInterleaved(uint8_t channel, std::span<const uint8_t> payload) {
  // Channels 0 and 1 are video RTP and RTCP, and 2 and 3 are audio; any other channel is ignored.
  switch (channel) {
    case 0:
      OnVideoRtp(payload);
      break;
    case 1:
      OnRtcp(Stream::kVideo, payload, kRtsp, true);
      break;
    case 2:
      OnAudioRtp(payload);
      break;
    case 3:
      OnRtcp(Stream::kAudio, payload, kRtsp, true);
      break;
    default:
      break;
  }
}

// Runs after each wait pass while playing: it calls the JPEG depacketizer's Present, applies the
// live speaker volume and lets the player schedule with the current play switch.
void IPCameraRTP_over_UDP::MediaStep() {
  if (jpeg_ != nullptr) jpeg_->Present();
  // The scheduler runs even without a usable device: it also feeds the
  // recorder.
  player_->SetVolume(live_->SpeakerVolume());
  player_->Schedule(audioPlay_.load(std::memory_order_relaxed));
}

}  // namespace velo
