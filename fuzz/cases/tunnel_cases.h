#pragma once
// Replies to the tunnel's GET with the verdict the check must give: one list
// for the unit test (tests/rtsp/rtsp_tunnel_test.cpp) and the fuzz seeds
// (fuzz/corpus/tunnel_reply/case_<seed>, written by fuzz_seed_writer).

#include <cstddef>

#include "net/rtsp/rtsp_tunnel.h"

namespace velo::cases {

struct TunnelReplyCase {
  const char* seed;
  const char* reply;
  TunnelReply outcome;
  size_t headerLength;  // when accepted: the head through its blank line
};

inline const TunnelReplyCase kTunnelReplyCases[] = {
    // GStreamer answers in the version of the GET (HTTP/1.0).
    {"gstreamer",
     "HTTP/1.0 200 OK\r\nServer: GStreamer RTSP Server\r\nConnection: close\r\nCache-Control: no-store\r\n"
     "Pragma: no-cache\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n",
     TunnelReply::kAccepted, 156},
    {"rtsp_reply_behind", "HTTP/1.0 200 OK\r\n\r\nRTSP/1.0 200 OK\r\n", TunnelReply::kAccepted, 19},
    {"status_line_only", "HTTP/1.0 200 OK\r\n\r\n", TunnelReply::kAccepted, 19},
    {"bare_line_feeds", "HTTP/1.0 200 OK\r\nServer: x\n\n", TunnelReply::kAccepted, 28},
    // Servers that answer in their own version, other 2xx codes and reason
    // phrases of their own.
    {"http11", "HTTP/1.1 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\n", TunnelReply::kAccepted, 63},
    {"http11_bare_lf", "HTTP/1.1 200 OK\nServer: x\n\n", TunnelReply::kAccepted, 27},
    {"other_reason", "HTTP/1.0 200 Connection established\r\n\r\n", TunnelReply::kAccepted, 39},
    {"no_reason", "HTTP/1.1 200\r\n\r\n", TunnelReply::kAccepted, 16},
    {"status_204", "HTTP/1.1 204 No Content\r\n\r\n", TunnelReply::kAccepted, 27},
    {"status_299_tab", "HTTP/1.0 299 A\tB\r\n\r\n", TunnelReply::kAccepted, 20},
    // Refused from the first byte that cannot belong to a 2xx line of
    // HTTP/1.0 or 1.1, whatever follows.
    {"unauthorized", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n", TunnelReply::kRefused,
     0},
    {"refused_early", "HTTP/1.0 4", TunnelReply::kRefused, 0},
    {"continue", "HTTP/1.1 100 Continue\r\n\r\n", TunnelReply::kRefused, 0},
    {"redirect", "HTTP/1.1 302 Found\r\nLocation: /\r\n\r\n", TunnelReply::kRefused, 0},
    {"http2", "HTTP/2 200\r\n\r\n", TunnelReply::kRefused, 0},
    {"http12", "HTTP/1.2 200 OK\r\n\r\n", TunnelReply::kRefused, 0},
    {"lower_case", "http/1.0 200 ok\r\n\r\n", TunnelReply::kRefused, 0},
    {"rtsp", "RTSP/1.0 200 OK\r\n\r\n", TunnelReply::kRefused, 0},
    {"two_spaces", "HTTP/1.0  200 OK\r\n\r\n", TunnelReply::kRefused, 0},
    {"four_digits", "HTTP/1.0 2000 OK\r\n\r\n", TunnelReply::kRefused, 0},
    {"short_code", "HTTP/1.0 20\r\n\r\n", TunnelReply::kRefused, 0},
    {"control_in_reason", "HTTP/1.0 200 O\x01K\r\n\r\n", TunnelReply::kRefused, 0},
    {"cr_alone", "HTTP/1.0 200 OK\rX\r\n\r\n", TunnelReply::kRefused, 0},
    // Not decided yet.
    {"no_blank_line_yet", "HTTP/1.0 200 OK\r\nServer: x\r\n", TunnelReply::kIncomplete, 0},
    {"status_line_begun", "HTTP/1.1 20", TunnelReply::kIncomplete, 0},
    {"reason_begun", "HTTP/1.1 200 Still com", TunnelReply::kIncomplete, 0},
    {"nothing_yet", "", TunnelReply::kIncomplete, 0},
};

}  // namespace velo::cases
