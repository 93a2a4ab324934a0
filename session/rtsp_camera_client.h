#pragma once
// The RTSP client of one camera session, for every RTSP transport (UDP
// unicast and multicast, interleaved TCP, the HTTP tunnel): the stream
// driver (net/rtsp/rtsp_stream_driver.h), which runs the connection attempts
// and their pauses on its own thread, feeding the media receiver
// (session/rtsp_media_receiver.h), which depacketizes, decodes and plays.
// The camera site holds it as its stream client.
//
// Threads: Start, Stop and the destructor on the session's (UI) thread; the
// statistics, Touch, SetAudioPlay and the picture accessors from the window's
// threads; the rest runs on the driver's thread.

#include <cstdint>

#include "net/camera_stream_client.h"
#include "net/connection_settings.h"
#include "net/rtsp/rtsp_stream_driver.h"
#include "session/rtsp_media_receiver.h"

namespace velo {

class RtspCameraClient final : public CameraStreamClient {
 public:
  // The client keeps its own copy of `settings` (but see FollowSettings).
  // `live` (the switches it follows while it runs), `facts` (where it writes
  // what the camera describes), `displayEvent`, `codecs` and the recorders
  // belong to the link and outlive the client. `codecs` may be null (no
  // decoding then). `clock` is the platform's unless a test gives its own.
  RtspCameraClient(const ConnectionSettings& settings, const LiveSwitches& live, StreamFacts* facts,
                   media::CodecLibrary* codecs, platform::Event* displayEvent, VideoFrameSink* recorder,
                   AudioFrameSink* audioRecorder, RtspStreamDriver::Clock clock = {});
  ~RtspCameraClient() override { Stop(); }
  RtspCameraClient(const RtspCameraClient&) = delete;
  RtspCameraClient& operator=(const RtspCameraClient&) = delete;

  // Before Start: each connection attempt takes its settings from `source`
  // (called on the client's thread) instead of the copy given here.
  void FollowSettings(RtspStreamDriver::SettingsSource source) { driver_.FollowSettings(std::move(source)); }
  // Starts the client thread; false when one is already there.
  bool Start() override { return driver_.Start(); }
  // Clears the running flag and waits for the thread.
  void Stop() override { driver_.Stop(); }
  bool Running() const { return driver_.Running(); }

  // The session's sign of life (once a second from the window's timer).
  void Touch() override { driver_.Touch(); }
  void SetAudioPlay(bool on) override { media_.SetAudioPlay(on); }

  // Statistics: RTP bytes since the previous call, packets lost so far.
  int32_t TakeVideoBytes() override { return media_.TakeVideoBytes(); }
  int32_t TakeAudioBytes() override { return media_.TakeAudioBytes(); }
  int32_t VideoLost() const override { return media_.VideoLost(); }
  int32_t AudioLost() const override { return media_.AudioLost(); }

  const NewestPicture& Newest() const override { return media_.Newest(); }
  // Attempts that ended, the last status, the pictures and whether the
  // camera's video can be shown.
  LinkSnapshot Snapshot() const override;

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
