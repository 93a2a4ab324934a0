#pragma once
// Texts from the page that go into request lines and headers sent to a
// camera. They must not end a line early or split the request line.

#include <string>
#include <string_view>

namespace velo {

// The User-Agent header line of every HTTP and RTSP request we send.
inline constexpr std::string_view kUserAgentLine = "User-Agent: RaziraDeruvo\r\n";

// A path for a request line: starts with '/', control bytes, spaces and
// non-ASCII bytes percent-encoded.
std::string RequestPath(const std::string& path);

// A header value without line breaks and control bytes.
std::string HeaderSafe(const std::string& text);

// The GET request of a streaming client: the request line for `path` (as
// RequestPath gives it), Host (HTTP/1.1 servers refuse a request without it),
// User-Agent, the Authorization line when one is given, and the blank line.
std::string StreamGetRequest(const std::string& path, const std::string& hostHeader,
                             const std::string& authorization);

}  // namespace velo
