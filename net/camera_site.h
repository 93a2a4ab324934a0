#pragma once
// One running connection of the camera link, created anew for every start:
// by the stream type it owns the transport client and gives the window access
// to the newest picture. HTTP MJPEG is served now; the RTSP types get their
// client with the RTSP transport (until then they have none and do not start).
//
// Threads: created, started, stopped and destroyed on the UI thread by the
// link's Poll; the picture accessors are called by the render thread.

#include <cstdint>
#include <memory>

#include "common/byte_buffer.h"
#include "net/connection_settings.h"
#include "platform/sync.h"

namespace velo {

class IPCameraHTTP;
class VideoFrameSink;

class IPCameraSite {
 public:
  // `settings`, `displayEvent` and `recorder` (the link's recording hook, may
  // be null) belong to the link and outlive the site.
  IPCameraSite(ConnectionSettings* settings, platform::Event* displayEvent, VideoFrameSink* recorder);
  ~IPCameraSite();
  IPCameraSite(const IPCameraSite&) = delete;
  IPCameraSite& operator=(const IPCameraSite&) = delete;

  // False for types without a client (and MJPEG with video disabled).
  bool Start();
  void Stop();

  void SetAudioOutput(bool on);
  void SetTalk(bool on);
  void Touch();

  // Statistics since the previous call (kbit per call interval), and losses.
  int32_t VideoBitrate();
  int32_t AudioBitrate() { return 0; }
  int32_t VideoDrop() { return 0; }
  int32_t AudioDrop() { return 0; }

  // The identity of the newest picture (grows by one per picture), -1 while
  // there is none.
  int32_t LatestPictureId() const;
  // Copies the newest JPEG frame under the frame lock; its length (0: none).
  int32_t CopyLatestJpeg(ByteBuffer& out) const;

 private:
  ConnectionSettings* settings_;
  platform::Event* displayEvent_;
  std::unique_ptr<IPCameraHTTP> mjpeg_;
  bool talkOn_ = false;
};

}  // namespace velo
