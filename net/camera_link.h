#pragma once
// The camera link: the connection settings of one camera (pending and active),
// and the requests that start, stop and reconnect its session. The control's
// methods only post requests; Poll, called from the video window's timer on
// the UI thread, applies them, so sessions are created and destroyed on one
// thread only.
//
// Locks: the request lock guards the pending settings and the request flags;
// the link lock guards the session. Order: request lock, then link lock.

#include <cstdint>
#include <string>

#include "net/connection_settings.h"
#include "platform/sync.h"
#include "platform/thread_annotations.h"

namespace velo {

class IPCameraLink {
 public:
  IPCameraLink() = default;
  IPCameraLink(const IPCameraLink&) = delete;
  IPCameraLink& operator=(const IPCameraLink&) = delete;

  // --- requests (any thread; the control's) ---
  void RequestStart();
  void RequestStop();
  // Stores each given value that differs from the pending settings: a host
  // (null: none given), a path (null: none), a positive port (both stream
  // ports), a non-negative stream type.
  void SetConnection(const char* host, const char* path, int32_t port, ConnectionType type);
  void SetMute(bool on);
  void SetTalk(bool on);

  // --- service (UI thread) ---
  // Applies the requests: settings changes, stop, start, mute and talk-back.
  void Poll();

  // The settings the running session uses; the attribute keys write here.
  ConnectionSettings& Active() { return active_; }
  // A copy of the pending settings.
  ConnectionSettings Pending();
  ConnectionType RequestedType();

  // True while a session object exists.
  bool HasSession() const { return hasSession_; }
  int32_t CurrentMute() const { return currentMute_; }
  int32_t CurrentTalk() const { return currentTalk_; }

 private:
  void ApplyMute(int32_t on);
  void ApplyTalk(int32_t on);

  platform::Mutex linkLock_;
  ConnectionSettings active_;
  int32_t currentMute_ = 0;
  int32_t currentTalk_ = 0;
  // No session types are wired yet: a start request leaves the link without a
  // session until the clients exist.
  bool hasSession_ = false;

  platform::Mutex requestLock_;
  ConnectionSettings pending_ VELO_GUARDED_BY(requestLock_);
  bool settingsChanged_ VELO_GUARDED_BY(requestLock_) = false;
  int32_t desiredMute_ VELO_GUARDED_BY(requestLock_) = 1;
  int32_t desiredTalk_ VELO_GUARDED_BY(requestLock_) = 0;
  bool restartRequested_ VELO_GUARDED_BY(requestLock_) = false;
  bool startRequested_ VELO_GUARDED_BY(requestLock_) = false;
};

}  // namespace velo
