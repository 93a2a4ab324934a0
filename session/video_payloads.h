#pragma once
// The depacketizer of each video codec's RTP payload: the second half of a
// codec's description (common/video_codec.h holds its identity), kept here
// where the depacketizer types live. Each depacketizer owns its payload's
// assembler (net/rtp).

#include <memory>

#include "common/video_codec.h"

namespace velo {

class StreamFacts;
class VideoDepacketizer;
class VideoFrameSink;
namespace media {
class BaseDecoder;
}
namespace platform {
class Event;
}

// What a depacketizer is connected to; every pointer may be null and must
// outlive it.
struct VideoPayloadWiring {
  // The codec's decoder (CodecLibrary::Video), for a codec decoded on a
  // decode thread; null: frames are not decoded.
  media::BaseDecoder* decoder = nullptr;
  // Set whenever a new picture or frame is ready for the window.
  platform::Event* displayEvent = nullptr;
  // Receives every whole frame while a recording runs.
  VideoFrameSink* recorder = nullptr;
  // Where the stream's received frames and configuration are reported.
  StreamFacts* facts = nullptr;
};

// A new depacketizer for `codec`'s payload; null for a codec without one
// (kNone).
std::unique_ptr<VideoDepacketizer> MakeVideoDepacketizer(VideoCodec codec, const VideoPayloadWiring& wiring);

}  // namespace velo
