#pragma once
// Synthetic MJPEG bytes for the parser and client tests.

#include <cstdint>
#include <string>
#include <string_view>

namespace velo::test {

// `size` bytes that pass the JPEG marker checks (FF D8 first, FF D9 last) and
// in between hold what makes a careless parser trip: line ends, dashes,
// CR LF pairs and the words of part heads, never a whole delimiter line.
inline std::string FakeJpeg(size_t size, uint32_t seed) {
  std::string out = "\xFF\xD8";
  uint32_t state = seed * 2654435761u + 1;
  while (out.size() + 2 < size) {
    state = state * 1664525u + 1013904223u;
    const uint32_t pick = state >> 24;
    if (pick < 6) {
      out += "\r\n--Z";
    } else if (pick < 9) {
      out += "Content-Type: ";
    } else {
      out.push_back(static_cast<char>(state >> 16));
    }
  }
  out.resize(size - 2);
  out += "\xFF\xD9";
  return out;
}

// One part as cameras write it: delimiter line, head, data, CR LF. An empty
// `length` leaves Content-Length out.
inline std::string Part(std::string_view boundary, std::string_view data, std::string_view type = "image/jpeg",
                        std::string length = "-") {
  if (length == "-") length = std::to_string(data.size());
  std::string out = "--" + std::string(boundary) + "\r\n";
  out += "Content-Type: " + std::string(type) + "\r\n";
  if (!length.empty()) out += "Content-Length: " + length + "\r\n";
  out += "\r\n";
  out += data;
  out += "\r\n";
  return out;
}

}  // namespace velo::test
