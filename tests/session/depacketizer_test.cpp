// The depacketizers' own parts on the client's thread: the MPEG-4
// configuration written to the settings, and each codec's depacketizer made
// from its row and configured from the description (the JPEG playout step is
// in jpeg_depacketizer_test.cpp). The packet logic is tested with the
// assemblers (tests/rtp).

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/video_codec.h"
#include "net/connection_settings.h"
#include "net/rtp/h264_assembler.h"
#include "net/rtp/h265_assembler.h"
#include "session/access_unit_depacketizer.h"
#include "session/jpeg_depacketizer.h"
#include "session/mpeg4_depacketizer.h"
#include "session/rtsp_media_receiver.h"
#include "session/video_payloads.h"

namespace velo {
namespace {

// The fmtp "config" of `videotestsrc ! video/x-raw,width=320,height=240 !
// avenc_mpeg4 ! rtpmp4vpay` (GStreamer 1.22).
constexpr char kGstConfig[] =
    "000001b001000001b58913000001000000012000c48d8ffffd0a041e1463000001b24c61766335392e33372e313030";

TEST(Mpeg4Config, SetConfigWritesTheStreamFacts) {
  StreamFacts facts;
  {
    Mpeg4Depacketizer depacketizer(nullptr, nullptr, &facts);
    depacketizer.SetConfig(kGstConfig);
    depacketizer.SetConfig("not a configuration");  // changes nothing
  }
  EXPECT_EQ(facts.Info().videoWidth, 320);
  EXPECT_EQ(facts.Info().videoHeight, 240);
  const std::vector<uint8_t> config = mpeg4::ConfigFromHex(kGstConfig);
  const StreamFacts::Configuration kept = facts.Mpeg4Configuration();
  EXPECT_TRUE(std::equal(config.begin(), config.end(), kept.begin()));
  EXPECT_EQ(kept[config.size()], 0);
}

// Every codec of the table has a depacketizer, and the description reaches
// each through the common face: the way the RTSP client configures whichever
// payload its stream type names.
TEST(VideoPayloads, EachCodecsDepacketizerReadsItsOwnParameters) {
  for (const VideoCodecDescriptor& row : kVideoCodecs) {
    SCOPED_TRACE(row.name);
    const std::unique_ptr<VideoDepacketizer> d = MakeVideoDepacketizer(row.codec, {});
    ASSERT_NE(d, nullptr);
    ByteBuffer frame;
    EXPECT_EQ(d->Newest().Copy(frame), 0);  // nothing received yet
    EXPECT_EQ(d->PictureCount(), 0);
  }
  EXPECT_EQ(MakeVideoDepacketizer(VideoCodec::kNone, {}), nullptr);

  StreamFacts facts;
  SdpVideo mpeg4;
  mpeg4.codec = VideoCodec::kMpeg4;
  mpeg4.config = kGstConfig;
  MakeVideoDepacketizer(VideoCodec::kMpeg4, {.facts = &facts})->Configure(mpeg4);
  EXPECT_EQ(facts.Info().videoWidth, 320);
  EXPECT_EQ(facts.Info().videoHeight, 240);

  SdpVideo h264;
  h264.codec = VideoCodec::kH264;
  h264.config = "Z0IAKeKQGQJvyA==,aM48gA==";
  const std::unique_ptr<VideoDepacketizer> d = MakeVideoDepacketizer(VideoCodec::kH264, {});
  d->Configure(h264);
  const auto& assembler = dynamic_cast<const H264Assembler&>(dynamic_cast<AccessUnitDepacketizer&>(*d).Assembler());
  EXPECT_FALSE(assembler.Sps().empty());
  EXPECT_FALSE(assembler.Pps().empty());

  // H.265 reads its parameter sets and decoding order from the fmtp list.
  SdpVideo h265;
  h265.codec = VideoCodec::kH265;
  h265.fmtp = "sprop-vps=QAEMAf//; sprop-sps=QgEBAWCZ; sprop-pps=RAHBcg==; sprop-max-don-diff=1";
  const std::unique_ptr<VideoDepacketizer> hevc = MakeVideoDepacketizer(VideoCodec::kH265, {});
  hevc->Configure(h265);
  const auto& h265Assembler =
      dynamic_cast<const H265Assembler&>(dynamic_cast<AccessUnitDepacketizer&>(*hevc).Assembler());
  EXPECT_FALSE(h265Assembler.ParameterSet(h265::kVps).empty());
  EXPECT_FALSE(h265Assembler.ParameterSet(h265::kPps).empty());
  EXPECT_TRUE(h265Assembler.DecodingOrderNumbers());
}

// The codec a description offers against the connection type's: H.265 shows
// on the H.264 types (and is what the stream facts name); on another family's
// type it, like any codec that type does not show, leaves the video
// unplayable.
TEST(RtspMediaReceiver, TheDescriptionPicksACodecTheTypeShows) {
  struct {
    ConnectionType type;
    VideoCodec offered;
    bool unplayable;
  } cases[] = {
      {10, VideoCodec::kH265, false}, {12, VideoCodec::kH265, false}, {13, VideoCodec::kH265, false},
      {14, VideoCodec::kH265, false}, {17, VideoCodec::kH265, false}, {12, VideoCodec::kH264, false},
      {5, VideoCodec::kH265, true},   {0, VideoCodec::kH265, true},   {12, VideoCodec::kMpeg4, true},
  };
  for (const auto& c : cases) {
    ConnectionSettings settings;
    settings.streamType = c.type;
    LiveSwitches live;
    StreamFacts facts;
    RtspMediaReceiver receiver(settings, live, &facts, nullptr, nullptr, nullptr, nullptr);
    SessionDescription sdp;
    sdp.video.present = true;
    sdp.video.codec = c.offered;
    receiver.OnDescribed(sdp, RtspTransport::kTcp);
    EXPECT_EQ(receiver.VideoUnplayable(), c.unplayable) << c.type;
    EXPECT_EQ(facts.Info().videoCodec, c.offered) << c.type;
  }
}

}  // namespace
}  // namespace velo
