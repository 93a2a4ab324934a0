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

TunnelReply CheckTunnelGetReply(std::span<const uint8_t> buffer, size_t* headerLength, size_t* scanFrom) {
  constexpr std::string_view kAccepted = "HTTP/1.0 200 OK\r\n";
  const std::string_view text(reinterpret_cast<const char*>(buffer.data()), buffer.size());
  // The status line decides alone: a refusal is known from its first
  // differing byte, whatever the camera sends behind it.
  const size_t statusBytes = std::min(text.size(), kAccepted.size());
  if (text.substr(0, statusBytes) != kAccepted.substr(0, statusBytes)) return TunnelReply::kRefused;
  if (text.size() > kAccepted.size()) {
    // The search starts at the status line's own line end, so that a head of
    // the status line alone ends at its blank line; it looks no further than
    // the bound, so an accepted head is never longer.
    size_t from = std::max(scanFrom != nullptr ? *scanFrom : 0, kAccepted.size() - 1);
    const bool found = FindBlankLine(buffer.first(std::min(buffer.size(), kTunnelMaxReplyHead)), from);
    if (scanFrom != nullptr) *scanFrom = from;
    if (found) {
      if (headerLength != nullptr) *headerLength = from + (buffer[from] == '\r' ? 2 : 1);
      return TunnelReply::kAccepted;
    }
  }
  return text.size() > kTunnelMaxReplyHead ? TunnelReply::kRefused : TunnelReply::kIncomplete;
}

}  // namespace velo
