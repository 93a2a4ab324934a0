#pragma once
// One running connection of the camera link, created anew for every start:
// it owns the stream client that the connection-type table names for the
// stream type (the MJPEG client for HTTP JPEG, the RTSP client for every
// other playable type; none for the rest), reaches it only through the
// stream-client interface, and gives the window access to its newest
// picture. It runs on its own copy of the page's settings, taken when it is
// made; each connection attempt of the RTSP client takes them again from
// `attemptSettings` when one is given.
//
// Threads: created, started, stopped and destroyed on the UI thread by the
// link's Poll; the picture accessors are called by the render thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "common/byte_buffer.h"
#include "net/connection_settings.h"
#include "platform/sync.h"
#include "session/link_outcome.h"

namespace velo {

namespace media {
class CodecLibrary;
}
class AudioFrameSink;
class CameraStreamClient;
class TalkBackThread;
class VideoFrameSink;

class IPCameraSite {
 public:
  // `live`, `facts`, `displayEvent`, `codecs` and the recording hooks
  // (`recorder` for video frames, `audioRecorder` for played audio; either
  // may be null) belong to the link and outlive the site, as does whatever
  // `attemptSettings` reads (called on the client's thread).
  IPCameraSite(const ConnectionSettings& settings, const LiveSwitches* live, StreamFacts* facts,
               platform::Event* displayEvent, media::CodecLibrary* codecs, VideoFrameSink* recorder,
               AudioFrameSink* audioRecorder, std::function<ConnectionSettings()> attemptSettings = {});
  ~IPCameraSite();
  IPCameraSite(const IPCameraSite&) = delete;
  IPCameraSite& operator=(const IPCameraSite&) = delete;

  // False for types without a client (and MJPEG with video disabled).
  bool Start();
  void Stop();

  void SetAudioOutput(bool on);
  // Starts or stops the talk-back thread (posted to it; only on a change).
  void SetTalk(bool on);
  // The session's talk-back thread, null for types without talk-back.
  TalkBackThread* TalkBack() const { return talk_.get(); }
  void Touch();

  // Statistics since the previous call (kbit per call interval), and losses.
  int32_t VideoBitrate();
  int32_t AudioBitrate();
  int32_t VideoDrop();
  int32_t AudioDrop();

  // The identity of the newest picture (grows by one per picture), -1 while
  // there is none.
  int32_t LatestPictureId() const;
  // Copies the newest JPEG frame under the frame lock; its length (0: none).
  int32_t CopyLatestJpeg(ByteBuffer& out) const;

  // The transport's counters as they stand, for the session's outcome.
  LinkSnapshot Snapshot() const;

 private:
  const LiveSwitches* live_;
  media::CodecLibrary* codecs_;
  platform::Event* displayEvent_;
  std::unique_ptr<CameraStreamClient> client_;  // null for types without a client
  // The client carries nothing but video (HTTP JPEG): not started while
  // video is switched off.
  bool videoOnly_ = false;
  std::unique_ptr<TalkBackThread> talk_;
  bool talkOn_ = false;
};

}  // namespace velo
