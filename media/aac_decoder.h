#pragma once
// The AAC decoder of a camera session: ADTS frames in, 16-bit PCM out, with
// FFmpeg's decoder reached through the codec library's function table.
//
// Created, opened and closed by the session's CodecLibrary (open and close
// under the FFmpegLock); Decode is called by the audio player on the RTSP
// client's thread only.

#include <cstdint>
#include <span>

#include "media/audio_playout.h"
#include "media/codec_api.h"
#include "media/decoder_context.h"
#include "media/ffmpeg_lock.h"

namespace velo::media {

class AacDecoder {
 public:
  AacDecoder(const CodecApi& api, FFmpegLock lock);
  AacDecoder(const AacDecoder&) = delete;
  AacDecoder& operator=(const AacDecoder&) = delete;

  // Finds and opens FFmpeg's AAC decoder; false when it is not available
  // (every Decode then fails).
  bool Open();
  void Release();
  bool IsOpen() const { return session_.IsOpen(); }

  // Decodes one packet - an ADTS frame, or several back to back - into `pcm`
  // as interleaved 16-bit samples: mono as mono, two or more channels as
  // stereo from the first two. Samples are clamped to full scale, scaled by
  // 32767 and truncated. Every frame the packet yields is taken in turn; a
  // frame that would not fit in what is left of `pcm`, or whose rate or
  // channel count differs from the packet's first frame, is dropped.
  // Returns the samples written (all channels) and sets `shape` to their
  // rate and channels; -1 when the library refused the packet or no frame
  // was written.
  int Decode(std::span<const uint8_t> packet, std::span<int16_t> pcm, AudioShape* shape);

 private:
  // Appends one decoded frame (of `frameChannels`) to pcm at `written`;
  // false when it does not fit or has a layout we do not read.
  bool Append(const AVFrame& frame, std::span<int16_t> pcm, size_t& written, int32_t frameChannels);

  CodecApi api_;
  DecoderContext session_;
};

}  // namespace velo::media
