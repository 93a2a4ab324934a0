#pragma once
// One camera connection, in three parts with one owner each (the camera link):
//
// - ConnectionSettings: what the page asks for (address, ports, credentials,
//   switches, buffer time). A plain value: the link keeps the page's copy and
//   every session takes its own copy when it starts (an RTSP session again at
//   each connection attempt), so a running client never reads a record the
//   page is writing.
// - LiveSwitches: the few values the page may change while a stream runs and
//   the running session follows at once (video and audio enable, speaker
//   volume, microphone level). Atomics: any thread reads or writes them.
// - StreamFacts: what the stream turned out to be (codec, picture size, frame
//   rate, audio format, presence of video and audio, the MPEG-4
//   configuration, the talk-back port the camera announced, the received
//   frame count). Written by the session's threads, read by the page's and
//   the window's, all through its own lock (the counter is an atomic).

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include "common/lock.h"
#include "net/connection_type.h"
#include "platform/thread_annotations.h"

namespace velo {

struct ConnectionSettings {
  ConnectionType streamType = 1;
  std::string host;
  std::string urlHost;  // the host, bracketed when it is an IPv6 address
  std::string streamPath;
  std::string brand;
  uint16_t httpsPort = 443;
  uint16_t mjpegPort = 8008;
  uint16_t rtspPort = 554;
  uint16_t httpPort = 80;
  int32_t httpAudioPort = 7878;
  bool useHttps = false;
  bool streamingSsl = false;
  // TLS takes a certificate that fails the chain or host-name check (a
  // camera's self-signed one): the page's explicit choice, off by default.
  bool tlsAcceptUntrusted = false;
  bool streamingInfo = true;
  int32_t playoutDelay = 0;  // milliseconds
  std::string user;
  std::string password;

  // Sets the host and derives the URL host from it.
  void SetHost(std::string value);
};

class LiveSwitches {
 public:
  bool VideoEnabled() const { return videoEnabled_.load(std::memory_order_relaxed); }
  void SetVideoEnabled(bool on) { videoEnabled_.store(on, std::memory_order_relaxed); }
  bool AudioEnabled() const { return audioEnabled_.load(std::memory_order_relaxed); }
  void SetAudioEnabled(bool on) { audioEnabled_.store(on, std::memory_order_relaxed); }
  // 0-100; 50 leaves the samples as they are.
  int32_t SpeakerVolume() const { return speakerVolume_.load(std::memory_order_relaxed); }
  void SetSpeakerVolume(int32_t volume) { speakerVolume_.store(volume, std::memory_order_relaxed); }
  int32_t MicLevel() const { return micLevel_.load(std::memory_order_relaxed); }
  void SetMicLevel(int32_t level) { micLevel_.store(level, std::memory_order_relaxed); }

 private:
  std::atomic<bool> videoEnabled_{true};
  std::atomic<bool> audioEnabled_{true};
  std::atomic<int32_t> speakerVolume_{50};
  std::atomic<int32_t> micLevel_{50};
};

// One consistent view of what the stream turned out to be.
struct StreamInfo {
  VideoCodec videoCodec = VideoCodec::kNone;
  // The size the description or the MPEG-4 configuration announced, later
  // the size the window shows.
  int32_t videoWidth = 0;
  int32_t videoHeight = 0;
  int32_t frameRate = 0;  // frames per second x 1000
  int32_t audioFormat = 0;
  bool hasVideo = false;
  bool hasAudio = false;
  // Where RTP talk-back goes: the audio port the camera announced.
  uint16_t udpAudioPort = 7878;
};

class StreamFacts {
 public:
  // The bytes of the MPEG-4 configuration kept (more are cut).
  static constexpr size_t kConfigurationBytes = 544;
  using Configuration = std::array<uint8_t, kConfigurationBytes>;

  StreamInfo Info() const;
  // Changes several fields at once, under the lock (the description's facts
  // arrive together and are read together).
  template <class Edit>
  void Update(Edit&& edit) {
    CLFXAutoLock hold(factsLock_);
    edit(info_);
  }
  void SetVideoSize(int32_t width, int32_t height);

  // The MPEG-4 decoder configuration from the description, zero-padded.
  void SetMpeg4Configuration(std::span<const uint8_t> config);
  Configuration Mpeg4Configuration() const;

  // Frames received since the window last took the count.
  void AddReceivedFrames(int32_t count) { receivedFrames_.fetch_add(count, std::memory_order_relaxed); }
  int32_t TakeReceivedFrames() { return receivedFrames_.exchange(0, std::memory_order_relaxed); }

 private:
  mutable CLFXCriticalSection factsLock_;
  StreamInfo info_ VELO_GUARDED_BY(factsLock_);
  Configuration configuration_ VELO_GUARDED_BY(factsLock_){};
  std::atomic<int32_t> receivedFrames_{0};
};

}  // namespace velo
