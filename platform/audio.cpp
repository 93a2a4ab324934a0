#include "platform/audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "platform/audio_common.h"
#include "platform/sync.h"

namespace velo::platform {

using audio::DeviceFrames;
using audio::Say;
using audio::SayNoSound;

namespace {

// SDL's audio subsystem and its device list are one per process, and its
// init/quit reference count is not safe against two threads at once: every
// session's player opens and closes under this lock.
LeafMutex& SubsystemLock() {
  static LeafMutex lock;
  return lock;
}

// ALSA's library prints a page of configuration errors to stderr whenever a
// machine has no sound card, each time SDL looks for one. Its error hook is
// set to say nothing, before SDL loads it; whether sound works is then said
// once, by SayNoSound. The library stays loaded for the process (SDL loads
// the same one and never unloads it while a device may open).
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
    if (set != nullptr) set(IgnoreAlsaError);
  });
}

}  // namespace

bool WaveOutput::Open(int32_t rate, int32_t channels) {
  if (!audio::RateSupported(rate) || channels < 1 || channels > 2) {
    Close();
    Say("wave output: no device for %d Hz, %d channels", rate, channels);
    return false;
  }
  LeafMutexLock hold(SubsystemLock());
  // Counted by SDL: each open device holds one reference, so the subsystem
  // (and the driver chosen from SDL_AUDIODRIVER) lives while a device does.
  // The new reference is taken before the old device lets go of its own, so
  // that a change of rate does not shut the whole audio system down and
  // start it again.
  SilenceAlsa();
  const bool initialised = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  CloseLocked();
  if (!initialised) {
    SayNoSound(SDL_GetError());
    return false;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<uint8_t>(channels);
  wanted.samples = DeviceFrames(rate);
  wanted.callback = nullptr;  // queued with SDL_QueueAudio
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts to whatever the hardware takes, so the
  // queue always holds our format.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    SayNoSound(SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  device_ = device;
  rate_ = rate;
  channels_ = channels;
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void WaveOutput::Close() {
  if (device_ == 0) return;
  LeafMutexLock hold(SubsystemLock());
  CloseLocked();
}

void WaveOutput::CloseLocked() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
  rate_ = 0;
  channels_ = 0;
}

bool WaveOutput::Write(std::span<const int16_t> samples) {
  if (device_ == 0 || samples.empty() || samples.size() % static_cast<size_t>(channels_) != 0) return false;
  const size_t bytes = samples.size_bytes();
  if (bytes > static_cast<size_t>(INT32_MAX)) return false;
  if (QueuedMs() >= kMaxQueuedMs) return false;
  if (SDL_GetQueuedAudioSize(device_) == 0) {
    // The queue ran dry: the device is playing silence, and samples that
    // arrive just in time would do so again at every late packet, each time
    // a device buffer long. A little silence first gives the stream a cushion
    // that absorbs that jitter, at the cost of one short gap.
    const std::vector<int16_t> cushion(audio::SamplesOf(kRestartCushionMs, rate_, channels_), 0);
    SDL_QueueAudio(device_, cushion.data(), static_cast<Uint32>(cushion.size() * sizeof(int16_t)));
  }
  return SDL_QueueAudio(device_, samples.data(), static_cast<Uint32>(bytes)) == 0;
}

uint32_t WaveOutput::QueuedMs() const {
  if (device_ == 0) return 0;
  const uint64_t bytes = SDL_GetQueuedAudioSize(device_);
  const uint64_t bytesPerSecond = static_cast<uint64_t>(rate_) * static_cast<uint64_t>(channels_) * 2;
  return static_cast<uint32_t>(bytes * 1000 / bytesPerSecond);
}

bool WaveInput::Open(int32_t rate, uint16_t bufferFrames, Callback callback) {
  Close();
  if (!audio::RateSupported(rate) || bufferFrames == 0 || !callback) {
    lastError_ = "unsupported capture format";
    return false;
  }
  LeafMutexLock hold(SubsystemLock());
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    lastError_ = SDL_GetError();
    return false;
  }
  callback_ = std::move(callback);
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = bufferFrames;
  wanted.callback = &WaveInput::OnCapture;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  // No changes allowed: SDL converts from whatever the hardware gives, so
  // the callback always sees our format and buffer size.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
  if (device == 0) {
    lastError_ = SDL_GetError();
    if (lastError_.empty()) lastError_ = "no recording device";
    Say("wave input: cannot open %d Hz: %s", rate, lastError_.c_str());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    callback_ = nullptr;
    return false;
  }
  device_ = device;
  lastError_.clear();
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void WaveInput::Close() {
  if (device_ == 0) return;
  LeafMutexLock hold(SubsystemLock());
  // Closing waits for SDL's capture thread, so no callback runs after it.
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
  callback_ = nullptr;
}

}  // namespace velo::platform
