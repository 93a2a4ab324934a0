#include "tests/support/address_space.h"

#include <windows.h>

namespace velo::test {

ReservedAddressSpace::ReservedAddressSpace(size_t bytes) : bytes_(bytes) {
  // Committed read-only pages read as zeros; the system backs a page only
  // once it is touched.
  base_ = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY);
}

ReservedAddressSpace::~ReservedAddressSpace() {
  if (base_ != nullptr) ::VirtualFree(base_, 0, MEM_RELEASE);
}

}  // namespace velo::test
