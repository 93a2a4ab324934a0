#pragma once
// One camera connection's parameters, and the stream types that choose codec,
// transport and default path. The camera link holds a pending copy (written by
// the control's requests) and an active copy (used by the running session and
// written back by the network side with what it learns from the camera).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velo {

// The stream type: 0-19, fixing video codec, transport and default path.
// 3, 11 and 16 are not playable.
using ConnectionType = int32_t;

inline constexpr ConnectionType kConnectionTypeCount = 20;

bool IsPlayableType(ConnectionType type);
// The path a type streams from when the address names none ("/" outside 0-19).
const char* DefaultStreamPath(ConnectionType type);
// The transport text the stream information shows ("" for unplayable types).
const char* TransportLabel(ConnectionType type);
// "jpeg" for HTTP MJPEG, else the path without its leading slashes.
std::string StreamShortName(ConnectionType type, std::string_view path);
// The codec family (without a session both answer true, as the window expects).
bool IsH264Type(ConnectionType type);
bool IsMpeg4Type(ConnectionType type);
bool IsJpegType(ConnectionType type);

struct ConnectionSettings {
  ConnectionType streamType = 1;
  std::string host;
  std::string urlHost;  // the host, bracketed when it is an IPv6 address
  std::string streamPath;
  std::string brand;
  uint16_t httpsPort = 443;
  uint16_t mjpegPort = 8008;
  uint16_t rtspPort = 554;
  uint16_t httpPort = 80;
  uint16_t udpAudioPort = 7878;
  int32_t httpAudioPort = 7878;
  int32_t videoWidth = 0;
  int32_t videoHeight = 0;
  int32_t videoCodec = 0;  // 0 MPEG-4, 1 JPEG, 2 H.264
  int32_t audioFormat = 0;
  int32_t frameRate = 0;  // frames per second x 1000
  std::array<uint8_t, 544> configuration{};
  bool useHttps = false;
  bool streamingSsl = false;
  bool hasVideo = false;
  bool videoEnabled = true;
  bool hasAudio = false;
  bool audioEnabled = true;
  bool streamingInfo = true;
  int32_t micLevel = 50;
  int32_t speakerVolume = 50;
  int32_t receivedFrames = 0;
  int32_t playoutDelay = 0;  // milliseconds
  std::string user;
  std::string password;

  // Sets the host and derives the URL host from it.
  void SetHost(std::string value);
};

}  // namespace velo
