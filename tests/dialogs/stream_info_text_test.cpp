// The stream information texts from the values the video window hands over.

#include <gtest/gtest.h>

#include <string>

#include "dialogs/stream_info_text.h"

namespace velo {
namespace {

// Each case hands the same type number to all three setters. Port 554 is left out of an rtsp URL,
// while any other port is shown, even 80. Audio -1 leaves nothing after the video part except its
// trailing space. The kH265 codec changes the format only on a type that shows H.264.
TEST(StreamInfoTextTest, UrlConnectionAndFormatForEachKindOfType) {
  struct Case {
    ConnectionType type;
    VideoCodec video;  // the codec the description offers
    uint16_t port;
    int32_t audio;
    std::string url;
    std::string connection;
    std::string format;
  };
  const Case cases[] = {
      {2, VideoCodec::kNone, 8008, 0, "\"http://cam:8008/\"", "TCP (HTTP_JPEG)", "JPEG"},
      {0, VideoCodec::kJpeg, 554, 1, "\"rtsp://cam/\"", "UDP (UNICAST)", "JPEG/90000 PCMU/8000/1"},
      {5, VideoCodec::kMpeg4, 8554, 6, "\"rtsp://cam:8554/\"", "TCP (RTSP_MPEG)", "MP4V-ES/90000 AAC/48000/1"},
      {12, VideoCodec::kH264, 554, 14, "\"rtsp://cam/\"", "TCP (RTSP_H264)", "H.264/90000 AAC/24000/1"},
      {19, VideoCodec::kNone, 80, 15, "\"rtsp://cam:80/\"", "TCP (RTSP_OVER_HTTP)", "H.264/90000 "},
      {7, VideoCodec::kMpeg4, 554, -1, "\"rtsp://cam/\"", "UDP (MULTICAST)", "MP4V-ES/90000 "},
      // H.265 shows on the H.264 types, not on the others.
      {12, VideoCodec::kH265, 554, 14, "\"rtsp://cam/\"", "TCP (RTSP_H264)", "H.265/90000 AAC/24000/1"},
      {5, VideoCodec::kH265, 8554, 6, "\"rtsp://cam:8554/\"", "TCP (RTSP_MPEG)", "MP4V-ES/90000 AAC/48000/1"},
  };
  for (const Case& c : cases) {
    StreamInfoText text;
    text.SetUrl(c.type, "cam", c.port);
    text.SetConnectionType(c.type);
    text.SetFormat(c.type, c.video, c.audio);
    const StreamInfoText::Lines lines = text.Format(0, 0);
    EXPECT_EQ(lines[0], "Url: " + c.url) << c.type;
    EXPECT_EQ(lines[1], "Connection: " + c.connection) << c.type;
    EXPECT_EQ(lines[4], "Format: " + c.format) << c.type;
  }
}

TEST(StreamInfoTextTest, UnplayableTypesKeepTheAddressAndTransportShownBefore) {
  StreamInfoText text;
  text.SetUrl(12, "cam", 554);
  text.SetConnectionType(12);
  // None of these types changes the URL or the connection, so both lines still show type 12 on
  // cam:554.
  for (ConnectionType type : {3, 11, 16, -1, 20}) {
    text.SetUrl(type, "other", 80);
    text.SetConnectionType(type);
    const StreamInfoText::Lines lines = text.Format(0, 0);
    EXPECT_EQ(lines[0], "Url: \"rtsp://cam/\"") << type;
    EXPECT_EQ(lines[1], "Connection: TCP (RTSP_H264)") << type;
  }
}

TEST(StreamInfoTextTest, RatesSizeCountsAndVersion) {
  StreamInfoText text;
  text.SetVideoSize(640, 480);
  text.SetVideoBitrate(812);
  text.SetVideoDrop(3);
  text.SetAudioBitrate(0);
  text.SetAudioDrop(0);
  const StreamInfoText::Lines lines = text.Format(15, 14);
  EXPECT_EQ(lines[2], "Network / Display:  15 / 14 fps");
  EXPECT_EQ(lines[3], "Video size: 640 x 480");
  EXPECT_EQ(lines[5], "Video bitrate: 812 k");
  EXPECT_EQ(lines[6], "Video drop: 3");
  // No unit after a zero rate.
  EXPECT_EQ(lines[7], "Audio bitrate: 0");
  EXPECT_EQ(lines[8], "Audio drop: 0");
  // The last line is the fixed version string, not a value from the setters.
  EXPECT_EQ(lines[9], "V1.18.21");
}

}  // namespace
}  // namespace velo
