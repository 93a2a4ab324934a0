#pragma once
// The connection types (0-19) a page chooses with Protocol or Play: each fixes
// the client and transport of the stream, its video codec, whether it carries
// received audio and talk-back, and its default path. One table holds them;
// everything that depends on the type looks it up there.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/video_codec.h"
#include "net/rtsp_transport.h"

namespace velo {

using ConnectionType = int32_t;

inline constexpr ConnectionType kConnectionTypeCount = 20;

// The client a session runs for the type.
enum class StreamClient : uint8_t { kNone, kMjpeg, kRtsp };
// The talk-back thread a session starts for the type: RTP to the camera's
// announced UDP port, an HTTP upload, or none (multicast and HTTP JPEG).
enum class TalkBackPath : uint8_t { kNone, kRtp, kHttp };

struct ConnectionTypeInfo {
  VideoCodec video;
  StreamClient client;
  RtspTransport transport;  // meaningful for the RTSP client only
  TalkBackPath talkBackPath;
  bool acceptsTalk;    // Mic may switch talk-back on
  bool receivesAudio;  // Mute has audio to act on
  const char* path;    // the path when the address names none
  const char* label;   // the transport the stream information shows
};

// The row of `type`; a type outside 0-19 reads as an unplayable one.
const ConnectionTypeInfo& TypeInfo(ConnectionType type);

// Shorthands over the table.
inline bool IsPlayableType(ConnectionType type) { return TypeInfo(type).client != StreamClient::kNone; }
inline VideoCodec VideoCodecOf(ConnectionType type) { return TypeInfo(type).video; }
inline const char* DefaultStreamPath(ConnectionType type) { return TypeInfo(type).path; }

// "jpeg" for HTTP MJPEG, else the path without its leading slashes.
std::string StreamShortName(ConnectionType type, std::string_view path);

}  // namespace velo
