/*
 * Builds the MJPEG client only when the stream type is 2 and forwards start, stop, byte counts and
 * picture queries to it. Without a client every query gives a neutral answer (false, 0 or -1).
 * Audio output and the touch do nothing here, and talk only records its switch.
 */
#include "net/camera_site.h"

#include "net/mjpeg_client.h"

namespace velo {

IPCameraSite::IPCameraSite(ConnectionSettings* settings, platform::Event* displayEvent, VideoFrameSink* recorder)
    : settings_(settings), displayEvent_(displayEvent) {
  // Type 2 is the only MJPEG row of the connection-type table; every other type leaves mjpeg_
  // null, so Start returns false.
  if (settings_->streamType == 2) mjpeg_ = std::make_unique<IPCameraHTTP>(settings_, displayEvent_, recorder);
}

IPCameraSite::~IPCameraSite() { Stop(); }

bool IPCameraSite::Start() {
  if (mjpeg_ == nullptr) return false;
  if (!settings_->videoEnabled) return false;
  return mjpeg_->Start();
}

void IPCameraSite::Stop() {
  if (mjpeg_ != nullptr) mjpeg_->Stop();
}

void IPCameraSite::SetAudioOutput(bool) {
  // Received audio belongs to the RTSP types.
}

void IPCameraSite::SetTalk(bool on) { talkOn_ = on; }

void IPCameraSite::Touch() {
  // The watchdog that this refreshes belongs to the RTSP client.
}

int32_t IPCameraSite::VideoBitrate() {
  if (mjpeg_ == nullptr) return 0;
  // The bytes are widened to 64 bits before the multiply so it cannot overflow: 256000 bytes since
  // the last call give 256000 * 8 / 1024 = 2000.
  return static_cast<int32_t>(static_cast<uint64_t>(mjpeg_->TakeReceivedBytes()) * 8 / 1024);
}

int32_t IPCameraSite::LatestPictureId() const {
  if (mjpeg_ == nullptr) return -1;
  const int32_t count = mjpeg_->FrameCount();
  return count > 0 ? count : -1;
}

int32_t IPCameraSite::CopyLatestJpeg(ByteBuffer& out) const {
  if (mjpeg_ == nullptr) return 0;
  return mjpeg_->CopyFrame(out);
}

}  // namespace velo
