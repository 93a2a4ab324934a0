#include "session/video_payloads.h"

#include "session/h264_depacketizer.h"
#include "session/jpeg_depacketizer.h"
#include "session/mpeg4_depacketizer.h"

namespace velo {

std::unique_ptr<VideoDepacketizer> MakeVideoDepacketizer(VideoCodec codec, const VideoPayloadWiring& wiring) {
  switch (codec) {
    case VideoCodec::kMpeg4:
      return std::make_unique<Mpeg4Depacketizer>(wiring.decoder, wiring.displayEvent, wiring.facts);
    case VideoCodec::kJpeg:
      // Decoded by the window: no decoder here.
      return std::make_unique<JpegDepacketizer>(wiring.displayEvent, wiring.recorder);
    case VideoCodec::kH264: {
      auto h264 = std::make_unique<H264Depacketizer>(wiring.decoder, wiring.displayEvent, wiring.recorder);
      // Its decoded pictures count in the stream's received frames.
      h264->SetStreamFacts(wiring.facts);
      return h264;
    }
    case VideoCodec::kNone:
      break;
  }
  return nullptr;
}

}  // namespace velo
