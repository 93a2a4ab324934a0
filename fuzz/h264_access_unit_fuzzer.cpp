// H.264 access units as the recorder gets them from the network: the
// classification never reads outside the frame, and the parameter sets it
// reports are pieces of the frame that start with a start code.
#include <cstddef>
#include <cstdint>
#include <span>

#include "record/h264_access_unit.h"

namespace {

bool Inside(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

bool StartsWithStartCode(std::span<const uint8_t> part) {
  if (part.empty()) return true;
  return part.size() >= 4 && part[0] == 0 && part[1] == 0 && (part[2] == 1 || (part[2] == 0 && part[3] == 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> frame(data, size);
  const velo::H264RecordFrame info = velo::InspectH264Frame(frame);
  if (!Inside(info.sps, frame) || !Inside(info.pps, frame)) __builtin_trap();
  if (!StartsWithStartCode(info.sps) || !StartsWithStartCode(info.pps)) __builtin_trap();
  if (info.kind != velo::H264RecordFrame::Kind::kParameterSets && (info.hasPicture || !info.sps.empty()))
    __builtin_trap();
  for (size_t at = velo::FindH264StartCode(frame, 0); at < size; at = velo::FindH264StartCode(frame, at + 1)) {
    if (at + 3 > size || frame[at] != 0 || frame[at + 1] != 0 || frame[at + 2] != 1) __builtin_trap();
  }
  return 0;
}
