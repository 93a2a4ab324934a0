#include "net/rtsp/rtsp_tunnel.h"

#include <algorithm>
#include <array>

#include "common/base64.h"
#include "net/http/request_text.h"
#include "platform/random.h"

namespace velo {
namespace {

std::string TunnelRequest(std::string_view method, std::string_view streamPath, std::string_view cookie,
                          std::string_view typeLine, std::string_view tail) {
  std::string request;
  request.append(method).append(" ").append(HeaderSafe(std::string(streamPath))).append(" HTTP/1.0\r\n");
  request.append(kUserAgentLine);
  request.append("x-sessioncookie: ").append(HeaderSafe(std::string(cookie))).append("\r\n");
  request.append(typeLine).append("\r\n");
  request.append("Pragma: no-cache\r\n");
  request.append("Cache-Control: no-cache\r\n");
  request.append(tail);
  request.append("\r\n");
  return request;
}

}  // namespace

std::string MakeSessionCookie() {
  std::array<uint8_t, 10> bytes{};
  platform::CryptoRandom(bytes);
  constexpr char kHex[] = "0123456789abcdef";
  std::string cookie;
  cookie.reserve(bytes.size() * 2);
  for (const uint8_t b : bytes) {
    cookie += kHex[b >> 4];
    cookie += kHex[b & 0xF];
  }
  return cookie;
}

std::string TunnelGetRequest(std::string_view streamPath, std::string_view cookie) {
  return TunnelRequest("GET", streamPath, cookie, "Accept: application/x-rtsp-tunnelled", "");
}

std::string TunnelPostRequest(std::string_view streamPath, std::string_view cookie) {
  return TunnelRequest("POST", streamPath, cookie, "Content-Type: application/x-rtsp-tunnelled",
                       "Content-Length: 32767\r\n");
}

std::string TunnelEncodeRequest(std::string_view request) { return Base64Encode(request); }

namespace {

// The status line at the front of `text`, judged byte by byte:
//
//   status-line = "HTTP/1." ("0" / "1") SP "2" DIGIT DIGIT [ SP reason ] [CR] LF
//   reason      = *( HTAB / SP / VCHAR / obs-text )
//
// kRefused as soon as a byte cannot belong to such a line, kIncomplete while
// every byte so far can, kAccepted with *lineFeed at the line's LF. Names are
// matched exactly (RFC 9112: HTTP-name is case-sensitive).
TunnelReply CheckStatusLine(std::string_view text, size_t* lineFeed) {
  constexpr std::string_view kVersion = "HTTP/1.";
  for (size_t at = 0; at < text.size(); ++at) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (at < kVersion.size()) {
      if (c != static_cast<unsigned char>(kVersion[at])) return TunnelReply::kRefused;
      continue;
    }
    bool fits = false;
    switch (at - kVersion.size()) {
      case 0:  // the minor version
        fits = c == '0' || c == '1';
        break;
      case 1:
        fits = c == ' ';
        break;
      case 2:  // the status class
        fits = c == '2';
        break;
      case 3:
      case 4:
        fits = c >= '0' && c <= '9';
        break;
      default:
        if (c == '\n') {
          *lineFeed = at;
          return TunnelReply::kAccepted;
        }
        if (c == '\r') {
          if (at + 1 == text.size()) return TunnelReply::kIncomplete;
          if (text[at + 1] != '\n') return TunnelReply::kRefused;
          *lineFeed = at + 1;
          return TunnelReply::kAccepted;
        }
        // A reason phrase follows one space; control bytes belong to none.
        fits = at - kVersion.size() == 5 ? c == ' ' : (c >= 0x20 || c == '\t') && c != 0x7F;
        break;
    }
    if (!fits) return TunnelReply::kRefused;
  }
  return TunnelReply::kIncomplete;
}

}  // namespace

TunnelReply CheckTunnelGetReply(std::span<const uint8_t> buffer, size_t* headerLength, size_t* scanFrom) {
  // Only the bytes within the bound are looked at: an accepted head is never
  // longer.
  const std::span<const uint8_t> bounded = buffer.first(std::min(buffer.size(), kTunnelMaxReplyHead));
  const std::string_view text(reinterpret_cast<const char*>(bounded.data()), bounded.size());
  // A search that resumes (scanFrom past 0) has seen the status line accepted.
  size_t from = scanFrom != nullptr ? *scanFrom : 0;
  if (from == 0) {
    // The status line decides alone: a refusal is known from its first byte
    // that cannot belong to a 2xx status line, whatever the camera sends
    // behind it.
    size_t lineFeed = 0;
    switch (CheckStatusLine(text, &lineFeed)) {
      case TunnelReply::kRefused:
        return TunnelReply::kRefused;
      case TunnelReply::kIncomplete:
        return buffer.size() > kTunnelMaxReplyHead ? TunnelReply::kRefused : TunnelReply::kIncomplete;
      case TunnelReply::kAccepted:
        // The search starts at the status line's own line feed, so that a
        // head of the status line alone ends at its blank line.
        from = lineFeed;
        break;
    }
  }
  const bool found = FindBlankLine(bounded, from);
  if (scanFrom != nullptr) *scanFrom = from;
  if (found) {
    if (headerLength != nullptr) *headerLength = from + (bounded[from] == '\r' ? 2 : 1);
    return TunnelReply::kAccepted;
  }
  return buffer.size() > kTunnelMaxReplyHead ? TunnelReply::kRefused : TunnelReply::kIncomplete;
}

}  // namespace velo
