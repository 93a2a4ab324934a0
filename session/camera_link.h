#pragma once
// The camera link: the connection settings of one camera, the codec library,
// and the session (IPCameraSite) that the control's requests start, stop and
// reconnect. The control's methods only post requests; Poll, called from the
// video window's timer on the UI thread, applies them, so sessions are
// created and destroyed on that thread only.
//
// It owns the three parts of the connection (net/connection_settings.h):
// the page's settings (pending: address and type from the control's
// requests; active: what Poll applied plus what the attribute keys set),
// copied into each new session, and again, but for the address and type the
// session was made for, at the start of each of its RTSP client's connection
// attempts (so a password the page corrects after a refusal serves the next
// attempt); the live switches a running session follows; and the stream
// facts the session writes.
//
// Locks: the request lock guards the pending settings and the request flags;
// the link lock guards the session; the settings lock, a leaf lock, guards
// the active settings (the sessions' client threads copy them under it while
// Poll may hold the other two, waiting for such a thread to end). Order:
// request lock, then link lock, then settings lock. None is re-entrant: no
// call made under one of them comes back into the link (the session's
// threads reach it only through AttemptSettings, which takes the settings
// lock alone). The window's render thread reaches the newest picture
// through the session's own frame lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/byte_buffer.h"
#include "common/lock.h"
#include "net/connection_settings.h"
#include "net/http/http_cmd_handler.h"
#include "platform/sync.h"
#include "session/link_outcome.h"
#include "platform/thread_annotations.h"

namespace velo {

namespace media {
class CodecLibrary;
}
class AviRecorder;
class IPCameraSite;
class RecorderFrameSink;

class IPCameraLink {
 public:
  IPCameraLink();
  ~IPCameraLink();
  IPCameraLink(const IPCameraLink&) = delete;
  IPCameraLink& operator=(const IPCameraLink&) = delete;

  // --- requests (any thread; the control's) ---
  void RequestStart();
  void RequestStop();
  // Stops and starts again the stream that runs or is about to (with the
  // page's settings as they are then); nothing when the page stopped it.
  void RequestRestart();
  // Stores each given value that differs from the pending settings: a host
  // (null: none given), a path (null: none), a positive port (both stream
  // ports), a non-negative stream type.
  void SetConnection(const char* host, const char* path, int32_t port, ConnectionType type);
  void SetMute(bool on);
  void SetTalk(bool on);

  // --- service (UI thread) ---
  // Applies the requests: settings changes, stop, start, mute and talk-back.
  // True when a session was closed. Talk-back is switched on only once a
  // session has run kTalkSettleMs (its stream has told the audio format and
  // port by then); until then the request waits for a later Poll, so the
  // UI thread never sleeps for it. `now` is the millisecond tick.
  bool Poll(uint32_t now);
  bool Poll();
  static constexpr uint32_t kTalkSettleMs = 1000;

  // The page's settings the next session starts with: a copy, and a change
  // (the attribute keys), both under the settings lock. A running session
  // keeps the copy it started with until its next connection attempt.
  ConnectionSettings Active() VELO_EXCLUDES(settingsLock_);
  void EditActive(const std::function<void(ConnectionSettings&)>& edit);
  ConnectionType ActiveType();
  // The video codec shown: the active type's, or the one the camera's
  // description offers when the type shows that one too (H.265 on an H.264
  // type).
  VideoCodec ShownCodec();
  // A copy of the pending settings.
  ConnectionSettings Pending();
  ConnectionType RequestedType();

  // The switches a running session follows at once (any thread).
  LiveSwitches& Live() { return live_; }
  // What the stream turned out to be (written by the session's threads).
  StreamFacts& Facts() { return facts_; }

  bool HasSession() VELO_EXCLUDES(linkLock_);
  // What became of the session so far (any thread): the first ending stays
  // until a new session starts; kConnecting without one. `status` receives
  // the camera's status code behind a refusal (0 otherwise).
  LinkOutcome Outcome(int32_t* status = nullptr);
  int32_t CurrentMute() const { return currentMute_; }
  int32_t CurrentTalk() const { return currentTalk_; }

  // Set by the receiving side for every new picture; the render thread waits
  // on it.
  platform::Event& DisplayEvent() { return displayEvent_; }
  // The codec objects; loaded on first use from any thread (the user is told
  // when the libraries are missing, and the link then has none).
  media::CodecLibrary* Codecs();

  // --- the newest picture (render thread) ---
  // -1 without a session or before its first picture.
  int32_t LatestPictureId();
  // Copies the newest JPEG frame; its length (0: none).
  int32_t CopyLatestJpeg(ByteBuffer& out);
  // Pictures received since the statistics last read them (the stream
  // facts' counter, which the decode threads also count in).
  void AddReceivedPictures(int32_t count) { facts_.AddReceivedFrames(count); }
  int32_t TakeReceivedPictures() { return facts_.TakeReceivedFrames(); }

  // --- recording ---
  // Records the running stream to `path` (numbered files beside it). False
  // for streams that cannot be recorded: MPEG-4, the unplayable types, and a
  // path that could write outside its folder.
  bool StartRecording(const std::string& path);
  void StopRecording();
  bool IsRecording() const;
  // The decoded picture size, once the window knows it.
  void SetRecordingVideoSize(int32_t width, int32_t height);

  // The page's own CGI requests (SendHttpRequest); its worker starts with
  // the first request.
  IPCamera_Http_Cmd_Handler& CommandChannel() { return commandChannel_; }

  // --- statistics (window timer) ---
  int32_t VideoBitrate();
  int32_t AudioBitrate();
  int32_t VideoDrop();
  int32_t AudioDrop();
  void Touch();

 private:
  void DestroySite() VELO_REQUIRES(linkLock_);
  // The page's settings as they are now, for a connection attempt of the
  // session made with `session`: its address and stream type stay.
  ConnectionSettings AttemptSettings(const ConnectionSettings& session) VELO_EXCLUDES(settingsLock_);
  void ApplyMute(int32_t on) VELO_EXCLUDES(linkLock_);
  void ApplyTalk(int32_t on) VELO_EXCLUDES(linkLock_);

  CLFXCriticalSection linkLock_;
  LiveSwitches live_;
  StreamFacts facts_;
  platform::Event displayEvent_{platform::Event::Mode::kManualReset};
  int32_t currentMute_ = 0;
  int32_t currentTalk_ = 0;
  std::unique_ptr<media::CodecLibrary> codecs_;
  std::unique_ptr<AviRecorder> recorder_;
  std::unique_ptr<RecorderFrameSink> recorderSink_;
  std::once_flag codecsLoaded_;
  IPCamera_Http_Cmd_Handler commandChannel_;
  // Replaced only by Poll on the UI thread; read by the render thread under
  // the link lock.
  std::unique_ptr<IPCameraSite> site_ VELO_GUARDED_BY(linkLock_);
  LinkOutcomeTracker outcome_ VELO_GUARDED_BY(linkLock_);

  CLFXCriticalSection requestLock_;
  ConnectionSettings pending_ VELO_GUARDED_BY(requestLock_);
  CLFXCriticalSection settingsLock_;
  ConnectionSettings active_ VELO_GUARDED_BY(settingsLock_);
  bool settingsChanged_ VELO_GUARDED_BY(requestLock_) = false;
  int32_t desiredMute_ VELO_GUARDED_BY(requestLock_) = 1;
  int32_t desiredTalk_ VELO_GUARDED_BY(requestLock_) = 0;
  bool restartRequested_ VELO_GUARDED_BY(requestLock_) = false;
  bool startRequested_ VELO_GUARDED_BY(requestLock_) = false;
  uint32_t siteStartTick_ VELO_GUARDED_BY(requestLock_) = 0;
};

}  // namespace velo
