#pragma once
// Playout scheduling of received audio frames: a small jitter buffer keyed
// by RTP timestamps, paced by the tick clock, handing fixed-size chunks to a
// sink (the decoder and wave output of the player), with a drift estimator
// that nudges the play position when the camera's clock and ours part.
//
// Pure logic: the clock is passed in (32-bit wrapping milliseconds, compared
// by signed differences) and chunks go to the sink given to Run; no device,
// decoder or lock here.
//
// Owned by the audio player; PushFrame and Run are called on the RTP
// receiver's thread only.

#include <cstdint>
#include <deque>
#include <span>

#include "common/byte_buffer.h"
#include "common/limits.h"

namespace velo {

// Sample rate and channel count a frame asks of the output device.
struct AudioShape {
  int32_t rate = 8000;
  int32_t channels = 1;
  bool operator==(const AudioShape&) const = default;
};

// From an ADTS header: MPEG-4 sampling frequency index and channel
// configuration (2 means stereo, anything else is played as mono). Without a
// valid header: 48000 Hz mono.
AudioShape ReadAdtsShape(std::span<const uint8_t> frame);

// The shape a frame of `format` asks for (AAC reads its ADTS header).
AudioShape ShapeOf(int32_t format, std::span<const uint8_t> frame);

// Bytes taken per play step for a non-AAC format code (160 ms of audio), 0
// for AAC and unknown codes.
int32_t ChunkBytes(int32_t format);

class AudioChunkSink {
 public:
  virtual ~AudioChunkSink() = default;
  // One chunk of coded audio in `format`; `play` to the speaker, `record`
  // to the recorder. Called from Run only.
  virtual void OnChunk(std::span<const uint8_t> chunk, int32_t format, bool play, bool record) = 0;
};

class AudioPlayout {
 public:
  // Bound on queued audio: frames beyond it (the scheduler not running, a
  // camera far ahead of its timestamps) push the oldest out. About 5 s of
  // 48 kHz L16.
  static constexpr int32_t kMaxQueuedBytes = limits::kAudioQueueMaxBytes;

  AudioPlayout() { Reset(); }

  // A new stream: empty queues, resynchronise on the next run, format PCMU.
  void Reset();
  // The jitter delay in milliseconds (0: play as soon as a chunk is there).
  void SetDelay(int32_t milliseconds);

  // Queues one received frame (possibly empty) with its RTP timestamp at
  // tick `now`, updates the drift estimate and returns the output shape
  // the frame asks for.
  AudioShape PushFrame(std::span<const uint8_t> frame, uint32_t timestamp, int32_t format, uint32_t now);

  // One scheduler pass at tick `now`: plays every chunk that is due. Chunks
  // are consumed whether or not `play` or `record` is set.
  void Run(uint32_t now, bool play, bool record, AudioChunkSink& sink);

  int32_t Format() const { return format_; }
  int32_t SamplesPerMs() const { return samplesPerMs_; }
  int32_t Threshold() const { return threshold_; }
  uint32_t PlayPosition() const { return playPosition_; }
  size_t QueuedFrames() const { return sizes_.size(); }
  int32_t QueuedBytes() const { return bytes_.Length(); }
  int64_t DriftAverage() const { return average_; }
  int32_t DriftSign() const { return sign_; }
  int32_t DriftCount() const { return count_; }

 private:
  void UpdateDrift(uint32_t timestamp, uint32_t now);
  void CorrectDrift();
  void DropOldestFrame();
  // Removes `chunk` bytes from the front, whole frames first, and trims the
  // frame it ends in.
  void Consume(int32_t chunk);

  ByteBuffer bytes_;
  std::deque<int32_t> sizes_;
  std::deque<uint32_t> timestamps_;
  int32_t format_ = 1;
  int32_t samplesPerMs_ = 8;
  int32_t delayMs_ = 0;
  int32_t threshold_ = 0;  // delay in timestamp units
  uint32_t playPosition_ = 0;
  uint32_t tick_ = 0;  // when the play position was last set
  bool resync_ = true;
  // Drift estimator: running sum of the last (at most 10) distances between
  // a frame's timestamp and the play clock, its average and direction.
  int32_t count_ = 0;
  int64_t sum_ = 0;
  int64_t average_ = 0;
  int32_t sign_ = 1;
};

}  // namespace velo
