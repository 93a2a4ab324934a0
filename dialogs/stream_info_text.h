#pragma once
// The texts of the stream information window: what the live view receives
// (address, transport, frame rates, picture size, formats, bitrates and
// losses) and the control's version, formatted from the values the video
// window hands over once a second. Pure: no window, no clock.
//
// The address and transport lines keep what was set before the last Lines
// call when a type names neither (the unplayable types), so a window never
// shows an empty line for them.
//
// Threads: one owner (the stream information window, on the UI thread).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/connection_settings.h"

namespace velo {

class StreamInfoText {
 public:
  static constexpr size_t kLineCount = 10;
  using Lines = std::array<std::string, kLineCount>;
  static constexpr std::string_view kVersion = "V1.18.21";

  // The RTP name of an audio format code (0-14); empty outside.
  static std::string_view AudioFormatName(int32_t code);

  void SetConnectionType(ConnectionType type);
  // `video`: the codec shown (the type's own, or one that shares its types).
  void SetFormat(ConnectionType type, VideoCodec video, int32_t audioFormat);
  void SetVideoSize(int32_t width, int32_t height);
  void SetUrl(ConnectionType type, std::string_view host, uint16_t port);
  void SetVideoBitrate(int32_t kbits) { videoBitrate_ = kbits; }
  void SetVideoDrop(int32_t packets) { videoDrop_ = packets; }
  void SetAudioBitrate(int32_t kbits) { audioBitrate_ = kbits; }
  void SetAudioDrop(int32_t packets) { audioDrop_ = packets; }

  // The ten lines, with the network and display frame rates of the last
  // second.
  Lines Format(int32_t networkFps, int32_t displayFps) const;

 private:
  std::string url_;
  std::string connection_;
  std::string size_;
  std::string format_;
  int32_t videoBitrate_ = 0;
  int32_t videoDrop_ = 0;
  int32_t audioBitrate_ = 0;
  int32_t audioDrop_ = 0;
};

}  // namespace velo
