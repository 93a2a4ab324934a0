#include "net/connection_settings.h"

namespace velo {

namespace {

struct TypeInfo {
  const char* path;
  const char* label;
};

constexpr TypeInfo kTypes[kConnectionTypeCount] = {
    {"/jpeg", "UDP (UNICAST)"},          {"/mpeg4", "UDP (UNICAST)"},
    {"/", "TCP (HTTP_JPEG)"},            {"/", ""},
    {"/jpeg", "TCP (RTSP_JPEG)"},        {"/mpeg4", "TCP (RTSP_MPEG)"},
    {"/jpeg", "UDP (MULTICAST)"},        {"/mpeg4", "UDP (MULTICAST)"},
    {"/jpeg", "TCP (RTSP_OVER_HTTP)"},   {"/mpeg4", "TCP (RTSP_OVER_HTTP)"},
    {"/h264", "UDP (UNICAST)"},          {"/", ""},
    {"/h264", "TCP (RTSP_H264)"},        {"/h264", "UDP (MULTICAST)"},
    {"/h264", "TCP (RTSP_OVER_HTTP)"},   {"/h264_2", "UDP (UNICAST)"},
    {"/", ""},                           {"/h264_2", "TCP (RTSP_H264)"},
    {"/h264_2", "UDP (MULTICAST)"},      {"/h264_2", "TCP (RTSP_OVER_HTTP)"},
};

bool InRange(ConnectionType type) { return type >= 0 && type < kConnectionTypeCount; }

}  // namespace

bool IsPlayableType(ConnectionType type) { return InRange(type) && type != 3 && type != 11 && type != 16; }

const char* DefaultStreamPath(ConnectionType type) { return InRange(type) ? kTypes[type].path : "/"; }

const char* TransportLabel(ConnectionType type) { return InRange(type) ? kTypes[type].label : ""; }

std::string StreamShortName(ConnectionType type, std::string_view path) {
  if (type == 2) return "jpeg";
  const size_t start = path.find_first_not_of('/');
  return start == std::string_view::npos ? std::string() : std::string(path.substr(start));
}

bool IsH264Type(ConnectionType type) { return type == 10 || (type >= 12 && type <= 15) || (type >= 17 && type <= 19); }

bool IsMpeg4Type(ConnectionType type) { return type == 1 || type == 3 || type == 5 || type == 7 || type == 9; }

bool IsJpegType(ConnectionType type) { return type == 0 || type == 2 || type == 4 || type == 6 || type == 8; }

void ConnectionSettings::SetHost(std::string value) {
  host = std::move(value);
  urlHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace velo
