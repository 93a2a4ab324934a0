/*
 * Holds the diagnostics both wave backends share, and hands each captured buffer to the owner's
 * callback as 16-bit samples.
 */
#include "platform/audio_common.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "platform/audio.h"
#include "platform/shell.h"

namespace velo::platform::audio {

void Say(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Text past 255 bytes is cut; a negative length, a formatting failure, prints nothing.
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length >= 0) DebugOutput(text);
}

void SayNoSound(const char* why) {
  static std::atomic<bool> said{false};
  // exchange lets only the first caller on any thread print.
  if (said.exchange(true)) return;
  Say("sound: no output device (%s); streams play without sound", why);
}

}  // namespace velo::platform::audio

namespace velo::platform {

// Both backends' capture threads hand each buffer over here.
void WaveInput::OnCapture(void* self, uint8_t* stream, int bytes) {
  auto* input = static_cast<WaveInput*>(self);
  if (bytes <= 0 || !input->callback_) return;
  // An odd trailing byte is dropped.
  input->callback_(std::span<const int16_t>(reinterpret_cast<const int16_t*>(stream),
                                            static_cast<size_t>(bytes) / sizeof(int16_t)));
}

}  // namespace velo::platform
