#include "net/rtsp/rtsp_conversation.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "net/http/http_framing.h"
#include "net/http/request_text.h"

namespace velo {

namespace {

constexpr char kUserAgent[] = "RaziraDeruvo";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The value of parameter `name` in a Transport header ("a;b=c;d=e"), from
// '=' to the next ';'.
std::string_view TransportParameter(std::string_view transport, std::string_view name) {
  size_t start = 0;
  while (start <= transport.size()) {
    size_t end = transport.find(';', start);
    if (end == std::string_view::npos) end = transport.size();
    std::string_view item = Trim(transport.substr(start, end - start));
    if (StartsWithIgnoringCase(item, name) && item.size() > name.size() && item[name.size()] == '=') {
      return item.substr(name.size() + 1);
    }
    start = end + 1;
  }
  return {};
}

int32_t LeadingNumber(std::string_view text) {
  int32_t value = 0;
  size_t i = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 65535) return 0;
  }
  return i == 0 ? 0 : value;
}

}  // namespace

std::string_view RtspHeaderValue(std::string_view head, std::string_view name, bool* found) {
  if (found != nullptr) *found = false;
  size_t line = 0;
  while (line < head.size()) {
    size_t end = head.find('\n', line);
    if (end == std::string_view::npos) end = head.size();
    std::string_view text = head.substr(line, end - line);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (StartsWithIgnoringCase(text, name) && text.size() > name.size() && text[name.size()] == ':') {
      if (found != nullptr) *found = true;
      return text.substr(name.size() + 1);
    }
    line = end + 1;
  }
  return {};
}

RtspConversation::RtspConversation(RtspTransport transport, RtspTarget target, HttpAuth::RandomSource random)
    : transport_(transport), target_(std::move(target)), auth_(std::move(random)) {
  target_.streamPath = RequestPath(target_.streamPath);
  // A host never holds blanks: whatever the page gave must not split the
  // request line.
  std::erase_if(target_.urlHost, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; });
  target_.user = HeaderSafe(target_.user);
  target_.password = HeaderSafe(target_.password);
}

void RtspConversation::Begin(RtspState state) {
  state_ = state;
  cseq_ = 0;
  authSent_ = false;
  lastStatus_ = 0;
}

void RtspConversation::ResetConnection() {
  cseq_ = 0;
  authSent_ = false;
}

std::string RtspConversation::StreamUrl() const { return "rtsp://" + target_.urlHost + target_.streamPath; }

std::string RtspConversation::SetupUrl(const std::string& value) const {
  const std::string control = HeaderSafe(value);
  if (control.find("://") != std::string::npos) return control;
  if (!baseUrl_.empty()) return baseUrl_ + control;
  return StreamUrl() + "/" + control;
}

std::string RtspConversation::PlayUrl() const { return baseUrl_.empty() ? StreamUrl() + "/" : baseUrl_; }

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
      text = "DESCRIBE rtsp://" + target_.urlHost + "/audio RTSP/1.0\r\n";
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
      text = "TEARDOWN " + baseUrl_ + " RTSP/1.0\r\n";
      break;
    default:
      break;
  }
  text += "CSeq: " + std::to_string(cseq_) + "\r\n";
  ++cseq_;
  switch (state_) {
    case RtspState::kDescribeAudio:
    case RtspState::kDescribe:
      text += "Accept: application/sdp\r\n";
      break;
    case RtspState::kSetupVideo:
    case RtspState::kSetupAudio:
      if (transport_ == RtspTransport::kMulticast) {
        text += "Transport: RTP/AVP;multicast\r\n";
      } else if (transport_ == RtspTransport::kTcp || transport_ == RtspTransport::kHttp) {
        text += video ? "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
                      : "Transport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n";
      } else {
        const int32_t port = video ? videoClientPort_ : audioClientPort_;
        text += "Transport: RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" + std::to_string(port + 1) +
                "\r\n";
      }
      // The second SETUP joins the session the first one opened; without it
      // a server opens a second session, and PLAY starts only one stream.
      if (!session_.empty()) text += "Session:" + session_ + "\r\n";
      break;
    case RtspState::kPlay:
      text += "Session:" + session_ + "\r\n";
      text += "Range: npt=0.000-\r\n";
      break;
    case RtspState::kPlaying:
      text += "Session: " + session_ + "\r\n";
      break;
    case RtspState::kTeardown:
      text += "Session:" + session_ + "\r\n";
      break;
    default:
      break;
  }
  text += "User-Agent: ";
  text += kUserAgent;
  text += "\r\n";
  if (authSent_) text += auth_.BuildHeader(method);
  text += "\r\n";
  return text;
}

RtspState RtspConversation::AfterSetup(bool video) const {
  if (video && PlaysAudio()) return RtspState::kSetupAudio;
  return transport_ == RtspTransport::kMulticast ? RtspState::kMulticastSetup : RtspState::kPlay;
}

void RtspConversation::TakeSetupTransport(std::string_view head, bool video) {
  const std::string_view transport = RtspHeaderValue(head, "Transport");
  const std::string destination(TransportParameter(transport, "destination"));
  const int32_t port = LeadingNumber(TransportParameter(transport, "port"));
  if (video) {
    if (!destination.empty()) videoDestination_ = destination;
    if (port > 0) videoMulticastPort_ = port;
  } else if (sdp_.audio.present) {
    if (!destination.empty()) audioDestination_ = destination;
    if (port > 0) audioMulticastPort_ = port;
  }
}

RtspConversation::Outcome RtspConversation::HandleReply(ByteBuffer& buffer) {
  ResponseHead head;
  const ParseStatus parsed = ParseResponseHead(buffer.View(), head);
  if (parsed == ParseStatus::kNeedMore) return Outcome::kIncomplete;
  if (parsed == ParseStatus::kError) {
    lastStatus_ = 0;
    return Outcome::kFailed;
  }
  lastStatus_ = head.statusCode;
  const std::string_view headText(reinterpret_cast<const char*>(buffer.Data()), head.length);

  if (head.statusCode == 401) {
    if (authSent_ || target_.user.empty()) return Outcome::kFailed;
    auth_.ParseChallenge(head.wwwAuthenticate);
    auth_.SetUri(state_ == RtspState::kDescribeAudio ? "/audio" : target_.streamPath);
    auth_.SetCredentials(target_.user, target_.password);
    authSent_ = true;
    buffer.Clear();
    return Outcome::kSend;
  }
  if (head.statusCode == 404 && state_ == RtspState::kDescribeAudio) {
    buffer.Clear();
    state_ = RtspState::kDescribe;
    return Outcome::kHandled;
  }
  if (head.statusCode != 200) return Outcome::kFailed;

  int64_t bodyLength = head.contentLength < 0 ? 0 : head.contentLength;
  if (bodyLength > kMaxDescriptionBytes) return Outcome::kFailed;
  const int64_t total = static_cast<int64_t>(head.length) + bodyLength;
  if (buffer.Length() < total) return Outcome::kIncomplete;

  Outcome outcome = Outcome::kHandled;
  switch (state_) {
    case RtspState::kDescribeAudio:
    case RtspState::kDescribe: {
      baseUrl_ = HeaderSafe(std::string(Trim(RtspHeaderValue(headText, "Content-Base"))));
      const std::string_view body(reinterpret_cast<const char*>(buffer.Data()) + head.length,
                                  static_cast<size_t>(bodyLength));
      sdp_ = ParseSdp(body);
      if (state_ == RtspState::kDescribeAudio) {
        state_ = RtspState::kDescribe;
        break;
      }
      videoDestination_ = sdp_.VideoDestination();
      audioDestination_ = sdp_.AudioDestination();
      videoMulticastPort_ = sdp_.video.port;
      audioMulticastPort_ = sdp_.audio.port;
      multicastFromSetup_ =
          SdpAddressIsUnset(videoDestination_) && (!sdp_.audio.present || SdpAddressIsUnset(audioDestination_));
      if (PlaysVideo()) {
        state_ = RtspState::kSetupVideo;
      } else if (PlaysAudio()) {
        state_ = RtspState::kSetupAudio;
      } else {
        state_ = RtspState::kTeardown;
      }
      outcome = Outcome::kDescribed;
      break;
    }
    case RtspState::kSetupVideo:
    case RtspState::kSetupAudio: {
      const bool video = state_ == RtspState::kSetupVideo;
      bool found = false;
      const std::string_view session = RtspHeaderValue(headText, "Session", &found);
      // The identifier only: ";timeout=" belongs to the reply, and a server
      // that reads the whole text as the identifier (VLC) finds no session
      // and never plays. The leading blank stays, so "Session:" + value reads
      // as a normal header.
      if (found) session_ = HeaderSafe(std::string(session.substr(0, session.find(';'))));
      if (transport_ == RtspTransport::kMulticast && multicastFromSetup_) TakeSetupTransport(headText, video);
      state_ = AfterSetup(video);
      outcome = state_ == RtspState::kMulticastSetup ? Outcome::kHandled : Outcome::kSend;
      break;
    }
    case RtspState::kPlay:
      state_ = RtspState::kPlaying;
      break;
    default:
      break;
  }
  // Only the reply goes: bytes behind it (interleaved media after PLAY) stay.
  buffer.Erase(0, static_cast<int32_t>(total));
  return outcome;
}

void RtspConversation::OnTunnelOpened() {
  if (state_ == RtspState::kTunnelSetup) state_ = RtspState::kDescribe;
}

void RtspConversation::OnMulticastJoined() {
  if (state_ == RtspState::kMulticastSetup) state_ = RtspState::kPlay;
}

void RtspConversation::BeginStreamConnection() {
  ResetConnection();
  state_ = RtspState::kDescribe;
}

}  // namespace velo
