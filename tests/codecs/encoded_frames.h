#pragma once
// Real encoded frames for the decoder tests and benchmarks, made by the
// ffmpeg command-line tool from its SMPTE colour-bar pattern, and the same
// pictures decoded by ffmpeg itself into raw BGR as the reference.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/video_codec.h"

namespace velo::test {

using Bytes = std::vector<uint8_t>;

// The codec of a clip: JPEG, H.264 or MPEG-4.
using Codec = VideoCodec;

// An encoded clip: its frames one by one (a JPEG each, an H.264 access unit
// in Annex B form with SPS/PPS before the first picture, an MPEG-4 part 2
// VOP with the stream headers before the first), and ffmpeg's own decode of
// the last frame as top-down BGR rows of width × 3 bytes.
struct EncodedClip {
  int width = 0;
  int height = 0;
  std::vector<Bytes> frames;
  Bytes referenceBgr;
};

// Runs ffmpeg to make `frameCount` frames of the colour bars at the size in
// `folder`. Empty when ffmpeg is missing or fails (bounded in time).
std::optional<EncodedClip> MakeClip(const std::filesystem::path& folder, Codec codec, int width, int height,
                                    int frameCount);


Bytes ReadFileBytes(const std::filesystem::path& path);

// Cuts an MPEG elementary stream (start codes 00 00 01) into frames: a frame
// ends where a start code follows a start code whose first byte satisfies
// `endsFrame` (a picture). Whatever precedes a picture (headers) goes with it.
std::vector<Bytes> SplitAtPictures(const Bytes& stream, bool (*isPicture)(uint8_t codeByte));
bool IsH264Picture(uint8_t nalHeader);
bool IsH265Picture(uint8_t nalHeader);
bool IsMpeg4Picture(uint8_t startCode);

// The SMPTE bars of the top two thirds, left to right, in (R, G, B) at 75%.
struct Rgb {
  int r, g, b;
};
inline constexpr Rgb kSmpteBars[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                      {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

}  // namespace velo::test
