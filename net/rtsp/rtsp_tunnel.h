#pragma once
// RTSP tunnelled over HTTP: two HTTP/1.0 connections tied by a session
// cookie. The camera answers on the GET connection (RTSP replies, then
// '$'-framed media); the client writes its RTSP requests, Base64-encoded, on
// the POST connection.
//
// Pure text builders and the GET reply check; the RTSP client calls them on
// its thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/http/http_framing.h"

namespace velo {

// 20 lower-case hexadecimal digits from the kernel's random source, so that
// two clients started in the same second never share a tunnel.
std::string MakeSessionCookie();

// The request that opens the camera-to-client direction.
std::string TunnelGetRequest(std::string_view streamPath, std::string_view cookie);
// The request that opens the client-to-camera direction; its announced body
// length is a placeholder, the body is the stream of encoded requests.
std::string TunnelPostRequest(std::string_view streamPath, std::string_view cookie);
// One RTSP request as written on the POST connection: Base64, nothing between
// two requests.
std::string TunnelEncodeRequest(std::string_view request);

enum class TunnelReply { kIncomplete, kAccepted, kRefused };

// A GET reply head larger than this without its blank line is refused; the
// same bound as any other HTTP response head.
inline constexpr size_t kTunnelMaxReplyHead = kMaxResponseHeadBytes;

// Checks the reply head to the GET request at the front of `buffer`: accepted
// for any 2xx status of HTTP/1.0 or HTTP/1.1 ("HTTP/1.0 200 OK", the
// "HTTP/1.1 200 OK" of a server that answers in its own version, a reason
// phrase of its own). Any other status line is refused as soon as a byte
// cannot belong to such a line, without waiting for the rest of the head; so
// is a head that has not ended within kTunnelMaxReplyHead. Once the blank
// line is in, *headerLength is the length through it, for the caller to cut.
// A caller that checks the buffer again as it grows passes `scanFrom`: zero
// for a new reply, then the same variable on every call, so that bytes
// already looked at are not scanned again for the blank line.
TunnelReply CheckTunnelGetReply(std::span<const uint8_t> buffer, size_t* headerLength, size_t* scanFrom = nullptr);

}  // namespace velo
