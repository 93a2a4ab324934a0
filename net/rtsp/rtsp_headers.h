#pragma once
// The RTSP header values the client reads and writes, one type each with its
// parse and its build (RFC 2326, section 12). Pure functions over text: no
// sockets, and no state beyond the value.
//
// Parse takes the value as it stands behind "Name:" (blanks around it are
// allowed) and gives nullopt for a value that cannot be used; Build gives the
// value without the name, for "Name: " + Build().

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/limits.h"

namespace velo {

// An RTP/RTCP pair of ports or channels, "first[-second]".
struct PortPair {
  int32_t first = 0;
  int32_t second = -1;  // -1: not given
  bool operator==(const PortPair&) const = default;
};

// Transport (RFC 2326 section 12.39, grammar abridged); only the first
// transport item is read (the one a server chose, in a SETUP reply):
//
//   Transport      = "Transport" ":" 1#transport-item
//   transport-item = transport-protocol/profile[/lower-transport] *parameter
//   parameter      = ( "unicast" | "multicast" )
//                  | ";" "destination" [ "=" address ]
//                  | ";" "interleaved" "=" channel [ "-" channel ]
//                  | ";" "ttl" "=" ttl
//                  | ";" "port" "=" port [ "-" port ]
//                  | ";" "client_port" "=" port [ "-" port ]
//                  | ";" "server_port" "=" port [ "-" port ]
//                  | ";" "ssrc" "=" ssrc | ";" "mode" "=" ...
//
// Unknown parameters are skipped; a port or channel number outside 0-65535
// makes its parameter absent, not the header unusable.
struct TransportHeader {
  enum class Delivery { kUnstated, kUnicast, kMulticast };

  std::string protocol = "RTP/AVP";  // "RTP/AVP", "RTP/AVP/UDP" or "RTP/AVP/TCP"
  Delivery delivery = Delivery::kUnstated;
  std::string destination;
  std::string source;  // the address the server sends the media from
  std::optional<PortPair> interleaved;
  std::optional<PortPair> port;  // multicast
  std::optional<PortPair> clientPort;
  std::optional<PortPair> serverPort;
  std::optional<int32_t> ttl;

  static std::optional<TransportHeader> Parse(std::string_view value);
  std::string Build() const;
  bool operator==(const TransportHeader&) const = default;
};

// 12.37 Session:
//
//   Session = "Session" ":" session-id [ ";" "timeout" "=" delta-seconds ]
//
// The identifier alone is sent back: ";timeout=" belongs to the reply, and a
// server that reads the whole text as the identifier (VLC) finds no session.
struct SessionHeader {
  // Longer identifiers are refused rather than cut (a cut one names no session).
  static constexpr size_t kMaxIdLength = limits::kMaxSessionIdLength;

  std::string id;
  std::optional<int32_t> timeoutSeconds;

  static std::optional<SessionHeader> Parse(std::string_view value);
  std::string Build() const;
  bool operator==(const SessionHeader&) const = default;
};

// 12.12 Content-Base: the base URL relative control URLs resolve against.
//
//   Content-Base = "Content-Base" ":" absoluteURI
struct ContentBaseHeader {
  std::string url;

  static std::optional<ContentBaseHeader> Parse(std::string_view value);
  std::string Build() const { return url; }
  bool operator==(const ContentBaseHeader&) const = default;
};

// 12.33 RTP-Info, in a PLAY reply: where each stream starts.
//
//   RTP-Info   = "RTP-Info" ":" 1#stream-url 1*parameter
//   stream-url = "url" "=" url
//   parameter  = ";" "seq" "=" 1*DIGIT | ";" "rtptime" "=" 1*DIGIT
//
// Entries are split at ','; an entry without a url is skipped, and at most
// kMaxStreams are kept.
struct RtpInfoHeader {
  static constexpr size_t kMaxStreams = limits::kMaxRtpInfoStreams;

  struct Stream {
    std::string url;
    std::optional<uint16_t> seq;
    std::optional<uint32_t> rtptime;
    bool operator==(const Stream&) const = default;
  };
  std::vector<Stream> streams;

  static std::optional<RtpInfoHeader> Parse(std::string_view value);
  std::string Build() const;
  bool operator==(const RtpInfoHeader&) const = default;
};

// The text of header `name` (matched ignoring case) in a reply head, from
// behind the colon to the end of its line, exactly as sent; `found` tells
// whether the header was there.
std::string_view RtspHeaderValue(std::string_view head, std::string_view name, bool* found = nullptr);

}  // namespace velo
