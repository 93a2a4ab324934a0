#pragma once
// Plays the camera's audio: received frames wait in the playout scheduler's
// jitter queue (media/audio_playout.h), each due chunk is decoded to 16-bit
// PCM (our G.711, G.726 and L16 code, FFmpeg's AAC decoder through the codec
// library), handed to the recorder while it records, scaled by the speaker
// volume and queued at the wave output.
//
// No output device is opened before the first frame arrives; the device is
// then opened for the shape that frame asks (so that it runs, playing
// silence, while the jitter delay holds the audio back), and opened again
// whenever a frame asks for, or a chunk decodes to, another sample rate or
// channel count.
// When the device cannot be opened the player stays silent but keeps
// consuming chunks (and recording them); it tries again at the next change of
// shape or after the next Reset.
//
// Threads: every method runs on the RTSP client's thread, which owns the
// player (PushFrame on each audio frame, SetVolume and Schedule on each media
// step). The wave output plays from SDL's own audio thread; nothing else is
// shared, so the player has no lock of its own.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "common/limits.h"
#include "media/audio_chunk_decoder.h"
#include "media/audio_playout.h"
#include "common/frame_sink.h"

namespace velo {

namespace media {
class CodecLibrary;
}

namespace platform {
class WaveOutput;
}

class AudioPlayer : private AudioChunkSink {
 public:
  // The PCM one chunk may decode to (samples of 16 bits): 192000 bytes, far
  // above a 160 ms chunk or an AAC frame; a larger decode is dropped.
  static constexpr size_t kDecodeBufferSamples = 96000;
  // The largest AAC frame taken (the 13-bit ADTS frame length); a larger one
  // is dropped undecoded.
  static constexpr size_t kMaxAacFrameBytes = limits::kMaxAacFrameBytes;

  // Played-out figures for statistics and tests.
  struct Counters {
    uint64_t chunksPlayed = 0;    // queued at the output
    uint64_t chunksDropped = 0;   // undecodable, oversized, or refused by the output
    uint64_t deviceOpens = 0;     // successful opens of the output
    uint64_t deviceFailures = 0;  // failed opens
  };

  AudioPlayer();  // no device opened until the first frame arrives
  ~AudioPlayer() override;
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  // Where AAC is decoded (may be null: AAC is then consumed unplayed). Not
  // owned; must outlive the player or be replaced first.
  void SetDecoders(media::CodecLibrary* codecs);
  // Played chunks go to it while it records: G.711 as received, everything
  // else as the decoded PCM (stereo mixed to mono, as the recording's audio
  // stream is), before the volume (may be null). Not owned.
  void SetRecorder(AudioFrameSink* recorder);

  // At each connection attempt: queues emptied, the stream's coder state
  // restarted, the jitter delay set (milliseconds, 0 plays every chunk as
  // soon as it is complete). An open device stays open.
  void Reset(int32_t delayMs);

  // One received frame with its RTP timestamp and audio format code (0-14;
  // anything else is taken as code 0). An empty frame is queued as such.
  void PushFrame(std::span<const uint8_t> frame, uint32_t rtpTimestamp, int32_t format);

  // The speaker volume, 0-100 (50 = the camera's level), applied to the
  // samples that are played (not to those recorded).
  void SetVolume(int32_t volume);
  int32_t Volume() const { return volume_; }

  // One scheduler step: every chunk that is due is consumed; with `play` it
  // is played, without it (muted) it is only recorded, if at all.
  void Schedule(bool play);

  // False while the output device could not be opened (the player then
  // plays nothing, but Schedule still consumes and records).
  bool Usable() const { return usable_; }

  // The shape the output device is open for (rate 0 when closed), and how
  // much audio it still has to play.
  AudioShape DeviceShape() const { return deviceShape_; }
  uint32_t OutputQueuedMs() const;
  const Counters& counters() const { return counters_; }

 private:
  void OnChunk(std::span<const uint8_t> chunk, int32_t format, bool play, bool record) override;
  // Decodes a chunk into pcm_; the samples written (0 when nothing came out)
  // and the shape they have.
  size_t DecodeChunk(std::span<const uint8_t> chunk, int32_t format, AudioShape& shape);
  // The decoded samples as the recorder takes them: mono (stereo is mixed).
  std::span<const int16_t> RecordedPcm(std::span<const int16_t> pcm, const AudioShape& shape);
  // Opens (or re-opens) the output for `shape`; false when it cannot be used.
  bool EnsureDevice(const AudioShape& shape);

  AudioPlayout playout_;
  AudioChunkDecoder speech_;
  std::unique_ptr<platform::WaveOutput> output_;
  std::vector<int16_t> pcm_;
  std::vector<int16_t> mono_;  // the recorder's copy of stereo chunks
  media::CodecLibrary* codecs_ = nullptr;
  AudioFrameSink* recorder_ = nullptr;
  int32_t volume_ = 50;
  bool usable_ = true;
  AudioShape deviceShape_{0, 0};
  // The shape the latest frame asked for.
  AudioShape requestedShape_{0, 0};
  // The shape whose open failed; not tried again until the shape changes or
  // the next Reset.
  AudioShape failedShape_{0, 0};
  Counters counters_;
};

}  // namespace velo
