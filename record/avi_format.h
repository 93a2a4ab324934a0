#pragma once
// The fixed part of the AVI files the recorder writes: the RIFF header with
// one video stream (a recordable codec's frames, stored as received, under
// the four-character code its row of kVideoCodecs names) and optionally one
// audio stream, the chunk and index records, and the fields patched at close.
// Pure: builds bytes, touches no file.
//
//   0    "RIFF" size "AVI "
//   12   "LIST" size "hdrl"
//   24     "avih" 56  main header
//   88     "LIST" 116 "strl"  "strh" 56 video stream header, "strf" 40 BITMAPINFOHEADER
//   212    audio only: "LIST" 94 "strl"  "strh" 56 audio header, "strf" 18 WAVEFORMATEX
//   212 / 314  "LIST" size "movi", then the chunks "00db" / "01wb", padded to 4 bytes
//   end  "idx1" size, 16 bytes per chunk
//
// All integers are little-endian.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/video_codec.h"

namespace velo {

// What a file is opened with. The codec is a recordable one
// (IsRecordableVideo). The frame rate is the reduced fraction
// rateNumerator / rateDenominator frames per second.
struct AviStreamSettings {
  VideoCodec codec = VideoCodec::kJpeg;
  uint32_t rateNumerator = 30;
  uint32_t rateDenominator = 1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t audioFormat = 0;  // the session's audio format code (0 PCMA, 1 PCMU, ...)
  bool hasAudio = false;
};

// The stored form of a session's audio: G.711 as received, every other format
// as the 16-bit mono PCM the player decoded it to.
struct AviWaveFormat {
  uint16_t formatTag = 1;  // 1 PCM, 6 A-law, 7 mu-law
  uint32_t samplesPerSecond = 8000;
  uint32_t bytesPerSecond = 16000;
  uint16_t blockAlign = 2;
  uint16_t bitsPerSample = 16;
};
AviWaveFormat AviWaveFormatFor(int32_t audioFormat);

inline constexpr uint32_t kAviMaxIndexEntries = 432000;
inline constexpr uint32_t kAviIndexEntryBytes = 16;
// The RIFF size field is kept within a signed 32-bit value, as 32-bit readers
// expect.
inline constexpr uint64_t kAviMaxRiffSize = 0x7FFFFFFFu;

// Byte offsets of the fields rewritten when a file is closed.
inline constexpr size_t kAviRiffSizeOffset = 4;
inline constexpr size_t kAviTotalFramesOffset = 48;
inline constexpr size_t kAviVideoLengthOffset = 140;
inline constexpr size_t kAviAudioLengthOffset = 264;
inline constexpr size_t kAviMoviListOffsetVideoOnly = 212;
inline constexpr size_t kAviMoviListOffsetWithAudio = 314;

inline constexpr size_t AviMoviListOffset(bool hasAudio) {
  return hasAudio ? kAviMoviListOffsetWithAudio : kAviMoviListOffsetVideoOnly;
}
// The header part written at open: everything up to and including "movi".
inline constexpr size_t AviHeaderBytes(bool hasAudio) { return AviMoviListOffset(hasAudio) + 12; }

// A chunk's data length rounded up to a multiple of 4: what its size field and
// the index say, and how many bytes follow its header.
inline constexpr uint64_t AviPaddedSize(uint64_t length) { return (length + 3) & ~uint64_t{3}; }

// The largest chunk payload that fits an empty file at all; anything longer
// can never be written and is refused, not split.
inline constexpr uint64_t AviMaxChunkPayload(bool hasAudio) {
  return (kAviMaxRiffSize - (AviHeaderBytes(hasAudio) + 8 + kAviIndexEntryBytes)) & ~uint64_t{3};
}

inline constexpr uint32_t kAviKeyFrameFlag = 0x10;

enum class AviStream { kVideo, kAudio };
// "00db" or "01wb" as the little-endian 32-bit value.
uint32_t AviChunkId(AviStream stream);

// The header part for `settings`, with the sizes and lengths a freshly opened
// file carries: AviHeaderBytes(settings.hasAudio) bytes.
std::vector<uint8_t> BuildAviHeader(const AviStreamSettings& settings);

// One index entry: chunk id, flags, offset of the chunk header from the "movi"
// fourcc, the padded size.
void PutAviIndexEntry(std::span<uint8_t, kAviIndexEntryBytes> out, uint32_t chunkId, uint32_t flags,
                      uint32_t offset, uint32_t size);

inline void StoreLe32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value);
  out[1] = static_cast<uint8_t>(value >> 8);
  out[2] = static_cast<uint8_t>(value >> 16);
  out[3] = static_cast<uint8_t>(value >> 24);
}
inline uint32_t LoadLe32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

}  // namespace velo
