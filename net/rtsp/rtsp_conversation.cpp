/*
 * Builds the text of each state's RTSP request and moves the state on each reply, so that the
 * transport workers only carry bytes. The workers alternate: Request() gives the bytes to send,
 * HandleReply() consumes one reply and returns an Outcome, and on kSend or kDescribed the caller
 * asks for Request() again. State shared across replies (sdp_, baseUrl_, session_, channels_, the
 * multicast groups and sources) shapes later requests, and cseq_ and authSent_ belong to the
 * current connection. OnTunnelOpened, OnMulticastJoined and BeginStreamConnection let a worker
 * move the states that no reply moves.
 */
#include "net/rtsp/rtsp_conversation.h"

#include <algorithm>
#include <utility>

#include "common/ip_address.h"
#include "net/http/http_framing.h"
#include "net/http/request_text.h"
#include "net/rtsp/rtsp_headers.h"

namespace velo {

// Path, host and credentials pass through RequestPath, the blank filter and HeaderSafe once, so
// every URL and Authorization header built later uses those forms.
RtspConversation::RtspConversation(RtspTransport transport, RtspTarget target, HttpAuth::RandomSource random)
    : transport_(transport), target_(std::move(target)), auth_(std::move(random)) {
  target_.streamPath = RequestPath(target_.streamPath);
  // A host never holds blanks: whatever the page gave must not split the
  // request line.
  std::erase_if(target_.urlHost, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
  target_.user = HeaderSafe(target_.user);
  target_.password = HeaderSafe(target_.password);
}

// Clears the per-connection counters and the interleaved channel map, but keeps sdp_, baseUrl_,
// session_ and the multicast fields from earlier replies.
void RtspConversation::Begin(RtspState state) {
  state_ = state;
  cseq_ = 0;
  authSent_ = false;
  lastStatus_ = 0;
  channels_ = InterleavedChannelMap();
  channelsRefused_ = false;
}

// Unlike Begin, this leaves state_, lastStatus_ and channels_ as they are.
void RtspConversation::ResetConnection() {
  cseq_ = 0;
  authSent_ = false;
}

std::string RtspConversation::ServerUrl() const {
  std::string url = "rtsp://" + target_.urlHost;
  // A server on another port than RTSP's own is only reached through URLs
  // that say so: proxies and servers that check the URL compare the port.
  if (target_.port != 0 && target_.port != RtspTarget::kDefaultPort) url += ":" + std::to_string(target_.port);
  return url;
}

std::string RtspConversation::StreamUrl() const { return ServerUrl() + target_.streamPath; }

std::string RtspConversation::SetupUrl(const std::string& value) const {
  const std::string control = HeaderSafe(value);
  if (control.find("://") != std::string::npos) return control;
  if (!baseUrl_.empty()) return baseUrl_ + control;
  return StreamUrl() + "/" + control;
}

// A Content-Base is used as it stands; without one, the stream URL gets a trailing slash.
std::string RtspConversation::PlayUrl() const { return baseUrl_.empty() ? StreamUrl() + "/" : baseUrl_; }

// States 4 and 8 have no request: the nullptr makes Request() return empty, and the caller then
// sends nothing.
const char* RtspConversation::Method() const {
  switch (state_) {
    case RtspState::kDescribeAudio:
    case RtspState::kDescribe:
      return "DESCRIBE";
    case RtspState::kSetupVideo:
    case RtspState::kSetupAudio:
      return "SETUP";
    case RtspState::kPlay:
      return "PLAY";
    case RtspState::kPlaying:
      return "GET_PARAMETER";
    case RtspState::kTeardown:
      return "TEARDOWN";
    case RtspState::kMulticastSetup:
    case RtspState::kTunnelSetup:
      break;
  }
  return nullptr;
}

std::string RtspConversation::Request() {
  const char* method = Method();
  if (method == nullptr) return {};
  std::string text;
  const bool video = state_ == RtspState::kSetupVideo;
  switch (state_) {
    case RtspState::kDescribeAudio:
      // The audio-only URL is built from the server URL alone and ignores streamPath; a 401 on it
      // sets the digest URI to "/audio" to match.
      text = "DESCRIBE " + ServerUrl() + "/audio RTSP/1.0\r\n";
      break;
    case RtspState::kDescribe:
      text = "DESCRIBE " + StreamUrl() + " RTSP/1.0\r\n";
      break;
    case RtspState::kSetupVideo:
    case RtspState::kSetupAudio:
      text = "SETUP " + SetupUrl(video ? sdp_.video.control : sdp_.audio.control) + " RTSP/1.0\r\n";
      break;
    case RtspState::kPlay:
      text = "PLAY " + PlayUrl() + " RTSP/1.0\r\n";
      break;
    case RtspState::kPlaying:
      text = "GET_PARAMETER " + PlayUrl() + " RTSP/1.0\r\n";
      break;
    case RtspState::kTeardown:
      // Without a Content-Base the session is addressed as PLAY addresses it.
      text = "TEARDOWN " + PlayUrl() + " RTSP/1.0\r\n";
      break;
    default:
      break;
  }
  // The request carries the counter's current value, so the first request after Begin or
  // ResetConnection carries CSeq 0.
  text += "CSeq: " + std::to_string(cseq_) + "\r\n";
  ++cseq_;
  switch (state_) {
    case RtspState::kDescribeAudio:
    case RtspState::kDescribe:
      text += "Accept: application/sdp\r\n";
      break;
    case RtspState::kSetupVideo:
    case RtspState::kSetupAudio:
      text += "Transport: " + RequestTransport(video).Build() + "\r\n";
      // The second SETUP joins the session the first one opened; without it
      // a server opens a second session, and PLAY starts only one stream.
      text += SessionLine();
      break;
    case RtspState::kPlay:
      text += SessionLine();
      text += "Range: npt=0.000-\r\n";
      break;
    case RtspState::kPlaying:
    case RtspState::kTeardown:
      text += SessionLine();
      break;
    default:
      break;
  }
  text += kUserAgentLine;
  // Once a 401 was answered, every later request on this connection carries credentials, until
  // Begin or ResetConnection clears authSent_.
  if (authSent_) text += auth_.BuildHeader(method);
  text += "\r\n";
  return text;
}

TransportHeader RtspConversation::RequestTransport(bool video) const {
  TransportHeader transport;
  if (transport_ == RtspTransport::kMulticast) {
    // Multicast asks only for the delivery; TakeSetupTransport reads the group and port from the
    // reply.
    transport.delivery = TransportHeader::Delivery::kMulticast;
  } else if (transport_ == RtspTransport::kTcp || transport_ == RtspTransport::kHttp) {
    transport.protocol = "RTP/AVP/TCP";
    transport.delivery = TransportHeader::Delivery::kUnicast;
    // Video asks for 0-1, audio for 2-3 or, when video's reply took one of
    // those, the pair the map moved it to.
    const MediaChannel rtp = video ? MediaChannel::kVideoRtp : MediaChannel::kAudioRtp;
    const MediaChannel rtcp = video ? MediaChannel::kVideoRtcp : MediaChannel::kAudioRtcp;
    transport.interleaved = PortPair{channels_.Channel(rtp), channels_.Channel(rtcp)};
  } else {
    const int32_t port = video ? videoClientPort_ : audioClientPort_;
    transport.delivery = TransportHeader::Delivery::kUnicast;
    // Example: videoClientPort_ 50000 asks for client_port 50000-50001.
    transport.clientPort = PortPair{port, port + 1};
  }
  return transport;
}

std::string RtspConversation::SessionLine() const {
  if (session_.empty()) return {};
  return "Session: " + SessionHeader{session_, std::nullopt}.Build() + "\r\n";
}

RtspState RtspConversation::AfterSetup(bool video) const {
  // Example: with both streams played, the video SETUP leads to 3; the audio SETUP leads to 4 on
  // multicast and to 5 otherwise. With video only, the video SETUP leads straight to 4 or 5.
  if (video && PlaysAudio()) return RtspState::kSetupAudio;
  return transport_ == RtspTransport::kMulticast ? RtspState::kMulticastSetup : RtspState::kPlay;
}

void RtspConversation::TakeSetupTransport(std::string_view head, bool video) {
  const auto transport = TransportHeader::Parse(RtspHeaderValue(head, "Transport"));
  // An audio reply is ignored when the description had no audio stream.
  if (!transport || (!video && !sdp_.audio.present)) return;
  // Addresses are taken in their numeric forms only, as the unicast source
  // is: a name from the camera is never looked up.
  const std::string source = HeaderSafe(transport->source);
  if (ParseNumericAddress(source)) (video ? videoSource_ : audioSource_) = source;
  // The source is taken on every reply. Destination and port are taken only when the description
  // named no group, so groups from the SDP are never overridden.
  if (!multicastFromSetup_) return;
  const std::string destination = HeaderSafe(transport->destination);
  // Only the first port of the pair is kept; RTCP is not read from it.
  const int32_t port = transport->port ? transport->port->first : 0;
  if (ParseNumericAddress(destination)) (video ? videoDestination_ : audioDestination_) = destination;
  if (port > 0) (video ? videoMulticastPort_ : audioMulticastPort_) = port;
}

std::string RtspConversation::VideoSource() const {
  // A SETUP reply's source takes precedence over the SDP source filter for that group.
  return !videoSource_.empty() ? videoSource_ : sdp_.VideoSourceFor(videoDestination_);
}

std::string RtspConversation::AudioSource() const {
  return !audioSource_.empty() ? audioSource_ : sdp_.AudioSourceFor(audioDestination_);
}

bool RtspConversation::TakeInterleavedChannels(std::string_view head, bool video) {
  // RFC 2326 12.39: the server may choose other channels than the ones asked
  // for; a reply that names none keeps them.
  const auto transport = TransportHeader::Parse(RtspHeaderValue(head, "Transport"));
  // With no interleaved= in the reply, SetUp(video) keeps the channels the request asked for.
  if (!transport || !transport->interleaved) return channels_.SetUp(video);
  return channels_.SetUp(video, transport->interleaved->first, transport->interleaved->second);
}

RtspConversation::Outcome RtspConversation::HandleReply(ByteBuffer& buffer) {
  // Cleared on every reply, so ChannelsRefused() describes only the latest kFailed.
  channelsRefused_ = false;
  ResponseHead head;
  const ParseStatus parsed = ParseResponseHead(buffer.View(), head);
  if (parsed == ParseStatus::kNeedMore) return Outcome::kIncomplete;
  if (parsed == ParseStatus::kError) {
    // A status of 0 marks a head that could not be parsed.
    lastStatus_ = 0;
    return Outcome::kFailed;
  }
  lastStatus_ = head.statusCode;
  const std::string_view headText(reinterpret_cast<const char*>(buffer.Data()), head.length);

  // The first 401 loads the challenges. A later one continues only for a stale nonce. The whole
  // buffer, body included, is cleared, and kSend resends the same state's request with credentials
  // and the next CSeq.
  if (head.statusCode == 401) {
    if (target_.user.empty()) return Outcome::kFailed;
    if (!authSent_) {
      auth_.ParseChallenges(head.challenges);
    } else if (!auth_.TakeStaleChallenge(head.challenges)) {
      // Our answer was refused and not for a stale nonce: a wrong password.
      return Outcome::kFailed;
    }
    auth_.SetUri(state_ == RtspState::kDescribeAudio ? "/audio" : target_.streamPath);
    auth_.SetCredentials(target_.user, target_.password);
    authSent_ = true;
    buffer.Clear();
    return Outcome::kSend;
  }
  // The 404 a camera without an audio-only stream gives: the state moves to 1 with nothing sent,
  // for the multicast worker's stream connection.
  if (head.statusCode == 404 && state_ == RtspState::kDescribeAudio) {
    buffer.Clear();
    state_ = RtspState::kDescribe;
    return Outcome::kHandled;
  }
  // Any other status, 404 outside state 0 included, ends the attempt.
  if (head.statusCode != 200) return Outcome::kFailed;
  auth_.Accepted();

  // A negative Content-Length counts as no body. Example: a 180-byte head with Content-Length 600
  // needs 780 buffered bytes, otherwise kIncomplete keeps the buffer for the next read.
  int64_t bodyLength = head.contentLength < 0 ? 0 : head.contentLength;
  // The limit is checked before waiting for the body, so an oversized body is never buffered.
  if (bodyLength > kMaxDescriptionBytes) return Outcome::kFailed;
  const int64_t total = static_cast<int64_t>(head.length) + bodyLength;
  if (buffer.Length() < total) return Outcome::kIncomplete;

  Outcome outcome = Outcome::kHandled;
  switch (state_) {
    case RtspState::kDescribeAudio:
    case RtspState::kDescribe: {
      const auto base = ContentBaseHeader::Parse(RtspHeaderValue(headText, "Content-Base"));
      baseUrl_ = base ? HeaderSafe(base->url) : std::string();
      const std::string_view body(reinterpret_cast<const char*>(buffer.Data()) + head.length,
                                  static_cast<size_t>(bodyLength));
      sdp_ = ParseSdp(body);
      // The audio-only description fills sdp_ and returns kHandled; the stream DESCRIBE's reply
      // replaces it.
      if (state_ == RtspState::kDescribeAudio) {
        state_ = RtspState::kDescribe;
        break;
      }
      videoDestination_ = sdp_.VideoDestination();
      audioDestination_ = sdp_.AudioDestination();
      videoSource_.clear();
      audioSource_.clear();
      videoMulticastPort_ = sdp_.video.port;
      audioMulticastPort_ = sdp_.audio.port;
      // True only when the video group is unset, and so is the audio group if the SDP has audio.
      multicastFromSetup_ =
          SdpAddressIsUnset(videoDestination_) && (!sdp_.audio.present || SdpAddressIsUnset(audioDestination_));
      if (PlaysVideo()) {
        state_ = RtspState::kSetupVideo;
      } else if (PlaysAudio()) {
        state_ = RtspState::kSetupAudio;
      } else {
        // With no stream to play, the outcome is still kDescribed, so the driver sees the
        // description and TEARDOWN is the next request.
        state_ = RtspState::kTeardown;
      }
      outcome = Outcome::kDescribed;
      break;
    }
    case RtspState::kSetupVideo:
    case RtspState::kSetupAudio: {
      const bool video = state_ == RtspState::kSetupVideo;
      // Each SETUP reply that has a Session header overwrites the id; SessionLine then puts it on
      // the second SETUP, PLAY and later requests.
      if (const auto session = SessionHeader::Parse(RtspHeaderValue(headText, "Session"))) session_ = session->id;
      if (transport_ == RtspTransport::kMulticast) TakeSetupTransport(headText, video);
      if ((transport_ == RtspTransport::kTcp || transport_ == RtspTransport::kHttp) &&
          !TakeInterleavedChannels(headText, video)) {
        // The server would send on channels that cannot be told apart (or
        // do not exist): nothing of it could be shown.
        channelsRefused_ = true;
        return Outcome::kFailed;
      }
      if (transport_ == RtspTransport::kUdp) {
        if (const auto transport = TransportHeader::Parse(RtspHeaderValue(headText, "Transport"))) {
          // An empty source= leaves any earlier value in place.
          if (!transport->source.empty()) mediaSource_ = HeaderSafe(transport->source);
        }
      }
      state_ = AfterSetup(video);
      // On multicast, nothing is sent until the worker has joined the groups and called
      // OnMulticastJoined.
      outcome = state_ == RtspState::kMulticastSetup ? Outcome::kHandled : Outcome::kSend;
      break;
    }
    case RtspState::kPlay:
      // A missing or unparsable RTP-Info leaves an empty header.
      rtpInfo_ = RtpInfoHeader::Parse(RtspHeaderValue(headText, "RTP-Info")).value_or(RtpInfoHeader{});
      state_ = RtspState::kPlaying;
      break;
    // Replies in states 6 and 7, such as keep-alive answers, are consumed without moving the
    // state.
    default:
      break;
  }
  // Only the reply goes: bytes behind it (interleaved media after PLAY) stay.
  buffer.Erase(0, static_cast<int32_t>(total));
  return outcome;
}

// Calls in any state other than 8 change nothing.
void RtspConversation::OnTunnelOpened() {
  if (state_ == RtspState::kTunnelSetup) state_ = RtspState::kDescribe;
}

// Calls in any state other than 4 change nothing.
void RtspConversation::OnMulticastJoined() {
  if (state_ == RtspState::kMulticastSetup) state_ = RtspState::kPlay;
}

// Unlike Begin, this keeps channels_, lastStatus_ and the audio-only sdp_.
void RtspConversation::BeginStreamConnection() {
  ResetConnection();
  state_ = RtspState::kDescribe;
}

}  // namespace velo
