#pragma once
// A huge buffer of zeros that costs no memory until it is read, for tests
// that hand it to code that must refuse it whole (or copy only part of it).
// A 32-bit process may have no room for it at all.

#include <cstddef>
#include <cstdint>

namespace velo::test {

class ReservedAddressSpace {
 public:
  explicit ReservedAddressSpace(size_t bytes);
  ~ReservedAddressSpace();
  ReservedAddressSpace(const ReservedAddressSpace&) = delete;
  ReservedAddressSpace& operator=(const ReservedAddressSpace&) = delete;

  // Null when the space could not be reserved.
  const uint8_t* data() const { return static_cast<const uint8_t*>(base_); }

 private:
  void* base_ = nullptr;
  size_t bytes_ = 0;
};

}  // namespace velo::test
