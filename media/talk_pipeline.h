#pragma once
// The per-buffer work of talk-back: one captured buffer of 48 kHz mono
// 16-bit samples in, the camera's packets out. The microphone level is
// applied while decimating to the rate of the camera's audio format, then:
//
//   G.711, G.726 (codes 0-5)  8 kHz; every 512 collected samples are coded
//                             (512 G.711 bytes, or 128/192/256/320 G.726
//                             bytes with this stream's coder state) and
//                             make one packet; timestamp step 512
//   L16 (codes 7-10)          8/16/24/48 kHz, network byte order, packets of
//                             1436 bytes (718 samples); timestamp step 718
//   AAC (codes 6, 11-14)      the session's AAC encoder opened at the
//                             format's rate; one ADTS frame per packet;
//                             timestamp step 1024
//
// AAC is decimated too: the encoder is opened at the camera's rate, and
// 48 kHz samples fed to it would play six times too slow at 8 kHz.
//
// A change of the audio format restarts everything (collected samples,
// pending bytes, coder state) and is reported, so that the sender restarts
// its packet numbering.
//
// Owned and used by one thread (the talk-back thread); the AAC encoder it is
// given is used by it alone while it runs.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "media/g726.h"
#include "media/mic_level.h"

namespace velo::media {

class AacEncoder;

// The camera rate of an audio format code, 0 for a code talk-back does not
// know.
int32_t TalkRate(int32_t format);
bool IsAacTalkFormat(int32_t format);

class TalkPipeline {
 public:
  static constexpr int32_t kCaptureRate = 48000;
  // Samples per capture buffer (about 21 ms).
  static constexpr size_t kCaptureSamples = 1024;
  static constexpr size_t kCollectSamples = 2048;
  static constexpr size_t kSpeechBlock = 512;
  static constexpr size_t kL16PacketBytes = 1436;
  // Encoded bytes waiting to make a packet; a packet never needs more.
  static constexpr size_t kMaxPendingBytes = 16384;

  using PacketSink = std::function<void(std::span<const uint8_t> packet)>;

  // `aac` may be null: AAC formats then send nothing.
  explicit TalkPipeline(AacEncoder* aac) : aac_(aac) {}

  // Forgets the stream: the next buffer starts a new one (the format is
  // looked at afresh, the AAC encoder reopened).
  void Restart() { format_ = -1; }

  // Runs one captured buffer for `format` at the microphone `level` and
  // hands each complete packet to `sink`, in order. True when the format
  // differed from the previous buffer's (a new stream began).
  bool Process(std::span<const int16_t> captured, int32_t format, int32_t level, const PacketSink& sink);

  // The RTP timestamp advance per packet of the current format.
  uint32_t TimestampStep() const { return timestampStep_; }
  int32_t Format() const { return format_; }

 private:
  void Begin(int32_t format);
  void CodeSpeech();
  void Emit(const PacketSink& sink);

  AacEncoder* aac_;
  int32_t format_ = -1;
  bool aacOpen_ = false;
  MicDecimator decimator_;
  G726Encoder g726_{G726Rate::k32};
  std::vector<int16_t> collect_;
  std::vector<uint8_t> pending_;
  size_t packetSize_ = 0;
  uint32_t timestampStep_ = 0;
};

}  // namespace velo::media
