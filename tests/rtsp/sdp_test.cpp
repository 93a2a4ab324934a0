// Session descriptions as real servers and cameras write them, and hostile
// ones: what the RTSP client learns from each.

#include "net/rtsp/sdp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ascii_text.h"
#include "fuzz/cases/sdp_cases.h"

namespace velo {
namespace {

// Compares every field the parser fills against one expected row from the shared case table, so a
// field the table leaves unset must stay at its default.
void ExpectParsed(const SessionDescription& sdp, const cases::SdpExpected& e) {
  EXPECT_EQ(sdp.multicast, e.multicast);
  EXPECT_EQ(sdp.video.present, e.video);
  EXPECT_EQ(sdp.video.codec, e.codec);
  EXPECT_EQ(sdp.video.port, e.videoPort);
  EXPECT_EQ(sdp.video.payloadType, e.videoType);
  EXPECT_EQ(sdp.video.control, e.videoControl);
  EXPECT_EQ(sdp.video.config, e.config);
  EXPECT_EQ(sdp.video.frameRate, e.frameRate);
  EXPECT_EQ(sdp.video.width, e.width);
  EXPECT_EQ(sdp.video.height, e.height);
  EXPECT_EQ(sdp.video.multicast, e.videoMulticast);
  EXPECT_EQ(sdp.audio.present, e.audio);
  EXPECT_EQ(sdp.audio.format, e.format);
  EXPECT_EQ(sdp.audio.port, e.audioPort);
  EXPECT_EQ(sdp.audio.payloadType, e.audioType);
  EXPECT_EQ(sdp.audio.hasAacConfig, e.hasAacConfig);
  EXPECT_EQ(sdp.audio.aacConfig, e.aacConfig);
  EXPECT_EQ(sdp.audio.control, e.audioControl);
  EXPECT_EQ(sdp.audio.multicast, e.audioMulticast);
}

TEST(SdpTest, DescriptionsOfRealServers) {
  for (const auto& c : cases::kSdpCases) {
    SCOPED_TRACE(c.name);
    ExpectParsed(ParseSdp(c.body), c.expected);
  }
}

// The camera description's tracks take their destination from the session-level address. "", "::"
// and the zero address GStreamer writes all count as having no destination.
TEST(SdpTest, DestinationFallsBackToTheSessionAddress) {
  const SessionDescription sdp = ParseSdp(cases::kCameraMulticast);
  EXPECT_EQ(sdp.VideoDestination(), "239.1.2.3");
  EXPECT_EQ(sdp.AudioDestination(), "239.1.2.4");
  const SessionDescription gst = ParseSdp(cases::kGstH264Aac);
  EXPECT_TRUE(SdpAddressIsUnset(gst.VideoDestination()));
  EXPECT_TRUE(SdpAddressIsUnset(""));
  EXPECT_TRUE(SdpAddressIsUnset("::"));
  EXPECT_FALSE(SdpAddressIsUnset("239.1.2.3"));
}

// For each track, the source is looked up from the source-filter line whose group equals the
// track's destination.
TEST(SdpTest, SourceFiltersNameTheSourceOfEachTracksGroup) {
  for (const auto& c : cases::kSdpSourceFilterCases) {
    SCOPED_TRACE(c.name);
    const SessionDescription sdp = ParseSdp(c.body);
    EXPECT_EQ(sdp.VideoSourceFor(sdp.VideoDestination()), c.videoSource);
    EXPECT_EQ(sdp.AudioSourceFor(sdp.AudioDestination()), c.audioSource);
  }
  // A group the SETUP reply named (the description had 0.0.0.0) is matched
  // the same way.
  const SessionDescription sdp =
      ParseSdp("c=IN IP4 0.0.0.0\r\na=source-filter: incl IN IP4 239.255.12.1 10.0.0.1\r\n" + cases::kSdpSsmMedia);
  // A group that no filter names, or an empty group, gives an empty source.
  EXPECT_EQ(sdp.VideoSourceFor("239.255.12.1"), "10.0.0.1");
  EXPECT_EQ(sdp.VideoSourceFor("239.255.12.2"), "");
  EXPECT_EQ(sdp.VideoSourceFor(""), "");
}

// The name table is tested in order, the first contained name wins, and
// names match in any case.
TEST(SdpTest, AudioFormatCodes) {
  struct Case {
    const char* rtpmap;
    int32_t format;
  };
  // The same name can map to different codes by sample rate: MPEG4-GENERIC at 16000 gives 13 but
  // at 48000 gives 6. A known name at a rate the table lacks, such as 44100, gives -1 yet still
  // marks the audio as present. The lower-case "pcmu" shows that names are matched without regard
  // to case.
  const Case cases[] = {
      {"PCMA/8000", 0},          {"PCMU/8000", 1},           {"G726-16/8000", 2},
      {"G726-24/8000", 3},       {"G726-32/8000", 4},        {"G726-40/8000", 5},
      {"mpeg4-generic/8000", 11}, {"mpeg4-generic/12000", 12}, {"MPEG4-GENERIC/16000/1", 13},
      {"Mpeg4-Generic/24000/2", 14}, {"MPEG4-GENERIC/48000/2", 6}, {"L16/8000", 7},
      {"L16/16000/1", 8},        {"L16/24000", 9},           {"L16/48000/2", 10},
      {"pcmu/8000", 1},          {"opus/48000/2", -1},       {"MPEG4-GENERIC/44100/2", -1},
      {"L16/44100/2", -1},       {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rtpmap);
    // Each case is a minimal body with a dynamic payload type 97 and the rtpmap under test.
    const std::string body = std::string("v=0\r\nm=audio 0 RTP/AVP 97\r\na=rtpmap:97 ") + c.rtpmap + "\r\n";
    const SessionDescription sdp = ParseSdp(body);
    EXPECT_TRUE(sdp.audio.present);  // an rtpmap line, known or not
    EXPECT_EQ(sdp.audio.format, c.format);
  }
}

TEST(SdpTest, SectionsAndPayloadTypes) {
  struct Case {
    const char* name;
    std::string body;
    bool video;
    VideoCodec codec;
    std::string videoControl;
    bool audio;
    int32_t format;
    std::string audioControl;
  };
  // These rows show the rules: static payload types with no rtpmap resolve by number (26 is JPEG,
  // 8 is PCMA with code 0, 0 is PCMU with code 1); a dynamic type needs an rtpmap; the control of
  // an unknown video section is still kept; attributes before the first m= line are ignored; and
  // the first payload type on the m= line chooses the rtpmap that is used.
  const Case cases[] = {
      {"static payload types without rtpmap: 26 JPEG, 8 PCMA",
       "m=video 0 RTP/AVP 26\r\na=control:v\r\nm=audio 0 RTP/AVP 8\r\na=control:a\r\n", true, VideoCodec::kJpeg, "v",
       true, 0, "a"},
      {"static payload type 0 is PCMU", "m=audio 0 RTP/AVP 0\r\n", false, VideoCodec::kNone, "", true, 1, ""},
      {"a dynamic audio payload type without rtpmap is no audio", "m=audio 0 RTP/AVP 96\r\n", false,
       VideoCodec::kNone, "", false, -1, ""},
      {"unknown video encoding is no video", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 VP8/90000\r\na=control:x\r\n",
       false, VideoCodec::kNone, "x", false, -1, ""},
      {"lower-case H.264 name", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 h264/90000\r\n", true, VideoCodec::kH264, "",
       false, -1, ""},
      {"only the first video and audio sections count; others are skipped",
       "m=application 0 RTP/AVP 107\r\na=control:meta\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\n"
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:first\r\n"
       "m=video 0 RTP/AVP 26\r\na=control:second\r\n"
       "m=audio 0 RTP/AVP 0\r\na=control:audio1\r\nm=audio 0 RTP/AVP 8\r\na=control:audio2\r\n",
       true, VideoCodec::kH264, "first", true, 1, "audio1"},
      {"session-level attributes belong to no track", "a=control:*\r\na=rtpmap:96 H264/90000\r\nm=video 0 RTP/AVP 96\r\n",
       false, VideoCodec::kNone, "", false, -1, ""},
      {"the rtpmap of the announced payload type wins over another",
       "m=video 0 RTP/AVP 97 96\r\na=rtpmap:96 JPEG/90000\r\na=rtpmap:97 H264/90000\r\na=rtpmap:98 MP4V-ES/90000\r\n",
       true, VideoCodec::kH264, "", false, -1, ""},
      {"RTP/AVP/TCP profile", "m=video 0 RTP/AVP/TCP 96\r\na=rtpmap:96 H264/90000\r\n", true, VideoCodec::kH264, "",
       false, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionDescription sdp = ParseSdp(c.body);
    EXPECT_EQ(sdp.video.present, c.video);
    // The codec is only checked when video is present, because an unknown encoding leaves no codec
    // to compare.
    if (c.video) {
      EXPECT_EQ(sdp.video.codec, c.codec);
    }
    EXPECT_EQ(sdp.video.control, c.videoControl);
    EXPECT_EQ(sdp.audio.present, c.audio);
    EXPECT_EQ(sdp.audio.format, c.format);
    EXPECT_EQ(sdp.audio.control, c.audioControl);
  }
}

// The video format's whole parameter list is kept, so that its depacketizer
// reads the parameters its own format defines; it is the list of the
// announced payload type, not another's.
TEST(SdpTest, VideoFormatParametersAreKeptForTheDepacketizer) {
  const SessionDescription gst = ParseSdp(cases::kGstH264Aac);
  EXPECT_EQ(ascii::ListParameter(gst.video.fmtp, "sprop-parameter-sets"), gst.video.config);
  EXPECT_EQ(ascii::ListParameter(gst.video.fmtp, "packetization-mode"), "1");
  EXPECT_EQ(ascii::ListParameter(gst.video.fmtp, "profile-level-id"), "42c01e");
  const SessionDescription other =
      ParseSdp("m=video 0 RTP/AVP 97\r\na=rtpmap:97 H264/90000\r\na=fmtp:96 a=1\r\na=fmtp:97 b=2\r\n");
  EXPECT_EQ(other.video.fmtp, "b=2");
  EXPECT_EQ(ParseSdp("m=video 0 RTP/AVP 26\r\n").video.fmtp, "");
}

TEST(SdpTest, FrameRates) {
  struct Case {
    const char* value;
    int32_t frameRate;
  };
  // Rates are stored in thousandths and truncated, not rounded: "12.3456" gives 12345. The largest
  // rate is 2147483, because 2147484000 would overflow int32. Anything that is not a positive rate
  // that fits falls back to the 60000 default.
  const Case cases[] = {
      {"30", 30000},       {"15.000000", 15000}, {"29.97", 29970}, {"0.5", 500},     {"12.3456", 12345},
      {" 25 ", 25000},     {"2147483", 2147483000},
      // Not a positive rate that fits: as if absent.
      {"0", 60000},        {"-5", 60000},        {"abc", 60000},   {"", 60000},      {"2147484", 60000},
      {"99999999999999999999999", 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string body = std::string("m=video 0 RTP/AVP 26\r\na=framerate:") + c.value + "\r\n";
    EXPECT_EQ(ParseSdp(body).video.frameRate, c.frameRate);
  }
}

// The bounds on hostile values (see the table).
TEST(SdpTest, HostileValuesAreBounded) {
  // The accepted or rejected result of each value is given by the table's rows.
  for (const auto& c : cases::kSdpHostileCases) {
    SCOPED_TRACE(c.name);
    const SessionDescription sdp = ParseSdp(c.body);
    EXPECT_EQ(sdp.video.port, c.videoPort);
    EXPECT_EQ(sdp.video.payloadType, c.videoType);
    EXPECT_EQ(sdp.video.width, c.width);
    EXPECT_EQ(sdp.video.height, c.height);
    EXPECT_EQ(sdp.video.control, c.control);
    EXPECT_EQ(sdp.video.config, c.config);
    EXPECT_EQ(sdp.multicast, c.multicast);
  }
}

TEST(SdpTest, AacConfigNeedsFourHexDigits) {
  struct Case {
    const char* fmtp;
    bool has;
    uint16_t config;
  };
  // Only the first four hex digits after "config=" are taken, so "140856E500" gives 0x1408. The
  // parameter name matches in any case but must be the whole name, so "xconfig" is not read. Fewer
  // than four digits, or a non-hex digit among the four, means no config at all.
  const Case cases[] = {
      {"config=1408", true, 0x1408},     {"config=140856E500", true, 0x1408}, {"CONFIG=1190;x=1", true, 0x1190},
      {"config=14", false, 0},           {"config=14g8", false, 0},          {"sizelength=13", false, 0},
      {"xconfig=1408", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmtp);
    // The fmtp belongs to the announced payload type 96, with an AAC rtpmap so that the config is
    // read.
    const std::string body =
        std::string("m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/16000\r\na=fmtp:96 ") + c.fmtp + "\r\n";
    const SessionDescription sdp = ParseSdp(body);
    EXPECT_EQ(sdp.audio.hasAacConfig, c.has);
    EXPECT_EQ(sdp.audio.aacConfig, c.config);
  }
}

}  // namespace
}  // namespace velo
