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

// A GET reply head larger than this without its blank line is refused.
inline constexpr size_t kTunnelMaxReplyHead = 16384;

// Checks the reply head to the GET request at the front of `buffer`: accepted
// only for the status line "HTTP/1.0 200 OK". Once the blank line is in,
// *headerLength is the length through it, for the caller to cut.
TunnelReply CheckTunnelGetReply(std::span<const uint8_t> buffer, size_t* headerLength);

}  // namespace velo
