#include "platform/audio.h"

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_common.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/thread_annotations.h"
#include "platform/win32_text.h"

namespace velo::platform {

namespace {

// One block handed to the system: its header must stay where it is, and its
// samples alive, until the system marks it done.
struct Block {
  WAVEHDR header{};
  std::vector<int16_t> samples;
};

// An open wave output: the system's handle and the blocks it has not given
// back yet, oldest first (the system plays and returns them in order).
struct OutputDevice {
  HWAVEOUT handle = nullptr;
  uint64_t bytesPerSecond = 0;
  std::deque<std::unique_ptr<Block>> blocks;
};

// An open wave input: the blocks the system fills in turn, and the thread
// that hands each filled one to the owner's callback and gives it back.
struct InputDevice {
  HWAVEIN handle = nullptr;
  HANDLE filled = nullptr;  // set by the system each time a block is done
  std::atomic<bool> closing{false};
  std::vector<std::unique_ptr<Block>> blocks;
  std::thread reader;
};

// The devices by the number the header's owner keeps (0 is never one): the
// owner's thread alone uses a device, so only the tables take the lock.
struct DeviceTables {
  LeafMutex lock;
  uint32_t next VELO_GUARDED_BY(lock) = 1;
  std::map<uint32_t, std::unique_ptr<OutputDevice>> outputs VELO_GUARDED_BY(lock);
  std::map<uint32_t, std::unique_ptr<InputDevice>> inputs VELO_GUARDED_BY(lock);
};

DeviceTables& Tables() {
  static DeviceTables tables;
  return tables;
}

template <typename Device>
uint32_t Add(std::map<uint32_t, std::unique_ptr<Device>> DeviceTables::*table, std::unique_ptr<Device> device) {
  DeviceTables& tables = Tables();
  LeafMutexLock hold(tables.lock);
  const uint32_t id = tables.next++;
  if (tables.next == 0) tables.next = 1;
  (tables.*table)[id] = std::move(device);
  return id;
}

template <typename Device>
Device* Find(std::map<uint32_t, std::unique_ptr<Device>> DeviceTables::*table, uint32_t id) {
  DeviceTables& tables = Tables();
  LeafMutexLock hold(tables.lock);
  auto found = (tables.*table).find(id);
  return found != (tables.*table).end() ? found->second.get() : nullptr;
}

template <typename Device>
std::unique_ptr<Device> Take(std::map<uint32_t, std::unique_ptr<Device>> DeviceTables::*table, uint32_t id) {
  DeviceTables& tables = Tables();
  LeafMutexLock hold(tables.lock);
  auto found = (tables.*table).find(id);
  if (found == (tables.*table).end()) return nullptr;
  std::unique_ptr<Device> device = std::move(found->second);
  (tables.*table).erase(found);
  return device;
}

WAVEFORMATEX Pcm16(int32_t rate, int32_t channels) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(channels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

std::string OutputErrorText(MMRESULT result) {
  wchar_t text[MAXERRORLENGTH] = {};
  if (::waveOutGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR) {
    return "wave error " + std::to_string(result);
  }
  return win32::Narrow(text);
}

std::string InputErrorText(MMRESULT result) {
  wchar_t text[MAXERRORLENGTH] = {};
  if (::waveInGetErrorTextW(result, text, MAXERRORLENGTH) != MMSYSERR_NOERROR) {
    return "wave error " + std::to_string(result);
  }
  return win32::Narrow(text);
}

// Gives back the blocks the system has played, in order.
void Reap(OutputDevice& device) {
  while (!device.blocks.empty() && (device.blocks.front()->header.dwFlags & WHDR_DONE) != 0) {
    ::waveOutUnprepareHeader(device.handle, &device.blocks.front()->header, sizeof(WAVEHDR));
    device.blocks.pop_front();
  }
}

// Hands `samples` to the system as one block behind those queued.
bool Queue(OutputDevice& device, std::vector<int16_t> samples) {
  auto block = std::make_unique<Block>();
  block->samples = std::move(samples);
  block->header.lpData = reinterpret_cast<LPSTR>(block->samples.data());
  block->header.dwBufferLength = static_cast<DWORD>(block->samples.size() * sizeof(int16_t));
  if (::waveOutPrepareHeader(device.handle, &block->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return false;
  if (::waveOutWrite(device.handle, &block->header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
    ::waveOutUnprepareHeader(device.handle, &block->header, sizeof(WAVEHDR));
    return false;
  }
  device.blocks.push_back(std::move(block));
  return true;
}

// The blocks a wave input keeps with the system: while the owner's callback
// reads one, the others are filling.
constexpr size_t kInputBlocks = 4;

// The input's reader thread: each block the system has filled goes to
// `deliver` (samples, byte count), then back to the system, in the order
// they were given.
void ReadInput(InputDevice& device, const std::function<void(uint8_t*, int)>& deliver) {
  NameCurrentThread("wave input");
  size_t next = 0;
  while (!device.closing.load(std::memory_order_acquire)) {
    ::WaitForSingleObject(device.filled, 100);
    for (size_t turn = 0; turn < device.blocks.size(); ++turn) {
      Block& block = *device.blocks[next];
      if ((block.header.dwFlags & WHDR_DONE) == 0 || device.closing.load(std::memory_order_acquire)) break;
      deliver(reinterpret_cast<uint8_t*>(block.samples.data()), static_cast<int>(block.header.dwBytesRecorded));
      block.header.dwFlags &= ~static_cast<DWORD>(WHDR_DONE);
      block.header.dwBytesRecorded = 0;
      ::waveInAddBuffer(device.handle, &block.header, sizeof(WAVEHDR));
      next = (next + 1) % device.blocks.size();
    }
  }
}

}  // namespace

bool WaveOutput::Open(int32_t rate, int32_t channels) {
  Close();
  if (!audio::RateSupported(rate) || channels < 1 || channels > 2) {
    audio::Say("wave output: no device for %d Hz, %d channels", rate, channels);
    return false;
  }
  const WAVEFORMATEX format = Pcm16(rate, channels);
  // Asked first, then opened: a device that cannot play the format is
  // reported as no device rather than converted behind our back.
  MMRESULT result = ::waveOutOpen(nullptr, WAVE_MAPPER, &format, 0, 0, WAVE_FORMAT_QUERY);
  auto device = std::make_unique<OutputDevice>();
  if (result == MMSYSERR_NOERROR) result = ::waveOutOpen(&device->handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
  if (result != MMSYSERR_NOERROR) {
    audio::SayNoSound(OutputErrorText(result).c_str());
    return false;
  }
  device->bytesPerSecond = format.nAvgBytesPerSec;
  device_ = Add(&DeviceTables::outputs, std::move(device));
  rate_ = rate;
  channels_ = channels;
  return true;
}

void WaveOutput::Close() {
  if (device_ == 0) return;
  CloseLocked();
}

// The system's wave output has no process-wide subsystem to guard: each
// device is its owner's alone.
void WaveOutput::CloseLocked() {
  std::unique_ptr<OutputDevice> device = Take(&DeviceTables::outputs, device_);
  device_ = 0;
  rate_ = 0;
  channels_ = 0;
  if (device == nullptr) return;
  // Reset returns every queued block at once, marked done.
  ::waveOutReset(device->handle);
  Reap(*device);
  ::waveOutClose(device->handle);
}

bool WaveOutput::Write(std::span<const int16_t> samples) {
  if (device_ == 0 || samples.empty() || samples.size() % static_cast<size_t>(channels_) != 0) return false;
  if (samples.size_bytes() > static_cast<size_t>(INT32_MAX)) return false;
  OutputDevice* device = Find(&DeviceTables::outputs, device_);
  if (device == nullptr) return false;
  Reap(*device);
  if (QueuedMs() >= kMaxQueuedMs) return false;
  if (device->blocks.empty()) {
    // The queue ran dry: a little silence first, as the SDL backend does,
    // so that samples arriving just in time do not starve at every late
    // packet.
    Queue(*device, std::vector<int16_t>(audio::SamplesOf(kRestartCushionMs, rate_, channels_), 0));
  }
  return Queue(*device, std::vector<int16_t>(samples.begin(), samples.end()));
}

uint32_t WaveOutput::QueuedMs() const {
  if (device_ == 0) return 0;
  OutputDevice* device = Find(&DeviceTables::outputs, device_);
  if (device == nullptr || device->bytesPerSecond == 0) return 0;
  // The blocks not yet returned: the one playing counts whole, so this is
  // at most one block more than what remains.
  uint64_t bytes = 0;
  for (const auto& block : device->blocks) {
    if ((block->header.dwFlags & WHDR_DONE) == 0) bytes += block->header.dwBufferLength;
  }
  return static_cast<uint32_t>(bytes * 1000 / device->bytesPerSecond);
}

bool WaveInput::Open(int32_t rate, uint16_t bufferFrames, Callback callback) {
  Close();
  if (!audio::RateSupported(rate) || bufferFrames == 0 || !callback) {
    lastError_ = "unsupported capture format";
    return false;
  }
  const WAVEFORMATEX format = Pcm16(rate, 1);
  auto device = std::make_unique<InputDevice>();
  device->filled = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (device->filled == nullptr) {
    lastError_ = win32::ErrorText(::GetLastError());
    return false;
  }
  const MMRESULT result = ::waveInOpen(&device->handle, WAVE_MAPPER, &format,
                                       reinterpret_cast<DWORD_PTR>(device->filled), 0, CALLBACK_EVENT);
  if (result != MMSYSERR_NOERROR) {
    lastError_ = InputErrorText(result);
    audio::Say("wave input: cannot open %d Hz: %s", rate, lastError_.c_str());
    ::CloseHandle(device->filled);
    return false;
  }
  for (size_t i = 0; i < kInputBlocks; ++i) {
    auto block = std::make_unique<Block>();
    block->samples.assign(bufferFrames, 0);
    block->header.lpData = reinterpret_cast<LPSTR>(block->samples.data());
    block->header.dwBufferLength = static_cast<DWORD>(block->samples.size() * sizeof(int16_t));
    ::waveInPrepareHeader(device->handle, &block->header, sizeof(WAVEHDR));
    ::waveInAddBuffer(device->handle, &block->header, sizeof(WAVEHDR));
    device->blocks.push_back(std::move(block));
  }
  callback_ = std::move(callback);
  InputDevice& opened = *device;
  opened.reader = std::thread([&opened, this] {
    ReadInput(opened, [this](uint8_t* stream, int bytes) { OnCapture(this, stream, bytes); });
  });
  ::waveInStart(opened.handle);
  device_ = Add(&DeviceTables::inputs, std::move(device));
  lastError_.clear();
  return true;
}

void WaveInput::Close() {
  if (device_ == 0) return;
  std::unique_ptr<InputDevice> device = Take(&DeviceTables::inputs, device_);
  device_ = 0;
  if (device != nullptr) {
    // The reader ends before the blocks are taken back, so no callback runs
    // after Close.
    device->closing.store(true, std::memory_order_release);
    ::SetEvent(device->filled);
    device->reader.join();
    ::waveInReset(device->handle);
    for (const auto& block : device->blocks) {
      ::waveInUnprepareHeader(device->handle, &block->header, sizeof(WAVEHDR));
    }
    ::waveInClose(device->handle);
    ::CloseHandle(device->filled);
  }
  callback_ = nullptr;
}

}  // namespace velo::platform
