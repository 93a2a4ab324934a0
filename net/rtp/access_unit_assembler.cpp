#include "net/rtp/access_unit_assembler.h"

#include <algorithm>

namespace velo {

bool ParameterWatch::BeforeDecode(std::span<const uint8_t> header) {
  if (!header.empty() &&
      (header.size() != header_.size() || !std::equal(header.begin(), header.end(), header_.begin()))) {
    header_.assign(header.begin(), header.end());
    countdown_ = kSerialisedDecodes;
  }
  if (countdown_ == 0) return false;
  --countdown_;
  return countdown_ != 0;
}

}  // namespace velo
