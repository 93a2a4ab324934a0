// Any address text a page may pass to Start: the split ends, its parts come
// from the text (the host and path are pieces of it), and the path is empty
// or starts with '/'.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/stream_address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const velo::StreamAddress address = velo::ParseStreamAddress(url);
  if (!address.path.empty() && address.path.front() != '/') __builtin_trap();
  if (url.find(address.path) == std::string_view::npos) __builtin_trap();
  if (url.find(address.host) == std::string_view::npos) __builtin_trap();
  if (address.host.size() + address.path.size() > url.size()) __builtin_trap();
  return 0;
}
