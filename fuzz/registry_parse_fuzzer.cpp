// Parses arbitrary bytes as a registry file; a tree that parses must serialise
// to text that parses back to the same tree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velo::platform::RegistryTree;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = RegistryTree::Parse(text);
  if (!parsed.tree) return 0;
  auto again = RegistryTree::Parse(parsed.tree->Serialize());
  if (!again.tree || !(*again.tree == *parsed.tree)) std::abort();
  return 0;
}
