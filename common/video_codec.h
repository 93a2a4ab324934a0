#pragma once
// The video codecs a camera stream carries, and what every layer needs to know
// of each one, in one row per codec: how the session description names it,
// where its frames are decoded, how a recording stores it and how the stream
// information names it. The values of the enumeration are the codes the
// connection settings hold (0 MPEG-4, 1 JPEG, 2 H.264); H.265 has no
// connection type of its own: the H.264 types show it (`shownOn`).
//
// This table is the codec's identity only; the pieces built for a codec stand
// where their types live, each found by the same enumeration: the RTP
// assembler (net/rtp) inside the depacketizer, the depacketizer
// (session/video_payloads.cpp), the decoder (media/video_decoders.cpp,
// reached through CodecLibrary::Video).
//
// Constant data: any thread.

#include <cstdint>
#include <string_view>

namespace velo {

enum class VideoCodec : int32_t { kNone = -1, kMpeg4 = 0, kJpeg = 1, kH264 = 2, kH265 = 3 };

// Where a codec's frames become pictures.
enum class VideoDecodeSite : uint8_t {
  // A decode thread of the stream decodes each frame as it arrives; the
  // decoder holds the newest picture for the window.
  kDecodeThread,
  // The stream keeps its newest frame; the window decodes that one when it
  // draws (frames it never draws are never decoded).
  kWindow,
};

struct VideoCodecDescriptor {
  VideoCodec codec;
  // For diagnostics.
  std::string_view name;
  // The rtpmap encoding name with its clock rate, found anywhere in the
  // rtpmap text regardless of case (RFC 4566 6: names are case-insensitive).
  std::string_view sdpEncoding;
  // A static RTP payload type that means this codec when no rtpmap names it
  // (RFC 3551 6); -1 for none.
  int32_t staticPayloadType;
  VideoDecodeSite decodeSite;
  // Every frame decodes on its own (no reference to another picture), so
  // every frame is a key frame.
  bool everyFrameKey;
  // The AVI stream handler and compression of a recording; empty when the
  // codec is not recorded.
  std::string_view aviFourCc;
  // The video part of the stream information's "Format:" line.
  std::string_view formatName;
  // The codec of the connection types that show this one: itself, or the
  // family it shares them with (cameras switch between H.264 and H.265
  // while the page that embeds the viewer stays as it is).
  VideoCodec shownOn;
};

// One row per codec, in the order a description's encoding is matched
// against them (the first that matches wins).
inline constexpr VideoCodecDescriptor kVideoCodecs[] = {
    {VideoCodec::kMpeg4, "MPEG-4", "MP4V-ES/90000", -1, VideoDecodeSite::kDecodeThread, false, "", "MP4V-ES/90000",
     VideoCodec::kMpeg4},
    {VideoCodec::kJpeg, "JPEG", "JPEG/90000", 26, VideoDecodeSite::kWindow, true, "MJPG", "JPEG/90000",
     VideoCodec::kJpeg},
    {VideoCodec::kH264, "H.264", "H264/90000", -1, VideoDecodeSite::kDecodeThread, false, "H264", "H.264/90000",
     VideoCodec::kH264},
    {VideoCodec::kH265, "H.265", "H265/90000", -1, VideoDecodeSite::kDecodeThread, false, "HEVC", "H.265/90000",
     VideoCodec::kH264},
};

// The row of `codec`; null for kNone (and any value without a row).
constexpr const VideoCodecDescriptor* FindVideoCodec(VideoCodec codec) {
  for (const VideoCodecDescriptor& row : kVideoCodecs) {
    if (row.codec == codec) return &row;
  }
  return nullptr;
}

// The codec a connection type for `typeCodec` plays when the description
// offers `offered`: the offered one when that type shows it, else the type's
// own (and the stream is not shown).
constexpr VideoCodec PlayedCodec(VideoCodec typeCodec, VideoCodec offered) {
  const VideoCodecDescriptor* row = FindVideoCodec(offered);
  return row != nullptr && row->shownOn == typeCodec ? offered : typeCodec;
}

// A recording of `codec` can be made (its row names an AVI four-character
// code).
constexpr bool IsRecordableVideo(VideoCodec codec) {
  const VideoCodecDescriptor* row = FindVideoCodec(codec);
  return row != nullptr && row->aviFourCc.size() == 4;
}

}  // namespace velo
