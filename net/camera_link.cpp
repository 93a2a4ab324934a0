/*
 * Records a camera link's requests under the request lock and carries them out in Poll. The
 * request methods only set pending values and flags. Poll copies changed pending settings into the
 * active ones, drops the session on a settings change or restart, and clears the request flags. It
 * then applies mute and talk-back wherever the wanted value differs from the current one, taking
 * the link lock inside the request lock.
 */
#include "net/camera_link.h"

#include "common/lock.h"

namespace velo {

void IPCameraLink::RequestStart() {
  CLFXAutoLock lock(&requestLock_);
  // A start while a session exists counts only after a stop; otherwise it is ignored.
  if (restartRequested_ || !hasSession_) startRequested_ = true;
}

void IPCameraLink::RequestStop() {
  CLFXAutoLock lock(&requestLock_);
  restartRequested_ = true;
  startRequested_ = false;
}

void IPCameraLink::SetConnection(const char* host, const char* path, int32_t port, ConnectionType type) {
  CLFXAutoLock lock(&requestLock_);
  if (host != nullptr && pending_.host != host) {
    pending_.SetHost(host);
    settingsChanged_ = true;
  }
  if (path != nullptr && pending_.streamPath != path) {
    pending_.streamPath = path;
    settingsChanged_ = true;
  }
  // One port sets both stream ports: with MJPEG 80 and RTSP 554, port 80 differs from 554, so both
  // become 80.
  if (port > 0 && port <= 65535 && (pending_.mjpegPort != port || pending_.rtspPort != port)) {
    pending_.mjpegPort = static_cast<uint16_t>(port);
    pending_.rtspPort = static_cast<uint16_t>(port);
    settingsChanged_ = true;
  }
  if (type >= 0 && pending_.streamType != type) {
    pending_.streamType = type;
    settingsChanged_ = true;
  }
}

void IPCameraLink::SetMute(bool on) {
  CLFXAutoLock lock(&requestLock_);
  desiredMute_ = on ? 1 : 0;
}

void IPCameraLink::SetTalk(bool on) {
  CLFXAutoLock lock(&requestLock_);
  desiredTalk_ = on ? 1 : 0;
}

ConnectionSettings IPCameraLink::Pending() {
  CLFXAutoLock lock(&requestLock_);
  return pending_;
}

ConnectionType IPCameraLink::RequestedType() {
  CLFXAutoLock lock(&requestLock_);
  return pending_.streamType;
}

void IPCameraLink::Poll() {
  CLFXAutoLock lock(&requestLock_);
  if (settingsChanged_) {
    hasSession_ = false;
    restartRequested_ = false;
    startRequested_ = true;
    active_.SetHost(pending_.host);
    active_.streamPath = pending_.streamPath;
    active_.mjpegPort = pending_.mjpegPort;
    active_.rtspPort = pending_.rtspPort;
    active_.streamType = pending_.streamType;
    settingsChanged_ = false;
  }
  if (hasSession_ && restartRequested_) hasSession_ = false;
  restartRequested_ = false;
  if (!hasSession_ && startRequested_) {
    // Sessions arrive with the stream clients; until then nothing starts, and
    // mute and talk-back are re-applied as after a start.
    currentMute_ = -1;
    currentTalk_ = -1;
  }
  // The start request is used up on every Poll, whether or not a session was created.
  startRequested_ = false;
  if (desiredMute_ != currentMute_) ApplyMute(desiredMute_);
  if (desiredTalk_ != currentTalk_) ApplyTalk(desiredTalk_);
}

void IPCameraLink::ApplyMute(int32_t on) {
  CLFXAutoLock lock(&linkLock_);
  currentMute_ = on;
}

void IPCameraLink::ApplyTalk(int32_t on) {
  CLFXAutoLock lock(&linkLock_);
  currentTalk_ = on;
}

}  // namespace velo
