/*
 * Builds the media receiver first and hands it to the driver, whose thread feeds it. Snapshot
 * gathers the driver's attempt state and the receiver's picture state into one record for the
 * link.
 */
#include "session/rtsp_camera_client.h"

namespace velo {

RtspCameraClient::RtspCameraClient(const ConnectionSettings& settings, const LiveSwitches& live, StreamFacts* facts,
                                   media::CodecLibrary* codecs, platform::Event* displayEvent,
                                   VideoFrameSink* recorder, AudioFrameSink* audioRecorder,
                                   RtspStreamDriver::Clock clock)
    : media_(settings, live, facts, codecs, displayEvent, recorder, audioRecorder),
      driver_(settings, live, media_, std::move(clock)) {}

LinkSnapshot RtspCameraClient::Snapshot() const {
  LinkSnapshot snapshot;
  snapshot.endedAttempts = EndedAttempts();  // before the status it guards
  snapshot.lastStatus = LastStatus();
  snapshot.pictures = PictureCount();
  snapshot.unplayable = VideoUnplayable();
  // This reflects only how the most recent attempt ended.
  snapshot.certificateRefused = LastEnd() == AttemptEnd::kCertificateRefused;
  return snapshot;
}

}  // namespace velo
