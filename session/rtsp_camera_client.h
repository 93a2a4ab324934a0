#pragma once
// The RTSP client of one camera session, for every RTSP transport (UDP
// unicast and multicast, interleaved TCP, the HTTP tunnel): the stream
// driver (net/rtsp/rtsp_stream_driver.h), which runs the connection attempts
// and their pauses on its own thread, feeding the media receiver
// (session/rtsp_media_receiver.h), which depacketizes, decodes and plays.
// The face the camera site and the window see.
//
// Threads: Start, Stop and the destructor on the session's (UI) thread; the
// statistics, Touch, SetAudioPlay and the picture accessors from the window's
// threads; the rest runs on the driver's thread.

#include <cstdint>

#include "common/byte_buffer.h"
#include "net/connection_settings.h"
#include "net/rtsp/rtsp_stream_driver.h"
#include "session/rtsp_media_receiver.h"

namespace velo {

class RtspCameraClient {
 public:
  // The client keeps its own copy of `settings` (but see FollowSettings).
  // `live` (the switches it follows while it runs), `facts` (where it writes
  // what the camera describes), `displayEvent`, `codecs` and the recorders
  // belong to the link and outlive the client. `codecs` may be null (no
  // decoding then). `clock` is the platform's unless a test gives its own.
  RtspCameraClient(const ConnectionSettings& settings, const LiveSwitches& live, StreamFacts* facts,
                   media::CodecLibrary* codecs, platform::Event* displayEvent, VideoFrameSink* recorder,
                   AudioFrameSink* audioRecorder, RtspStreamDriver::Clock clock = {});
  ~RtspCameraClient() { Stop(); }
  RtspCameraClient(const RtspCameraClient&) = delete;
  RtspCameraClient& operator=(const RtspCameraClient&) = delete;

  // Before Start: each connection attempt takes its settings from `source`
  // (called on the client's thread) instead of the copy given here.
  void FollowSettings(RtspStreamDriver::SettingsSource source) { driver_.FollowSettings(std::move(source)); }
  // Starts the client thread; false when one is already there.
  bool Start() { return driver_.Start(); }
  // Clears the running flag and waits for the thread.
  void Stop() { driver_.Stop(); }
  bool Running() const { return driver_.Running(); }

  // The session's sign of life (once a second from the window's timer).
  void Touch() { driver_.Touch(); }
  // Received audio goes to the speaker only while this is on.
  void SetAudioPlay(bool on) { media_.SetAudioPlay(on); }

  // Statistics: RTP bytes since the previous call, packets lost so far.
  int32_t TakeVideoBytes() { return media_.TakeVideoBytes(); }
  int32_t TakeAudioBytes() { return media_.TakeAudioBytes(); }
  int32_t VideoLost() const { return media_.VideoLost(); }
  int32_t AudioLost() const { return media_.AudioLost(); }

  // The window's access to the newest picture.
  int32_t PictureCount() const { return media_.PictureCount(); }
  int32_t CopyLatestJpeg(ByteBuffer& out) const { return media_.CopyLatestJpeg(out); }

  // For tests and the log: attempts begun, how the last one ended, receiver
  // reports sent so far.
  int32_t Attempts() const { return driver_.Attempts(); }
  AttemptEnd LastEnd() const { return driver_.LastEnd(); }
  int32_t EndedAttempts() const { return driver_.EndedAttempts(); }
  int32_t LastStatus() const { return driver_.LastStatus(); }
  // The camera described video this stream type cannot show.
  bool VideoUnplayable() const { return media_.VideoUnplayable(); }
  int32_t ReportsSent() const { return driver_.ReportsSent(); }

 private:
  RtspMediaReceiver media_;  // declared first: the driver's thread uses it until Stop
  RtspStreamDriver driver_;
};

}  // namespace velo
