#pragma once
// The wave output: 16-bit PCM played on the default audio device through
// SDL2's audio queue (push model: the owner queues samples, SDL's device
// thread takes them and plays silence when the queue runs dry). On Windows
// (audio_win32.cpp) the system's waveOut plays the same queue, one block per
// Write, and waveIn fills the input's buffers; without a sound device both
// fail to open as SDL does, with the system's reason.
//
// Without a sound card - tests, servers - SDL's "disk" driver stands in:
// with SDL_AUDIODRIVER=disk and SDL_DISKAUDIOFILE=<path> the device writes
// what it plays to that file as raw samples, at about the pace a real device
// would, silence included.
//
// Threads: one owner thread calls everything (the audio player's, which is
// the RTSP client's); SDL plays from its own thread. Opening and closing
// take a process-wide lock, as SDL's audio subsystem is one per process.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace velo::platform {

class WaveOutput {
 public:
  // The most audio the device holds: a chunk that would queue more is
  // refused, so a sender faster than the device cannot grow the queue
  // without bound (six 160 ms buffers, about a second).
  static constexpr uint32_t kMaxQueuedMs = 1000;
  // Silence queued ahead of samples that find the queue empty (at the start,
  // and after the stream fell behind the device).
  static constexpr uint32_t kRestartCushionMs = 40;

  WaveOutput() = default;
  ~WaveOutput() { Close(); }
  WaveOutput(const WaveOutput&) = delete;
  WaveOutput& operator=(const WaveOutput&) = delete;

  // Opens the default output for 16-bit samples at `rate` Hz with
  // `channels` (1 or 2) interleaved, and starts it playing (silence until
  // samples come). An open device is closed first. False (with a debug line)
  // when the arguments are out of range or the device cannot be opened.
  bool Open(int32_t rate, int32_t channels);
  // Stops the device; samples still queued are dropped.
  void Close();
  bool IsOpen() const { return device_ != 0; }
  int32_t Rate() const { return rate_; }
  int32_t Channels() const { return channels_; }

  // Queues interleaved samples behind those already queued (behind
  // kRestartCushionMs of silence when the queue is empty). False when the
  // device is closed, the count is not a whole number of sample frames, or
  // the queue already holds kMaxQueuedMs (the samples are then dropped).
  bool Write(std::span<const int16_t> samples);
  // Milliseconds of queued audio not yet taken by the device (0 when closed).
  uint32_t QueuedMs() const;

 private:
  // Close with the subsystem lock held.
  void CloseLocked();

  uint32_t device_ = 0;  // the backend's device number (SDL's device id); 0 is none
  int32_t rate_ = 0;
  int32_t channels_ = 0;
};

// The wave input: 16-bit PCM captured from the default recording device
// through SDL2's capture callback, in buffers of a fixed number of sample
// frames.
//
// In tests SDL's "disk" driver stands in here too: with
// SDL_AUDIODRIVER=disk and SDL_DISKAUDIOFILEIN=<path> the device reads its
// samples from that raw file (silence once it ends), each buffer after
// SDL_DISKAUDIODELAY milliseconds (the buffer's length when unset; 0 reads
// as fast as the consumer takes them).
//
// Threads: one owner opens and closes; the callback runs on SDL's capture
// thread and must not block (copy the samples and return). Close returns
// only after the last callback has returned.
class WaveInput {
 public:
  using Callback = std::function<void(std::span<const int16_t> samples)>;

  WaveInput() = default;
  ~WaveInput() { Close(); }
  WaveInput(const WaveInput&) = delete;
  WaveInput& operator=(const WaveInput&) = delete;

  // Opens the default capture device for mono 16-bit samples at `rate` Hz
  // and starts it; `callback` gets every buffer of `bufferFrames` samples.
  // An open device is closed first. False when there is no usable device;
  // LastError() then says why, in the system's words.
  bool Open(int32_t rate, uint16_t bufferFrames, Callback callback);
  void Close();
  bool IsOpen() const { return device_ != 0; }
  const std::string& LastError() const { return lastError_; }

 private:
  static void OnCapture(void* self, uint8_t* stream, int bytes);

  uint32_t device_ = 0;
  Callback callback_;
  std::string lastError_;
};

}  // namespace velo::platform
