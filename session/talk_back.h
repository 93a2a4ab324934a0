#pragma once
// The talk-back thread of a camera session: captures the microphone at
// 48 kHz, runs each buffer through the talk pipeline (level, decimation,
// the camera's codec) and hands the packets to its sender. Two kinds, by the
// session's transport:
//
//   IPCameraAudioWaveIn       RTP over UDP to the camera's audio port
//   IPCameraAudioWaveIn_HTTP  the body of a long POST to the camera's
//                             transmit CGI on the HTTP talk-back port
//
// States: idle -(Start)-> running -(Stop)-> idle, any number of times; Quit
// (or destruction) ends the thread. Start while running and Stop while idle
// do nothing. When no microphone can be opened the user is told (the
// message names the missing microphone for brand "ZEB", else gives the
// system's reason) and talk-back stays idle.
//
// Threads: Start, Stop and Quit are posted by the session's owner (the UI
// thread) and carried out on the talk-back thread. The capture callback
// runs on the audio system's thread and only copies the samples into a
// bounded queue (a full queue drops the buffer): encoding and sending happen
// on the talk-back thread, so a camera that stops taking data never stalls
// the capture.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>

#include "common/lock.h"
#include "media/talk_pipeline.h"
#include "net/connection_settings.h"
#include "net/talk_sender.h"
#include "platform/audio.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/thread_annotations.h"

namespace velo {

namespace media {
class AacEncoder;
}

// The message for a missing microphone with brand "ZEB".
inline constexpr char kNoMicrophoneText[] = "To use talk function, please connect a microphone to your PC.";

class TalkBackThread {
 public:
  // Captured buffers waiting for the thread (about half a second).
  static constexpr size_t kMaxQueuedBuffers = 24;
  // The longest the thread sleeps between turns while capturing (its
  // sender's connection progresses at this pace), and while idle (every
  // request wakes it at once: this only bounds a lost wake-up).
  static constexpr uint32_t kTurnMs = 20;
  static constexpr uint32_t kIdleTurnMs = 1000;

  // `live` (microphone level) and `facts` (audio format) belong to the
  // link and outlive the thread; `aac` may be null (no AAC talk-back).
  TalkBackThread(std::unique_ptr<TalkSender> sender, std::string brand, const LiveSwitches* live,
                 const StreamFacts* facts, media::AacEncoder* aac);
  ~TalkBackThread();
  TalkBackThread(const TalkBackThread&) = delete;
  TalkBackThread& operator=(const TalkBackThread&) = delete;

  void Start();
  void Stop();
  // Ends the thread (stopping first); waits for it.
  void Quit();

  // Capture is running (read from any thread).
  bool Capturing() const { return capturing_.load(std::memory_order_acquire); }
  // Captured buffers dropped because the thread fell behind.
  uint32_t DroppedBuffers() const { return droppedBuffers_.load(std::memory_order_relaxed); }

 protected:
  TalkSender& Sender() { return *sender_; }

 private:
  using Buffer = std::array<int16_t, media::TalkPipeline::kCaptureSamples>;

  void Run();
  void Begin();
  void End();
  void OnCapture(std::span<const int16_t> samples);
  void ProcessCaptured();

  std::unique_ptr<TalkSender> sender_;
  const std::string brand_;
  const LiveSwitches* live_;
  const StreamFacts* facts_;
  media::TalkPipeline pipeline_;
  platform::WaveInput input_;

  std::atomic<bool> wanted_{false};
  std::atomic<bool> capturing_{false};
  std::atomic<uint32_t> droppedBuffers_{0};
  platform::Event wake_;

  // Filled by the capture callback, emptied by the thread.
  CLFXCriticalSection queueLock_;
  std::deque<Buffer> queue_ VELO_GUARDED_BY(queueLock_);
  Buffer partial_ VELO_GUARDED_BY(queueLock_){};
  size_t partialFill_ VELO_GUARDED_BY(queueLock_) = 0;

  platform::Thread thread_;
};

// RTP over UDP to the camera's audio port.
class IPCameraAudioWaveIn final : public TalkBackThread {
 public:
  IPCameraAudioWaveIn(const ConnectionSettings& settings, const LiveSwitches* live, const StreamFacts* facts,
                      media::AacEncoder* aac);
};

// One long HTTP POST to the camera's HTTP talk-back port.
class IPCameraAudioWaveIn_HTTP final : public TalkBackThread {
 public:
  IPCameraAudioWaveIn_HTTP(const ConnectionSettings& settings, const LiveSwitches* live, const StreamFacts* facts,
                           media::AacEncoder* aac);
};

}  // namespace velo
