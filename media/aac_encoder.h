#pragma once
// The AAC encoder of a camera session, for talk-back: 16-bit mono PCM in,
// ADTS frames (AAC-LC, mono) out, with FFmpeg's encoder reached through the
// codec library's function table.
//
// Created and opened at 48 kHz by the session's CodecLibrary; the talk-back
// thread reopens it for the camera's rate and is then its only user. Open
// and Release take the FFmpegLock.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "media/codec_api.h"
#include "media/ffmpeg_lock.h"

namespace velo::media {

class AacEncoder {
 public:
  // Input kept while less than one frame is there; more is dropped (a
  // caller far ahead of the encoder loses audio, never memory).
  static constexpr size_t kMaxInputSamples = 8192;
  static constexpr size_t kAdtsHeaderBytes = 7;

  AacEncoder(const CodecApi& api, FFmpegLock lock);
  ~AacEncoder();
  AacEncoder(const AacEncoder&) = delete;
  AacEncoder& operator=(const AacEncoder&) = delete;

  // (Re)opens the encoder for `rate`: 8000, 12000, 16000, 24000 or 48000 Hz
  // (any other rate opens 48000), with the bit rate for it. Pending input is
  // dropped. False when the library has no AAC encoder or refused it.
  bool Open(int32_t rate);
  void Release();
  bool IsOpen() const { return context_ != nullptr; }
  int32_t Rate() const { return rate_; }

  // Appends `pcm` to the input and encodes every whole frame of it; each
  // packet the encoder gives is appended to `out` behind its ADTS header
  // (the encoder's first frames give none: it looks ahead). False on an
  // encoder error or when it is not open.
  bool Encode(std::span<const int16_t> pcm, std::vector<uint8_t>& out);
  // The same, handing each raw packet (no ADTS header) to `packet` instead.
  using PacketSink = std::function<void(std::span<const uint8_t> packet)>;
  bool EncodePackets(std::span<const int16_t> pcm, const PacketSink& packet);
  // Ends the stream: the input short of a frame is padded with silence and
  // encoded, and the packets the encoder still holds (its look-ahead) are
  // handed to `packet`. The encoder takes no more input until reopened.
  // False on an encoder error or when it is not open.
  bool Flush(const PacketSink& packet);
  // Samples per packet (0 when not open), and the MPEG-4 sampling frequency
  // index of the open rate.
  int32_t FrameSamples() const { return IsOpen() ? static_cast<int32_t>(planar_.size()) : 0; }
  int FrequencyIndex() const { return frequencyIndex_; }

 private:
  bool OpenLocked(int32_t rate) VELO_REQUIRES(lock_);
  void ReleaseLocked() VELO_REQUIRES(lock_);
  // Encodes one frame of `samples` (at most a frame; silence after them).
  bool EncodeFrame(std::span<const int16_t> samples, const PacketSink& packet);
  bool Drain(const PacketSink& packet);

  CodecApi api_;
  FFmpegLock lock_;
  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int32_t rate_ = 0;
  int frequencyIndex_ = 3;
  std::vector<int16_t> input_;
  std::vector<float> planar_;
};

// The 7-byte ADTS header of an AAC-LC mono frame of `payloadBytes` at the
// sampling-frequency index. False when the frame is too long for the 13-bit
// length field.
bool WriteAdtsHeader(int frequencyIndex, size_t payloadBytes, uint8_t (&header)[AacEncoder::kAdtsHeaderBytes]);

// The 2-byte AudioSpecificConfig (ISO 14496-3 1.6.2.1) of the encoder's
// output, AAC-LC mono at the sampling-frequency index, for containers that
// describe the stream once instead of framing each packet.
std::array<uint8_t, 2> AacLcMonoAudioSpecificConfig(int frequencyIndex);

}  // namespace velo::media
