#include "session/rtsp_camera_client.h"

namespace velo {

RtspCameraClient::RtspCameraClient(ConnectionSettings* settings, media::CodecLibrary* codecs,
                                   platform::Event* displayEvent, VideoFrameSink* recorder,
                                   AviRecorder* audioRecorder, RtspStreamDriver::Clock clock)
    : media_(settings, codecs, displayEvent, recorder, audioRecorder), driver_(settings, media_, std::move(clock)) {}

}  // namespace velo
