/*
 * Shapes text for request lines and headers: RequestPath percent-encodes unsafe path bytes,
 * HeaderSafe drops control bytes, and StreamGetRequest assembles a GET with Host, User-Agent,
 * authorization and the closing blank line.
 */
#include "net/http/request_text.h"

namespace velo {

std::string RequestPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (path.empty() || path.front() != '/') out.push_back('/');
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    // Space and DEL are encoded too; byte 0xE9 gives %E9 from its high and low nibbles.
    if (byte <= 0x20 || byte >= 0x7F) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string HeaderSafe(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return out;
}

std::string StreamGetRequest(const std::string& path, const std::string& hostHeader,
                             const std::string& authorization) {
  std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\n";
  request += kUserAgentLine;
  request += authorization;
  request += "\r\n";
  return request;
}

}  // namespace velo
