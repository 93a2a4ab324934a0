/*
 * Builds each codec's video depacketizer and connects it to the wiring's decoder, display event,
 * recorder and stream facts. H.264 and H.265 share the access-unit depacketizer and differ only in
 * the assembler they are given. MPEG-4 and JPEG have depacketizer types of their own.
 */
#include "session/video_payloads.h"

#include "net/rtp/h264_assembler.h"
#include "net/rtp/h265_assembler.h"
#include "session/access_unit_depacketizer.h"
#include "session/jpeg_depacketizer.h"
#include "session/mpeg4_depacketizer.h"

namespace velo {
namespace {

std::unique_ptr<VideoDepacketizer> MakeAccessUnitDepacketizer(std::unique_ptr<AccessUnitAssembler> assembler,
                                                              const VideoPayloadWiring& wiring) {
  // The depacketizer takes ownership of the assembler.
  auto depacketizer = std::make_unique<AccessUnitDepacketizer>(std::move(assembler), wiring.decoder,
                                                               wiring.displayEvent, wiring.recorder);
  // Its decoded pictures count in the stream's received frames.
  depacketizer->SetStreamFacts(wiring.facts);
  return depacketizer;
}

}  // namespace

std::unique_ptr<VideoDepacketizer> MakeVideoDepacketizer(VideoCodec codec, const VideoPayloadWiring& wiring) {
  switch (codec) {
    case VideoCodec::kMpeg4:
      // The MPEG-4 depacketizer gets the stream facts through its constructor and is not given the
      // recorder.
      return std::make_unique<Mpeg4Depacketizer>(wiring.decoder, wiring.displayEvent, wiring.facts);
    case VideoCodec::kJpeg:
      // Decoded by the window: no decoder here.
      return std::make_unique<JpegDepacketizer>(wiring.displayEvent, wiring.recorder);
    case VideoCodec::kH264:
      return MakeAccessUnitDepacketizer(std::make_unique<H264Assembler>(), wiring);
    case VideoCodec::kH265:
      return MakeAccessUnitDepacketizer(std::make_unique<H265Assembler>(), wiring);
    case VideoCodec::kNone:
      break;
  }
  // Reached for kNone and for any value outside the listed codecs, which have no depacketizer.
  return nullptr;
}

}  // namespace velo
