#pragma once
// RTSP replies and header values with what the client must make of them: one
// list for the unit tests (tests/rtsp/rtsp_conversation_test.cpp,
// tests/rtsp/rtsp_headers_test.cpp) and the fuzz seeds
// (fuzz/corpus/rtsp_conversation/case_<seed> and
// fuzz/corpus/rtsp_headers/case_<seed>, written by fuzz_seed_writer).

#include <cstdint>

#include "net/rtsp/rtsp_conversation.h"

namespace velo::cases {

// One reply in one state: the outcome and the state it leads to. The
// conversation is a multicast one for a target without a user.
struct RtspReplyCase {
  const char* seed;
  RtspState state;
  const char* reply;
  RtspConversation::Outcome outcome;
  RtspState after;
};

inline const RtspReplyCase kRtspReplyCases[] = {
    {"describe_audio_404", RtspState::kDescribeAudio, "RTSP/1.0 404 Not Found\r\nCSeq: 0\r\n\r\n",
     RtspConversation::Outcome::kHandled, RtspState::kDescribe},
    {"describe_404", RtspState::kDescribe, "RTSP/1.0 404 Not Found\r\nCSeq: 0\r\n\r\n",
     RtspConversation::Outcome::kFailed, RtspState::kDescribe},
    {"setup_461", RtspState::kSetupVideo, "RTSP/1.0 461 Unsupported transport\r\n\r\n",
     RtspConversation::Outcome::kFailed, RtspState::kSetupVideo},
    {"play_500", RtspState::kPlay, "RTSP/1.0 500 Internal Server Error\r\n\r\n", RtspConversation::Outcome::kFailed,
     RtspState::kPlay},
    {"describe_http_empty", RtspState::kDescribe, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
     RtspConversation::Outcome::kDescribed, RtspState::kTeardown},
    {"describe_garbage", RtspState::kDescribe, "garbage without a status line\r\n\r\n",
     RtspConversation::Outcome::kFailed, RtspState::kDescribe},
    {"describe_unfinished", RtspState::kDescribe, "RTSP/1.0 200 OK\r\nContent-Length: 40\r\n\r\nv=0\r\n",
     RtspConversation::Outcome::kIncomplete, RtspState::kDescribe},
    {"setup_multicast", RtspState::kSetupVideo,
     "RTSP/1.0 200 OK\r\nCSeq: 1\r\nTransport: RTP/AVP;multicast;destination=224.3.0.1;ttl=16;port=5000-5001\r\n"
     "Session: abc;timeout=60\r\n\r\n",
     RtspConversation::Outcome::kHandled, RtspState::kMulticastSetup},
    {"play_rtp_info", RtspState::kPlay,
     "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: abc\r\nRTP-Info: url=rtsp://cam/live/stream=0;seq=17;rtptime=9000,"
     "url=rtsp://cam/live/stream=1;seq=5\r\n\r\n",
     RtspConversation::Outcome::kHandled, RtspState::kPlaying},
};

enum class RtspHeaderKind : uint8_t { kTransport = 0, kSession = 1, kContentBase = 2, kRtpInfo = 3 };
inline constexpr int kRtspHeaderKinds = 4;

// A header value as a server writes it, and the value as we build it back
// from the parse (nullptr: the parse refuses it). A built value parses to
// itself.
struct RtspHeaderCase {
  const char* seed;
  RtspHeaderKind kind;
  const char* value;
  const char* built;
};

inline const RtspHeaderCase kRtspHeaderCases[] = {
    // Transport (RFC 2326 section 12.39): the first transport item only; unknown parameters
    // ("mode", "ssrc") are dropped, numbers out of range leave their
    // parameter out.
    {"transport_udp", RtspHeaderKind::kTransport, " RTP/AVP;unicast;client_port=6300-6301;server_port=5000-5001",
     "RTP/AVP;unicast;client_port=6300-6301;server_port=5000-5001"},
    {"transport_tcp", RtspHeaderKind::kTransport, "RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=0A0B0C0D;mode=\"PLAY\"",
     "RTP/AVP/TCP;unicast;interleaved=0-1"},
    {"transport_multicast", RtspHeaderKind::kTransport,
     "RTP/AVP;multicast;destination=224.3.0.1;ttl=16;port=5000-5001;mode=\"PLAY\"",
     "RTP/AVP;multicast;destination=224.3.0.1;port=5000-5001;ttl=16"},
    {"transport_two_specs", RtspHeaderKind::kTransport, "RTP/AVP/TCP;interleaved=2-3,RTP/AVP;unicast",
     "RTP/AVP/TCP;interleaved=2-3"},
    {"transport_case_blanks", RtspHeaderKind::kTransport, "rtp/avp ; MULTICAST ; Port = 6000",
     "rtp/avp;multicast;port=6000"},
    {"transport_bad_numbers", RtspHeaderKind::kTransport, "RTP/AVP;client_port=70000-70001;port=1-2-3;ttl=999",
     "RTP/AVP"},
    {"transport_other_profile", RtspHeaderKind::kTransport, "RAW/RAW/UDP;unicast", nullptr},
    {"transport_empty", RtspHeaderKind::kTransport, "  ", nullptr},
    // Session (12.37): the identifier without ";timeout=" is what goes back.
    {"session_timeout", RtspHeaderKind::kSession, " 5XbCdE;timeout=60", "5XbCdE;timeout=60"},
    {"session_plain", RtspHeaderKind::kSession, "12345678", "12345678"},
    {"session_bad_timeout", RtspHeaderKind::kSession, "abc; timeout=never", "abc"},
    {"session_empty", RtspHeaderKind::kSession, " ;timeout=60", nullptr},
    {"session_control_byte", RtspHeaderKind::kSession,
     "ab\x01"
     "cd",
     nullptr},
    // Content-Base (12.12).
    {"content_base", RtspHeaderKind::kContentBase, " rtsp://cam:8554/live/ ", "rtsp://cam:8554/live/"},
    {"content_base_empty", RtspHeaderKind::kContentBase, "", nullptr},
    // RTP-Info (12.33).
    {"rtp_info_two", RtspHeaderKind::kRtpInfo,
     "url=rtsp://cam/live/stream=0;seq=17;rtptime=9000, url=rtsp://cam/live/stream=1;seq=5",
     "url=rtsp://cam/live/stream=0;seq=17;rtptime=9000,url=rtsp://cam/live/stream=1;seq=5"},
    {"rtp_info_bad_numbers", RtspHeaderKind::kRtpInfo, "url=x;seq=65536;rtptime=4294967296", "url=x"},
    {"rtp_info_no_url", RtspHeaderKind::kRtpInfo, "seq=1;rtptime=2", nullptr},
};

}  // namespace velo::cases
