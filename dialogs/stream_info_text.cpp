/*
 * Builds the ten lines of the stream information window from values handed over one at a time. The
 * setters turn the connection type, codecs, picture size and host into strings as they arrive, and
 * Format joins those strings with the stored counters and the two frame rates passed in. A setter
 * with nothing to say for a type leaves its stored string as it was, so Format can repeat an
 * earlier address or transport.
 */
#include "dialogs/stream_info_text.h"

#include "common/video_codec.h"

namespace velo {

namespace {

// Indexed by the audio format code, so the position of each entry is what gives a code its name.
constexpr std::string_view kAudioNames[] = {
    "PCMA/8000/1",  "PCMU/8000/1", "G726-16/8000/1", "G726-24/8000/1", "G726-32/8000/1",
    "G726-40/8000/1", "AAC/48000/1", "L16/8000/1",    "L16/16000/1",    "L16/24000/1",
    "L16/48000/1",  "AAC/8000/1",  "AAC/12000/1",    "AAC/16000/1",    "AAC/24000/1",
};

// Zero prints as a bare "0" with no unit; any other count, such as 512, becomes "512 k".
std::string Bitrate(int32_t kbits) {
  std::string text = std::to_string(kbits);
  if (kbits != 0) text += " k";
  return text;
}

}  // namespace

std::string_view StreamInfoText::AudioFormatName(int32_t code) {
  // The accepted range follows the array's size, so adding a name widens it; negative codes also
  // give an empty view.
  if (code < 0 || code >= static_cast<int32_t>(std::size(kAudioNames))) return {};
  return kAudioNames[code];
}

void StreamInfoText::SetConnectionType(ConnectionType type) {
  const std::string_view label = TypeInfo(type).label;
  if (!label.empty()) connection_ = label;
}

void StreamInfoText::SetFormat(ConnectionType type, VideoCodec video, int32_t audioFormat) {
  // MJPEG is decided from the type alone, before the codec or the audio code is looked at.
  if (TypeInfo(type).client == StreamClient::kMjpeg) {
    // An HTTP MJPEG stream has no RTP names: neither clock rate nor audio.
    format_ = "JPEG";
    return;
  }
  // The video codec's name and a space (nothing for a type without video),
  // then the audio format's.
  format_.clear();
  // When no descriptor is found, the line holds only the audio name with no leading space, and an
  // unknown audio code then leaves it empty.
  if (const VideoCodecDescriptor* row = FindVideoCodec(PlayedCodec(VideoCodecOf(type), video))) {
    format_ = row->formatName;
    format_ += ' ';
  }
  format_ += AudioFormatName(audioFormat);
}

void StreamInfoText::SetVideoSize(int32_t width, int32_t height) {
  size_ = std::to_string(width) + " x " + std::to_string(height);
}

// A type without a stream client leaves the stored address unchanged.
void StreamInfoText::SetUrl(ConnectionType type, std::string_view host, uint16_t port) {
  const StreamClient client = TypeInfo(type).client;
  if (client == StreamClient::kNone) return;
  // The address is wrapped in double quotes on both sides.
  std::string text = "\"";
  if (client == StreamClient::kMjpeg) {
    text += "http://";
    text += host;
    text += ":" + std::to_string(port) + "/";
  } else {
    text += "rtsp://";
    text += host;
    text += port == 554 ? std::string("/") : ":" + std::to_string(port) + "/";
  }
  url_ = text + "\"";
}

// The entries fill the Lines array in display order, ending with the version string.
StreamInfoText::Lines StreamInfoText::Format(int32_t networkFps, int32_t displayFps) const {
  return {
      "Url: " + url_,
      "Connection: " + connection_,
      "Network / Display:  " + std::to_string(networkFps) + " / " + std::to_string(displayFps) + " fps",
      "Video size: " + size_,
      "Format: " + format_,
      "Video bitrate: " + Bitrate(videoBitrate_),
      "Video drop: " + std::to_string(videoDrop_),
      "Audio bitrate: " + Bitrate(audioBitrate_),
      "Audio drop: " + std::to_string(audioDrop_),
      std::string(kVersion),
  };
}

}  // namespace velo
