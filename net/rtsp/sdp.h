#pragma once
// The session description (SDP, RFC 4566) of a DESCRIBE reply, read as the
// RTSP client needs it: the first video and the first audio section, their
// ports, payload types, control values, decoder configuration, multicast
// addresses and the sources their source filters include (RFC 4570).
// Addresses are kept as text; reading them is the caller's job.
//
// Pure functions over text: safe to call from any thread. Every value copied
// out of the body is bounded (a value past its limit counts as absent) and
// every number is parsed without overflow.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/limits.h"
#include "common/video_codec.h"

namespace velo {

// An "a=source-filter: incl IN IP4 232.3.4.5 192.0.2.10" line (RFC 4570,
// 3): the destination it applies to ("*" for every one) and the first source
// it includes. An exclusion filter names no source to take, and is not kept.
struct SdpSourceFilter {
  std::string destination;
  std::string source;  // "" none

  // The source when the filter applies to `group`, else "".
  std::string SourceFor(std::string_view group) const;
};

struct SdpVideo {
  bool present = false;  // only when the encoding is one of kVideoCodecs
  VideoCodec codec = VideoCodec::kNone;
  int32_t port = 0;
  int32_t payloadType = -1;
  std::string control;   // a=control value
  std::string config;    // fmtp "config" value, else the "sprop-parameter-sets" value
  // The whole fmtp parameter list of the format ("a=1; b=2", bounded), for
  // the payload's depacketizer to read the parameters its format defines.
  std::string fmtp;
  int32_t frameRate = 60000;  // floor(rate * 1000), 60000 when absent
  int32_t width = 0;     // from a=cliprect, 0 when absent
  int32_t height = 0;
  std::string multicast;  // media-level c= address ("" none)
  SdpSourceFilter sourceFilter;  // media-level, the first inclusion
};

struct SdpAudio {
  bool present = false;
  // Audio format code of the encoding name (0 PCMA ... 14 AAC 24 kHz); -1 when
  // no known name was seen, and the caller keeps the code it had.
  int32_t format = -1;
  int32_t port = 0;
  int32_t payloadType = -1;
  bool hasAacConfig = false;
  uint16_t aacConfig = 0;  // the first four hex digits of fmtp "config"
  std::string control;
  std::string multicast;  // media-level c= address ("" none)
  SdpSourceFilter sourceFilter;  // media-level, the first inclusion
};

struct SessionDescription {
  std::string multicast;  // session-level c= address ("" none)
  SdpSourceFilter sourceFilter;  // session-level, the first inclusion
  SdpVideo video;
  SdpAudio audio;

  // The address a track is sent to: its own c= line, else the session's.
  const std::string& VideoDestination() const { return video.multicast.empty() ? multicast : video.multicast; }
  const std::string& AudioDestination() const { return audio.multicast.empty() ? multicast : audio.multicast; }
  // The source a track's `group` is sent from, as the filters name it: the
  // track's own filter when it has one (it overrides the session's, RFC
  // 4570, 3.2), else the session's; "" when none applies to the group.
  std::string VideoSourceFor(std::string_view group) const;
  std::string AudioSourceFor(std::string_view group) const;
};

// Limits on what is copied out of a description. Real values are far below
// them (a control URL, a few hundred characters of parameter sets).
inline constexpr size_t kSdpMaxControlLength = limits::kMaxSdpControlLength;
inline constexpr size_t kSdpMaxConfigLength = limits::kMaxSdpConfigLength;
inline constexpr size_t kSdpMaxAddressLength = limits::kMaxSdpAddressLength;

// True when `address` names no group a client could join: empty, or the
// unspecified "0.0.0.0" (or "::") servers write when the SETUP reply will
// carry the group.
bool SdpAddressIsUnset(std::string_view address);

SessionDescription ParseSdp(std::string_view body);

}  // namespace velo
