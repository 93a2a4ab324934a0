/*
 * Maps a read-only anonymous region without reserving swap, so its pages read as zeros and cost
 * nothing until touched.
 */
#include "tests/support/address_space.h"

#include <sys/mman.h>

namespace velo::test {

ReservedAddressSpace::ReservedAddressSpace(size_t bytes) : bytes_(bytes) {
  void* region = ::mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (region != MAP_FAILED) base_ = region;
}

ReservedAddressSpace::~ReservedAddressSpace() {
  if (base_ != nullptr) ::munmap(base_, bytes_);
}

}  // namespace velo::test
