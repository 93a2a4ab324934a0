#include "common/h265_nal.h"

#include "common/start_code.h"

namespace velo {

std::span<const uint8_t> H265StreamHeader(std::span<const uint8_t> frame) {
  const size_t first = h265::FirstNalHeader(frame);
  if (first == 0 || !h265::IsParameterSet(h265::NalType(frame[first]))) return {};
  // The run of parameter sets ends at the start code of the first other unit
  // (a zero byte in front of it belongs to that start code).
  for (int64_t at = FindStartCode(frame, first); at >= 0; at = FindStartCode(frame, static_cast<size_t>(at) + 3)) {
    const size_t code = static_cast<size_t>(at);
    if (!h265::IsParameterSet(h265::NalType(frame[code + 3]))) {
      return frame.first(code > 0 && frame[code - 1] == 0 ? code - 1 : code);
    }
  }
  return frame;
}

}  // namespace velo
