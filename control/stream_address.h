#pragma once
// The camera address a page passes to Start or Play, split into host, port and
// stream path. Any scheme is accepted and dropped; an IPv6 host must be
// bracketed to carry a port. Pure.

#include <cstdint>
#include <string>
#include <string_view>

namespace velo {

struct StreamAddress {
  std::string host;
  int32_t port = -1;  // -1: none given; 0 or less, or above 65535: leave the port as it is
  std::string path;   // "" or starting with "/"
};

StreamAddress ParseStreamAddress(std::string_view url);

}  // namespace velo
