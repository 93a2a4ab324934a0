/*
 * Seven full session descriptions (six received from GStreamer and one camera-style body) go into
 * kSdpCases, each with an SdpExpected holding every value the parse should produce.
 * kSdpHostileCases builds bodies from the length limits declared beside the parser
 * (kSdpMaxControlLength, kSdpMaxConfigLength, kSdpMaxAddressLength) and from out-of-range numbers.
 * There, only the values that can go wrong are expected, and each must end up empty or at its
 * default. kSdpSourceFilterCases expects, for each track, the source picked from RFC 4570 filters.
 * kMpeg4Config and kH264Sprop repeat text from the bodies so the expectations match them byte for
 * byte.
 */
#pragma once
// Session descriptions with what the parse must make of them: one list for
// the unit test (tests/rtsp/sdp_test.cpp) and the fuzz seeds
// (fuzz/corpus/sdp/case_<seed>, written by fuzz_seed_writer).

#include <cstdint>
#include <string>

#include "net/rtsp/sdp.h"

namespace velo::cases {

// DESCRIBE bodies of GStreamer 1.22's RTSP server (tests/peers/rtsp_camera.py
// with --mount /h264=h264+aac16 and the like), as received.
inline constexpr const char* kGstH264Aac =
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

// The audio uses static payload type 8 with no fmtp line, so its case expects no AAC config.
inline constexpr const char* kGstMpeg4Pcma =
    "v=0\r\no=- 15494261125167310869 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\nt=0 0\r\na=tool:GStreamer\r\na=type:broadcast\r\na=control:*\r\na=range:npt=now-\r\n"
    "m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 MP4V-ES/90000\r\na=framerate:15\r\n"
    "a=fmtp:96 profile-level-id=1;config=000001b001000001b58913000001000000012000c48d8ffffd14043c1463000001b24c"
    "61766335392e33372e313030\r\n"
    "a=control:stream=0\r\na=ts-refclk:local\r\na=mediaclk:sender\r\n"
    "a=ssrc:1953735723 cname:user4288061091@host-4f8752a\r\n"
    "m=audio 0 RTP/AVP 8\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:8 PCMA/8000\r\na=control:stream=1\r\n"
    "a=ts-refclk:local\r\na=mediaclk:sender\r\na=ssrc:3455214772 cname:user4288061091@host-4f8752a\r\n";

// The frame rate is written as 15.000000, which must still give 15000; the video uses static
// payload type 26, which needs no fmtp.
inline constexpr const char* kGstJpegPcmu =
    "v=0\r\no=- 7613168578526792114 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\n"
    "i=rtsp-server\r\nt=0 0\r\na=tool:GStreamer\r\na=type:broadcast\r\na=control:*\r\na=range:npt=now-\r\n"
    "m=video 0 RTP/AVP 26\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:26 JPEG/90000\r\na=framerate:15.000000\r\n"
    "a=control:stream=0\r\na=ts-refclk:local\r\na=mediaclk:sender\r\n"
    "a=ssrc:3553490557 cname:user4030107013@host-4250e854\r\n"
    "m=audio 0 RTP/AVP 0\r\nc=IN IP4 0.0.0.0\r\nb=AS:64\r\na=rtpmap:0 PCMU/8000\r\na=control:stream=1\r\n"
    "a=ts-refclk:local\r\na=mediaclk:sender\r\na=ssrc:1797588056 cname:user4030107013@host-4250e854\r\n";

// This body is stripped down: it has no ts-refclk, mediaclk or ssrc lines. Video and audio both
// use payload type 96, so the type is read per media section.
inline constexpr const char* kGstH264G726 =
    "v=0\r\no=- 3802717003663416935 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\n"
    "t=0 0\r\na=control:*\r\n"
    "m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\nb=AS:2048\r\na=rtpmap:96 H264/90000\r\na=framerate:30\r\n"
    "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0LAHtoCgPbAWoMDA1KAAAADAIAAAB5HixdQ,aM48gA==;"
    "profile-level-id=42c01e;level-asymmetry-allowed=1\r\na=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 G726-32/8000\r\na=control:stream=1\r\n";

// Like the G.726 body, but with L16 mono audio.
inline constexpr const char* kGstJpegL16 =
    "v=0\r\no=- 7940094008758463235 1 IN IP4 127.0.0.1\r\ns=Session streamed with GStreamer\r\nt=0 0\r\n"
    "a=control:*\r\n"
    "m=video 0 RTP/AVP 26\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:26 JPEG/90000\r\na=framerate:15.000000\r\n"
    "a=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 L16/8000/1\r\na=control:stream=1\r\n";

// This body differs from kGstH264Aac's audio only in the 48 kHz clock and its config, so the cases
// expect format 6 against 13 and aacConfig 0x1188 against 0x1408.
inline constexpr const char* kGstMpeg4Aac48 =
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
inline constexpr const char* kCameraMulticast =
    "v=0\no=- 1 1 IN IP4 192.168.0.90\ns=Media Presentation\nc=IN IP4 239.1.2.3/16\nt=0 0\n"
    "m=video 5000 RTP/AVP 96\nb=AS:1500\na=rtpmap:96 MP4V-ES/90000\na=fmtp:96 profile-level-id=1;config=000001b003\n"
    "a=cliprect:0,0,480,640\na=framerate:29.97\na=control:rtsp://192.168.0.90/live.sdp/trackID=1\n"
    "m=audio 5002 RTP/AVP 97\nc=IN IP4 239.1.2.4/16\na=rtpmap:97 mpeg4-generic/8000/1\n"
    "a=fmtp:97 streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1588; SizeLength=13\n"
    "a=control:rtsp://192.168.0.90/live.sdp/trackID=2";

struct SdpExpected {
  std::string multicast;
  bool video;
  VideoCodec codec;
  // The port and payload type come from the m= line; every GStreamer body announces port 0.
  int32_t videoPort, videoType;
  // The control value is kept as written, whether relative (stream=0) or a full URL. For MPEG-4
  // the config is the fmtp config hex; for H.264 it is the sprop-parameter-sets value; for JPEG it
  // is empty.
  std::string videoControl, config;
  // The frame rate is in thousandths: 30 gives 30000 and 29.97 gives 29970. The size comes from
  // a=cliprect: width is the third number minus the first and height the fourth minus the second,
  // so 10,20,730,596 gives 720 and 576. Without a cliprect both are 0.
  int32_t frameRate, width, height;
  // The video section's own c= address. It is empty in the camera case even though the session has
  // a group, because its video section has no c= line.
  std::string videoMulticast;
  bool audio;
  // The expected format changes with both codec and clock rate, and is 0 only for the PCMA body.
  int32_t format, audioPort, audioType;
  bool hasAacConfig;
  // The first four hex digits of the AAC fmtp config as a 16-bit number: config=140856e500 gives
  // 0x1408 and config=1588 gives 0x1588. For non-AAC audio it is 0 and hasAacConfig is false.
  uint16_t aacConfig;
  std::string audioControl, audioMulticast;
};

// This is the same text as the config= values in kGstMpeg4Pcma and kGstMpeg4Aac48.
inline const std::string kMpeg4Config =
    "000001b001000001b58913000001000000012000c48d8ffffd14043c1463000001b24c61766335392e33372e313030";
// This is the same text as the sprop-parameter-sets value in both H.264 bodies.
inline const std::string kH264Sprop = "Z0LAHtoCgPbAWoMDA1KAAAADAIAAAB5HixdQ,aM48gA==";

struct SdpCase {
  const char* seed;
  const char* name;
  const char* body;
  SdpExpected expected;
};

inline const SdpCase kSdpCases[] = {
    // The parameter sets stop at ';': the profile-level-id behind them is
    // not part of them.
    {"gst_h264_aac16",
     "GStreamer H.264 with AAC 16 kHz (upper-case MPEG4-GENERIC)",
     kGstH264Aac,
     {"", true, VideoCodec::kH264, 0, 96, "stream=0", kH264Sprop, 30000, 0, 0, "0.0.0.0", true, 13, 0, 96, true, 0x1408,
      "stream=1", "0.0.0.0"}},
    {"gst_mpeg4_pcma",
     "GStreamer MPEG-4 with PCMA",
     kGstMpeg4Pcma,
     {"", true, VideoCodec::kMpeg4, 0, 96, "stream=0", kMpeg4Config, 15000, 0, 0, "0.0.0.0", true, 0, 0, 8, false, 0,
      "stream=1", "0.0.0.0"}},
    {"gst_jpeg_pcmu",
     "GStreamer JPEG (decimal frame rate) with PCMU",
     kGstJpegPcmu,
     {"", true, VideoCodec::kJpeg, 0, 26, "stream=0", "", 15000, 0, 0, "0.0.0.0", true, 1, 0, 0, false, 0, "stream=1",
      "0.0.0.0"}},
    {"gst_h264_g726",
     "GStreamer H.264 with G.726-32",
     kGstH264G726,
     {"", true, VideoCodec::kH264, 0, 96, "stream=0", kH264Sprop, 30000, 0, 0, "0.0.0.0", true, 4, 0, 96, false, 0,
      "stream=1", "0.0.0.0"}},
    {"gst_jpeg_l16",
     "GStreamer JPEG with L16 mono",
     kGstJpegL16,
     {"", true, VideoCodec::kJpeg, 0, 26, "stream=0", "", 15000, 0, 0, "0.0.0.0", true, 7, 0, 96, false, 0, "stream=1",
      "0.0.0.0"}},
    {"gst_mpeg4_aac48",
     "GStreamer MPEG-4 with AAC 48 kHz",
     kGstMpeg4Aac48,
     {"", true, VideoCodec::kMpeg4, 0, 96, "stream=0", kMpeg4Config, 15000, 0, 0, "0.0.0.0", true, 6, 0, 96, true,
      0x1188, "stream=1", "0.0.0.0"}},
    {"camera_multicast",
     "camera: session multicast, LF lines, cliprect, full control URLs, no final LF",
     kCameraMulticast,
     {"239.1.2.3", true, VideoCodec::kMpeg4, 5000, 96, "rtsp://192.168.0.90/live.sdp/trackID=1", "000001b003", 29970,
      480, 640, "", true, 11, 5002, 97, true, 0x1588, "rtsp://192.168.0.90/live.sdp/trackID=2", "239.1.2.4"}},
};

// Values from the network never overflow a number or grow a copy without
// bound: an absurd value counts as absent.
inline const std::string kSdpLongControl(kSdpMaxControlLength + 1, 'c');
// This value sits exactly at kSdpMaxControlLength and must be kept, while kSdpLongControl, one
// byte longer, must be refused; the two together pin down the boundary.
inline const std::string kSdpOkControl(kSdpMaxControlLength, 'c');
// One byte past the config limit. The MPEG-4 config is expected to be empty instead of truncated.
inline const std::string kSdpLongConfig(kSdpMaxConfigLength + 1, '0');
// One byte past the address limit, used both for a c= line and for a source-filter source.
inline const std::string kSdpLongAddress(kSdpMaxAddressLength + 1, '1');
// Only the fields a hostile body can disturb are checked. videoType is -1 where no usable payload
// type was read (out of range, too many digits or a cut m= line), and videoPort is 0 where the
// port was out of range.
struct SdpHostileCase {
  const char* seed;
  const char* name;
  std::string body;
  int32_t videoPort, videoType, width, height;
  std::string control, config, multicast;
};

// In bare_cr, a lone CR ends the control value, so only "x" is kept and "SETUP y" is not carried
// into it. In address_past_limit, the payload type 26 is still read even though the oversized
// address is dropped.
inline const SdpHostileCase kSdpHostileCases[] = {
    {"port_type_range", "port and payload type out of range", "m=video 99999 RTP/AVP 300\r\n", 0, -1, 0, 0, "", "", ""},
    {"numbers_too_long", "numbers too long for any integer",
     "m=video 123456789012345678901234567890 RTP/AVP 1234567890123456789012\r\n", 0, -1, 0, 0, "", "", ""},
    {"control_at_limit", "a control value at the limit is kept",
     "m=video 0 RTP/AVP 26\r\na=control:" + kSdpOkControl + "\r\n", 0, 26, 0, 0, kSdpOkControl, "", ""},
    {"control_past_limit", "a control value past the limit is refused",
     "m=video 0 RTP/AVP 26\r\na=control:" + kSdpLongControl + "\r\n", 0, 26, 0, 0, "", "", ""},
    {"config_past_limit", "a config past the limit is refused",
     "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=fmtp:96 config=" + kSdpLongConfig + "\r\n", 0, 96, 0, 0,
     "", "", ""},
    {"address_past_limit", "an address past the limit is refused",
     "c=IN IP4 " + kSdpLongAddress + "\r\nm=video 0 RTP/AVP 26\r\n", 0, 26, 0, 0, "", "", ""},
    {"cliprect_inverted", "an inverted clip rectangle gives no size",
     "m=video 0 RTP/AVP 26\r\na=cliprect:0,0,-480,640\r\n", 0, 26, 0, 0, "", "", ""},
    {"cliprect_three", "a clip rectangle of three numbers gives no size",
     "m=video 0 RTP/AVP 26\r\na=cliprect:0,480,640\r\n", 0, 26, 0, 0, "", "", ""},
    {"cliprect_huge", "a clip rectangle of huge numbers gives no size",
     "m=video 0 RTP/AVP 26\r\na=cliprect:0,0,99999999999999999999,640\r\n", 0, 26, 0, 0, "", "", ""},
    {"cliprect_offset", "a clip rectangle not at the origin", "m=video 0 RTP/AVP 26\r\na=cliprect:10,20,730,596\r\n", 0,
     26, 720, 576, "", "", ""},
    {"bare_cr", "a bare CR ends a value", "m=video 0 RTP/AVP 26\r\na=control:x\rSETUP y\r\n", 0, 26, 0, 0, "x", "", ""},
    {"truncated_lines", "truncated lines", "m=video\r\nm=\r\na=\r\nc=\r\nc=IN\r\nm=audio", 0, -1, 0, 0, "", "", ""},
};

// Source filters (RFC 4570): the source each track's group is sent from, as
// VideoSourceFor and AudioSourceFor give it for the track's destination.
struct SdpSourceFilterCase {
  // Each case names the body and the source expected for the video and audio tracks; an empty
  // string means no source applies.
  const char* seed;
  const char* name;
  std::string body;
  std::string videoSource, audioSource;
};

// Neither media section has its own c= line, so both tracks fall under the session group
// 232.1.1.1. Its filters then decide both sources.
inline const std::string kSdpSsmMedia =
    "m=video 5000 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\nm=audio 5002 RTP/AVP 0\r\n";

// A track-level inclusion wins over a session-level one, '*' as the destination matches any group,
// only the first inclusion at a level counts, and an exclusion, a filter for another group or a
// filter with no source all give an empty source.
inline const SdpSourceFilterCase kSdpSourceFilterCases[] = {
    {"ssm_session", "a session filter serves every track of its group",
     "c=IN IP4 232.1.1.1/16\r\na=source-filter: incl IN IP4 232.1.1.1 192.0.2.10 192.0.2.11\r\n" + kSdpSsmMedia,
     "192.0.2.10", "192.0.2.10"},
    {"ssm_any_destination", "a filter for '*' serves every group",
     "c=IN IP4 232.1.1.1/16\r\na=source-filter:incl IN * * 2001:db8::7\r\n" + kSdpSsmMedia, "2001:db8::7",
     "2001:db8::7"},
    {"ssm_media_overrides", "a track's own filter overrides the session's",
     "c=IN IP4 232.1.1.1/16\r\na=source-filter: incl IN IP4 * 192.0.2.10\r\n"
     "m=video 5000 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=source-filter: incl IN IP4 232.1.1.1 192.0.2.20\r\n"
     "m=audio 5002 RTP/AVP 0\r\n",
     "192.0.2.20", "192.0.2.10"},
    {"ssm_other_group", "a filter for another group is not this group's",
     "c=IN IP4 232.1.1.1/16\r\na=source-filter: incl IN IP4 232.9.9.9 192.0.2.10\r\n" + kSdpSsmMedia, "", ""},
    {"ssm_exclusion", "an exclusion names no source",
     "c=IN IP4 232.1.1.1/16\r\na=source-filter: excl IN IP4 232.1.1.1 192.0.2.66\r\n" + kSdpSsmMedia, "", ""},
    {"ssm_first_inclusion", "the first inclusion of a level is kept",
     "c=IN IP4 232.1.1.1/16\r\na=source-filter: incl IN IP4 * 192.0.2.10\r\n"
     "a=source-filter: incl IN IP4 * 192.0.2.99\r\n" + kSdpSsmMedia,
     "192.0.2.10", "192.0.2.10"},
    {"ssm_no_source", "a filter without a source, or truncated",
     "c=IN IP4 232.1.1.1/16\r\na=source-filter: incl IN IP4 232.1.1.1\r\na=source-filter:\r\n"
     "a=source-filter: incl\r\n" + kSdpSsmMedia,
     "", ""},
    {"ssm_long_source", "a source past the address limit is refused",
     "c=IN IP4 232.1.1.1/16\r\na=source-filter: incl IN IP4 * " + kSdpLongAddress + "\r\n" + kSdpSsmMedia, "",
     ""},
};

}  // namespace velo::cases
