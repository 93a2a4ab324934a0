// Session descriptions as real servers and cameras write them, and hostile
// ones: what the RTSP client learns from each.

#include "net/rtsp/sdp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velo {
namespace {

// DESCRIBE bodies of GStreamer 1.22's RTSP server (tests/peers/rtsp_camera.py
// with --mount /h264=h264+aac16 and the like), as received.
constexpr const char* kGstH264Aac =
    "v=0\r\no=- 12126319079581136194 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\nt=0 0\r\na=tool:GStreamer\r\na=type:broadcast\r\na=control:*\r\na=range:npt=now-\r\n"
    "m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\nb=AS:2048\r\na=rtpmap:96 H264/90000\r\na=framerate:30\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtoCgPbAWoMDA1KAAAADAIAAAB5HixdQ,aM48gA==;"
    "profile-level-id=42c01e;level-asymmetry-allowed=1\r\n"
    "a=control:stream=0\r\na=ts-refclk:local\r\na=mediaclk:sender\r\n"
    "a=ssrc:3581432312 cname:user1078928818@host-bbae6ac9\r\n"
    "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 MPEG4-GENERIC/16000/1\r\n"
    "a=fmtp:96 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=140856e500;sizelength=13;indexlength=3;"
    "indexdeltalength=3\r\n"
    "a=control:stream=1\r\na=ts-refclk:local\r\na=mediaclk:sender\r\n"
    "a=ssrc:2060275905 cname:user1078928818@host-bbae6ac9\r\n";

constexpr const char* kGstMpeg4Pcma =
    "v=0\r\no=- 15494261125167310869 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\nt=0 0\r\na=tool:GStreamer\r\na=type:broadcast\r\na=control:*\r\na=range:npt=now-\r\n"
    "m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 MP4V-ES/90000\r\na=framerate:15\r\n"
    "a=fmtp:96 profile-level-id=1;config=000001b001000001b58913000001000000012000c48d8ffffd14043c1463000001b24c"
    "61766335392e33372e313030\r\n"
    "a=control:stream=0\r\na=ts-refclk:local\r\na=mediaclk:sender\r\n"
    "a=ssrc:1953735723 cname:user4288061091@host-4f8752a\r\n"
    "m=audio 0 RTP/AVP 8\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:8 PCMA/8000\r\na=control:stream=1\r\n"
    "a=ts-refclk:local\r\na=mediaclk:sender\r\na=ssrc:3455214772 cname:user4288061091@host-4f8752a\r\n";

constexpr const char* kGstJpegPcmu =
    "v=0\r\no=- 7613168578526792114 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\nt=0 0\r\na=tool:GStreamer\r\na=type:broadcast\r\na=control:*\r\na=range:npt=now-\r\n"
    "m=video 0 RTP/AVP 26\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:26 JPEG/90000\r\na=framerate:15.000000\r\n"
    "a=control:stream=0\r\na=ts-refclk:local\r\na=mediaclk:sender\r\n"
    "a=ssrc:3553490557 cname:user4030107013@host-4250e854\r\n"
    "m=audio 0 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\nb=AS:64\r\na=rtpmap:0 PCMU/8000\r\na=control:stream=1\r\n"
    "a=ts-refclk:local\r\na=mediaclk:sender\r\na=ssrc:1797588056 cname:user4030107013@host-4250e854\r\n";

constexpr const char* kGstH264G726 =
    "v=0\r\no=- 3802717003663416935 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\n"
    "t=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\nb=AS:2048\r\na=rtpmap:96 H264/90000\r\na=framerate:30\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtoCgPbAWoMDA1KAAAADAIAAAB5HixdQ,aM48gA==;"
    "profile-level-id=42c01e;level-asymmetry-allowed=1\r\na=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 G726-32/8000\r\na=control:stream=1\r\n";

constexpr const char* kGstJpegL16 =
    "v=0\r\no=- 7940094008758463235 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\nt=0 0\r\n"
    "a=control:*\r\n"
    "m=video 0 RTP/AVP 26\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:26 JPEG/90000\r\na=framerate:15.000000\r\n"
    "a=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 L16/8000/1\r\na=control:stream=1\r\n";

constexpr const char* kGstMpeg4Aac48 =
    "v=0\r\no=- 14465757093239062449 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\nt=0 0\r\n"
    "a=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 MP4V-ES/90000\r\na=framerate:15\r\n"
    "a=fmtp:96 profile-level-id=1;config=000001b001000001b58913000001000000012000c48d8ffffd14043c1463000001b24c"
    "61766335392e33372e313030\r\na=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 MPEG4-GENERIC/48000/1\r\n"
    "a=fmtp:96 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=118856e500;sizelength=13;indexlength=3;"
    "indexdeltalength=3\r\na=control:stream=1\r\n";

// A camera of the kind the control was made for: a multicast group for the
// whole session, LF-only lines, a picture size, full control URLs, and no
// line break after the last line.
constexpr const char* kCameraMulticast =
    "v=0\no=- 1 1 IN IP4 192.168.0.90\ns=Media Presentation\nc=IN IP4 239.1.2.3/16\nt=0 0\n"
    "m=video 5000 RTP/AVP 96\nb=AS:1500\na=rtpmap:96 MP4V-ES/90000\na=fmtp:96 profile-level-id=1;config=000001b003\n"
    "a=cliprect:0,0,480,640\na=framerate:29.97\na=control:rtsp://192.168.0.90/live.sdp/trackID=1\n"
    "m=audio 5002 RTP/AVP 97\nc=IN IP4 239.1.2.4/16\na=rtpmap:97 mpeg4-generic/8000/1\n"
    "a=fmtp:97 streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1588; SizeLength=13\n"
    "a=control:rtsp://192.168.0.90/live.sdp/trackID=2";

struct Expected {
  std::string multicast;
  bool video;
  VideoCodec codec;
  int32_t videoPort, videoType;
  std::string videoControl, config;
  int32_t frameRate, width, height;
  std::string videoMulticast;
  bool audio;
  int32_t format, audioPort, audioType;
  bool hasAacConfig;
  uint16_t aacConfig;
  std::string audioControl, audioMulticast;
};

void ExpectParsed(const SessionDescription& sdp, const Expected& e) {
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

const std::string kMpeg4Config =
    "000001b001000001b58913000001000000012000c48d8ffffd14043c1463000001b24c61766335392e33372e313030";
const std::string kH264Sprop = "Z0LAHtoCgPbAWoMDA1KAAAADAIAAAB5HixdQ,aM48gA==";

TEST(SdpTest, DescriptionsOfRealServers) {
  struct Case {
    const char* name;
    const char* body;
    Expected expected;
  };
  const Case cases[] = {
      // The parameter sets stop at ';': the profile-level-id behind them is
      // not part of them.
      {"GStreamer H.264 with AAC 16 kHz (upper-case MPEG4-GENERIC)", kGstH264Aac,
       {"", true, SdpVideo::kH264, 0, 96, "stream=0", kH264Sprop, 30000, 0, 0, "0.0.0.0",
        true, 13, 0, 96, true, 0x1408, "stream=1", "0.0.0.0"}},
      {"GStreamer MPEG-4 with PCMA", kGstMpeg4Pcma,
       {"", true, SdpVideo::kMpeg4, 0, 96, "stream=0", kMpeg4Config, 15000, 0, 0, "0.0.0.0",
        true, 0, 0, 8, false, 0, "stream=1", "0.0.0.0"}},
      {"GStreamer JPEG (decimal frame rate) with PCMU", kGstJpegPcmu,
       {"", true, SdpVideo::kJpeg, 0, 26, "stream=0", "", 15000, 0, 0, "0.0.0.0",
        true, 1, 0, 0, false, 0, "stream=1", "0.0.0.0"}},
      {"GStreamer H.264 with G.726-32", kGstH264G726,
       {"", true, SdpVideo::kH264, 0, 96, "stream=0", kH264Sprop, 30000, 0, 0, "0.0.0.0",
        true, 4, 0, 96, false, 0, "stream=1", "0.0.0.0"}},
      {"GStreamer JPEG with L16 mono", kGstJpegL16,
       {"", true, SdpVideo::kJpeg, 0, 26, "stream=0", "", 15000, 0, 0, "0.0.0.0",
        true, 7, 0, 96, false, 0, "stream=1", "0.0.0.0"}},
      {"GStreamer MPEG-4 with AAC 48 kHz", kGstMpeg4Aac48,
       {"", true, SdpVideo::kMpeg4, 0, 96, "stream=0", kMpeg4Config, 15000, 0, 0, "0.0.0.0",
        true, 6, 0, 96, true, 0x1188, "stream=1", "0.0.0.0"}},
      {"camera: session multicast, LF lines, cliprect, full control URLs, no final LF", kCameraMulticast,
       {"239.1.2.3", true, SdpVideo::kMpeg4, 5000, 96, "rtsp://192.168.0.90/live.sdp/trackID=1", "000001b003",
        29970, 480, 640, "", true, 11, 5002, 97, true, 0x1588, "rtsp://192.168.0.90/live.sdp/trackID=2",
        "239.1.2.4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectParsed(ParseSdp(c.body), c.expected);
  }
}

TEST(SdpTest, DestinationFallsBackToTheSessionAddress) {
  const SessionDescription sdp = ParseSdp(kCameraMulticast);
  EXPECT_EQ(sdp.VideoDestination(), "239.1.2.3");
  EXPECT_EQ(sdp.AudioDestination(), "239.1.2.4");
  const SessionDescription gst = ParseSdp(kGstH264Aac);
  EXPECT_TRUE(SdpAddressIsUnset(gst.VideoDestination()));
  EXPECT_TRUE(SdpAddressIsUnset(""));
  EXPECT_TRUE(SdpAddressIsUnset("::"));
  EXPECT_FALSE(SdpAddressIsUnset("239.1.2.3"));
}

// The name table is tested in order, the first contained name wins, and
// names match in any case.
TEST(SdpTest, AudioFormatCodes) {
  struct Case {
    const char* rtpmap;
    int32_t format;
  };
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
  const Case cases[] = {
      {"static payload types without rtpmap: 26 JPEG, 8 PCMA",
       "m=video 0 RTP/AVP 26\r\na=control:v\r\nm=audio 0 RTP/AVP 8\r\na=control:a\r\n", true, SdpVideo::kJpeg, "v",
       true, 0, "a"},
      {"static payload type 0 is PCMU", "m=audio 0 RTP/AVP 0\r\n", false, VideoCodec::kNone, "", true, 1, ""},
      {"a dynamic audio payload type without rtpmap is no audio", "m=audio 0 RTP/AVP 96\r\n", false,
       VideoCodec::kNone, "", false, -1, ""},
      {"unknown video encoding is no video", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\na=control:x\r\n",
       false, VideoCodec::kNone, "x", false, -1, ""},
      {"lower-case H.264 name", "m=video 0 RTP/AVP 96\r\na=rtpmap:96 h264/90000\r\n", true, SdpVideo::kH264, "",
       false, -1, ""},
      {"only the first video and audio sections count; others are skipped",
       "m=application 0 RTP/AVP 107\r\na=control:meta\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\n"
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:first\r\n"
       "m=video 0 RTP/AVP 26\r\na=control:second\r\n"
       "m=audio 0 RTP/AVP 0\r\na=control:audio1\r\nm=audio 0 RTP/AVP 8\r\na=control:audio2\r\n",
       true, SdpVideo::kH264, "first", true, 1, "audio1"},
      {"session-level attributes belong to no track", "a=control:*\r\na=rtpmap:96 H264/90000\r\nm=video 0 RTP/AVP 96\r\n",
       false, VideoCodec::kNone, "", false, -1, ""},
      {"the rtpmap of the announced payload type wins over another",
       "m=video 0 RTP/AVP 97 96\r\na=rtpmap:96 JPEG/90000\r\na=rtpmap:97 H264/90000\r\na=rtpmap:98 MP4V-ES/90000\r\n",
       true, SdpVideo::kH264, "", false, -1, ""},
      {"RTP/AVP/TCP profile", "m=video 0 RTP/AVP/TCP 96\r\na=rtpmap:96 H264/90000\r\n", true, SdpVideo::kH264, "",
       false, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SessionDescription sdp = ParseSdp(c.body);
    EXPECT_EQ(sdp.video.present, c.video);
    if (c.video) {
      EXPECT_EQ(sdp.video.codec, c.codec);
    }
    EXPECT_EQ(sdp.video.control, c.videoControl);
    EXPECT_EQ(sdp.audio.present, c.audio);
    EXPECT_EQ(sdp.audio.format, c.format);
    EXPECT_EQ(sdp.audio.control, c.audioControl);
  }
}

TEST(SdpTest, FrameRates) {
  struct Case {
    const char* value;
    int32_t frameRate;
  };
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

// Values from the network never overflow a number or grow a copy without
// bound: an absurd value counts as absent.
TEST(SdpTest, HostileValuesAreBounded) {
  const std::string longControl(kSdpMaxControlLength + 1, 'c');
  const std::string okControl(kSdpMaxControlLength, 'c');
  const std::string longConfig(kSdpMaxConfigLength + 1, '0');
  const std::string longAddress(kSdpMaxAddressLength + 1, '1');
  struct Case {
    const char* name;
    std::string body;
    int32_t videoPort, videoType, width, height;
    std::string control, config, multicast;
  };
  const Case cases[] = {
      {"port and payload type out of range", "m=video 99999 RTP/AVP 300\r\n", 0, -1, 0, 0, "", "", ""},
      {"numbers too long for any integer", "m=video 123456789012345678901234567890 RTP/AVP 1234567890123456789012\r\n",
       0, -1, 0, 0, "", "", ""},
      {"a control value at the limit is kept",
       "m=video 0 RTP/AVP 26\r\na=control:" + okControl + "\r\n", 0, 26, 0, 0, okControl, "", ""},
      {"a control value past the limit is refused",
       "m=video 0 RTP/AVP 26\r\na=control:" + longControl + "\r\n", 0, 26, 0, 0, "", "", ""},
      {"a config past the limit is refused",
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 config=" + longConfig + "\r\n", 0, 96, 0, 0,
       "", "", ""},
      {"an address past the limit is refused", "c=IN IP4 " + longAddress + "\r\nm=video 0 RTP/AVP 26\r\n", 0, 26, 0, 0,
       "", "", ""},
      {"an inverted clip rectangle gives no size", "m=video 0 RTP/AVP 26\r\na=cliprect:0,0,-480,640\r\n", 0, 26, 0, 0,
       "", "", ""},
      {"a clip rectangle of three numbers gives no size", "m=video 0 RTP/AVP 26\r\na=cliprect:0,480,640\r\n", 0, 26,
       0, 0, "", "", ""},
      {"a clip rectangle of huge numbers gives no size",
       "m=video 0 RTP/AVP 26\r\na=cliprect:0,0,99999999999999999999,640\r\n", 0, 26, 0, 0, "", "", ""},
      {"a clip rectangle not at the origin", "m=video 0 RTP/AVP 26\r\na=cliprect:10,20,730,596\r\n", 0, 26, 720, 576,
       "", "", ""},
      {"a bare CR ends a value", "m=video 0 RTP/AVP 26\r\na=control:x\rSETUP y\r\n", 0, 26, 0, 0, "x", "", ""},
      {"truncated lines", "m=video\r\nm=\r\na=\r\nc=\r\nc=IN\r\nm=audio", 0, -1, 0, 0, "", "", ""},
  };
  for (const Case& c : cases) {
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
  const Case cases[] = {
      {"config=1408", true, 0x1408},     {"config=140856E500", true, 0x1408}, {"CONFIG=1190;x=1", true, 0x1190},
      {"config=14", false, 0},           {"config=14g8", false, 0},          {"sizelength=13", false, 0},
      {"xconfig=1408", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmtp);
    const std::string body =
        std::string("m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/16000\r\na=fmtp:96 ") + c.fmtp + "\r\n";
    const SessionDescription sdp = ParseSdp(body);
    EXPECT_EQ(sdp.audio.hasAacConfig, c.has);
    EXPECT_EQ(sdp.audio.aacConfig, c.config);
  }
}

}  // namespace
}  // namespace velo
