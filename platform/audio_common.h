#pragma once
// What the wave backends share (audio.cpp on SDL2, audio_win32.cpp on the
// system's wave functions): the formats they accept, the cushion of silence
// and the diagnostics. For the backends only.

#include <cstddef>
#include <cstdint>

namespace velo::platform::audio {

inline constexpr int32_t kMinRate = 4000;
inline constexpr int32_t kMaxRate = 192000;

inline bool RateSupported(int32_t rate) { return rate >= kMinRate && rate <= kMaxRate; }

// The device's own buffer: 20 ms of sample frames, so that the latency it
// adds stays near a network packet's worth. A whole number of milliseconds
// matters to SDL's disk driver, which paces itself by sleeping the buffer's
// length in whole milliseconds: a power of two (21.33 ms at 48 kHz) made it
// run fast and starve.
inline uint16_t DeviceFrames(int32_t rate) { return static_cast<uint16_t>(rate / 50); }

// The samples of `ms` milliseconds at `rate` Hz with `channels` interleaved.
inline size_t SamplesOf(uint32_t ms, int32_t rate, int32_t channels) {
  return static_cast<size_t>(rate) * static_cast<size_t>(channels) * ms / 1000;
}

// One diagnostic line, formatted as printf does (cut at 255 bytes).
[[gnu::format(printf, 1, 2)]] void Say(const char* format, ...);

// One line per process when there is no sound output, however many streams
// and formats try to open one.
void SayNoSound(const char* why);

}  // namespace velo::platform::audio
