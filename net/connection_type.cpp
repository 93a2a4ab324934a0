/*
 * Holds the one table of the twenty connection types, indexed by type number, and answers every
 * lookup from it. Types 3 and 11 use kUnplayable, and type 16 differs from it only by
 * receivesAudio. Types outside the table also read as kUnplayable.
 */
#include "net/connection_type.h"

namespace velo {

namespace {

using enum VideoCodec;
using enum RtspTransport;
using C = StreamClient;
using T = TalkBackPath;

constexpr ConnectionTypeInfo kUnplayable{kNone, C::kNone, kUdp, T::kNone, false, false, "/", ""};

// The row index is the type number, so the row order carries meaning: type 2 is the only MJPEG
// row, and type 10 is H.264 over unicast UDP.
constexpr ConnectionTypeInfo kTypes[kConnectionTypeCount] = {
    {kJpeg, C::kRtsp, kUdp, T::kRtp, true, true, "/jpeg", "UDP (UNICAST)"},
    {kMpeg4, C::kRtsp, kUdp, T::kRtp, true, true, "/mpeg4", "UDP (UNICAST)"},
    {kJpeg, C::kMjpeg, kUdp, T::kNone, false, false, "/", "TCP (HTTP_JPEG)"},
    kUnplayable,
    {kJpeg, C::kRtsp, kTcp, T::kHttp, true, true, "/jpeg", "TCP (RTSP_JPEG)"},
    {kMpeg4, C::kRtsp, kTcp, T::kHttp, true, true, "/mpeg4", "TCP (RTSP_MPEG)"},
    {kJpeg, C::kRtsp, kMulticast, T::kNone, true, true, "/jpeg", "UDP (MULTICAST)"},
    {kMpeg4, C::kRtsp, kMulticast, T::kNone, true, true, "/mpeg4", "UDP (MULTICAST)"},
    {kJpeg, C::kRtsp, kHttp, T::kHttp, true, true, "/jpeg", "TCP (RTSP_OVER_HTTP)"},
    {kMpeg4, C::kRtsp, kHttp, T::kHttp, true, true, "/mpeg4", "TCP (RTSP_OVER_HTTP)"},
    {kH264, C::kRtsp, kUdp, T::kRtp, true, true, "/h264", "UDP (UNICAST)"},
    kUnplayable,
    {kH264, C::kRtsp, kTcp, T::kHttp, true, true, "/h264", "TCP (RTSP_H264)"},
    {kH264, C::kRtsp, kMulticast, T::kNone, true, true, "/h264", "UDP (MULTICAST)"},
    {kH264, C::kRtsp, kHttp, T::kHttp, true, true, "/h264", "TCP (RTSP_OVER_HTTP)"},
    {kH264, C::kRtsp, kUdp, T::kRtp, true, true, "/h264_2", "UDP (UNICAST)"},
    // Unplayable, yet Mute still finds received audio to act on.
    {kNone, C::kNone, kUdp, T::kNone, false, true, "/", ""},
    {kH264, C::kRtsp, kTcp, T::kHttp, true, true, "/h264_2", "TCP (RTSP_H264)"},
    {kH264, C::kRtsp, kMulticast, T::kNone, true, true, "/h264_2", "UDP (MULTICAST)"},
    {kH264, C::kRtsp, kHttp, T::kHttp, true, true, "/h264_2", "TCP (RTSP_OVER_HTTP)"},
};

}  // namespace

const ConnectionTypeInfo& TypeInfo(ConnectionType type) {
  // Both bounds are checked, so a negative type also falls back to kUnplayable instead of reading
  // before the table.
  return type >= 0 && type < kConnectionTypeCount ? kTypes[type] : kUnplayable;
}

std::string StreamShortName(ConnectionType type, std::string_view path) {
  if (TypeInfo(type).client == StreamClient::kMjpeg) return "jpeg";
  // Leading slashes are skipped: "//h264_2" gives "h264_2", and an empty path or one made only of
  // slashes gives an empty name.
  const size_t start = path.find_first_not_of('/');
  return start == std::string_view::npos ? std::string() : std::string(path.substr(start));
}

}  // namespace velo
