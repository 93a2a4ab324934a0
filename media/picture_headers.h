#pragma once
// The picture size a stream announces in its own headers, read before any
// picture is decoded: the H.264 and H.265 sequence parameter sets (ITU-T
// H.264 7.3.2.1.1, H.265 7.3.2.2), the MPEG-4 Part 2 video object layer (ISO/IEC 14496-2 6.2.3)
// and the JPEG frame header (SOFn, ITU-T T.81 B.2.2). The decoders weigh it
// against the picture bounds and the picture-memory budget before the codec
// library ever sees the frame, which would otherwise allocate for whatever
// size it is told.
//
// Pure functions over byte spans; every field is read through a bounds-
// checked reader. Sizes are 64-bit: what a header can express (an H.264
// width of 2^32 macroblocks) is reported as it is, for the caller to refuse.

#include <cstdint>
#include <optional>
#include <span>

namespace velo::media {

struct PictureSize {
  int64_t width = 0;
  int64_t height = 0;
  // Saturates: a header can announce sides whose product does not fit.
  int64_t Area() const {
    if (width <= 0 || height <= 0) return 0;
    return width > INT64_MAX / height ? INT64_MAX : width * height;
  }
  bool operator==(const PictureSize&) const = default;
};

// --- H.264 ---

// The picture size of one SPS NAL unit (from its header byte on, emulation
// prevention bytes as sent): the coded size less the frame cropping. nullopt
// when it is not an SPS, is cut short or holds a value no decoder takes
// (chroma format above 3). Cropping larger than the picture is ignored, as
// decoders do, so the size reported is the larger one.
std::optional<PictureSize> ParseH264SpsSize(std::span<const uint8_t> nal);

// The largest picture announced by the SPS units of an Annex B frame (NAL
// units behind 00 00 01 start codes, anywhere in the frame); nullopt when it
// holds none that can be read.
std::optional<PictureSize> H264FramePictureSize(std::span<const uint8_t> frame);

// --- H.265 ---

// The picture size of one H.265 SPS NAL unit (ITU-T H.265 7.3.2.2, from its
// two header bytes on, emulation prevention bytes as sent): the luma size
// less the conformance window. nullopt as for H.264.
std::optional<PictureSize> ParseH265SpsSize(std::span<const uint8_t> nal);

// The largest picture announced by the SPS units of an H.265 Annex B frame.
std::optional<PictureSize> H265FramePictureSize(std::span<const uint8_t> frame);

// --- MPEG-4 Part 2 ---

// What the video object layer header says about the picture.
struct Mpeg4VolInfo {
  bool rectangular = false;
  int32_t width = 0;  // rectangular shapes only (13 bits: at most 8191)
  int32_t height = 0;
  uint32_t timeIncrementResolution = 0;
};
// Finds the first video object layer (start code 00 00 01 20-2F) in `bytes`
// and parses its header up to the picture size. nullopt when it is missing,
// truncated or malformed.
std::optional<Mpeg4VolInfo> ParseMpeg4VideoObjectLayer(std::span<const uint8_t> bytes);

// The largest rectangular picture announced by the video object layers of a
// frame; nullopt when it holds none.
std::optional<PictureSize> Mpeg4FramePictureSize(std::span<const uint8_t> frame);

// --- JPEG ---

// The largest frame header (any SOFn) of a JPEG file: the marker segments
// are walked from the start-of-image on (application segments, such as an
// EXIF thumbnail's own JPEG, are skipped whole; entropy-coded data is
// scanned for the next marker) up to the end-of-image marker. nullopt when
// the bytes do not start a JPEG or hold no frame header.
std::optional<PictureSize> JpegPictureSize(std::span<const uint8_t> jpeg);

}  // namespace velo::media
