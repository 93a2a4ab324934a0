/*
 * Owns one malloc'd block holding a valid length inside a capacity; copies go through Assign,
 * while moves hand the pointer over and leave the source empty. Growth runs from EnsureFree, which
 * adds with a check, into Reserve, which picks the larger of the need and double the capacity,
 * into Reallocate, which copies the kept bytes and frees the old block only after a new one is
 * obtained. Append and Prepend take the offset of a source lying in the buffer's own block before
 * growing, since growth frees that block while the offset stays valid in the new one.
 */
#include "common/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace velo {

namespace {

// a + b when it fits a buffer length.
bool CheckedAdd(int32_t a, int32_t b, int32_t& sum) {
  // The sum in 64 bits cannot wrap: a length of 2,000,000,000 plus 200,000,000 exceeds
  // kMaxCapacity and fails, and a negative operand fails too.
  const int64_t wide = static_cast<int64_t>(a) + b;
  if (wide < 0 || wide > ByteBuffer::kMaxCapacity) return false;
  sum = static_cast<int32_t>(wide);
  return true;
}

// Where `bytes` lies inside [block, block + capacity), its offset there, else -1:
// a source inside our own block moves when the block grows.
int64_t OffsetInside(const void* bytes, const uint8_t* block, int32_t capacity) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (block == nullptr || p < block || p >= block + capacity) return -1;
  return p - block;
}

}  // namespace

ByteBuffer::ByteBuffer(const ByteBuffer& other) { Assign(other.data_, other.length_); }

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other) {
  if (this != &other) Assign(other.data_, other.length_);
  return *this;
}

// The source is left empty, so its destructor frees nothing that this buffer now owns.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : length_(std::exchange(other.length_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    length_ = std::exchange(other.length_, 0);
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ByteBuffer& ByteBuffer::operator+=(const ByteBuffer& other) {
  Append(other.data_, other.length_);
  return *this;
}

void ByteBuffer::Free() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
  length_ = 0;
}

bool ByteBuffer::Reallocate(int32_t newCapacity, bool keep) {
  if (newCapacity < 0) return false;
  if (newCapacity == capacity_) return true;
  uint8_t* block = nullptr;
  if (newCapacity > 0) {
    block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(newCapacity)));
    // On allocation failure the old block and length stay untouched.
    if (block == nullptr) return false;
  }
  // The kept bytes are the smaller of length and new capacity; a capacity of zero keeps none and
  // leaves a null block.
  const int32_t kept = keep ? (length_ < newCapacity ? length_ : newCapacity) : 0;
  if (kept > 0) std::memcpy(block, data_, static_cast<size_t>(kept));
  std::free(data_);
  data_ = block;
  capacity_ = newCapacity;
  length_ = kept;
  return true;
}

bool ByteBuffer::Reserve(int32_t needed, bool keep) {
  if (needed < 0) return false;
  if (capacity_ >= needed) return true;
  // Capacity 100 needing 150 grows to 200, and needing 500 grows to 500; doubling in 64 bits
  // cannot wrap before the clamp.
  const int64_t doubled = static_cast<int64_t>(capacity_) * 2;
  const int64_t target = doubled > needed ? doubled : needed;
  return Reallocate(target > kMaxCapacity ? kMaxCapacity : static_cast<int32_t>(target), keep);
}

bool ByteBuffer::EnsureFree(int32_t n) {
  int32_t needed = 0;
  return n >= 0 && CheckedAdd(length_, n, needed) && Reserve(needed, true);
}

bool ByteBuffer::Assign(const void* bytes, int32_t n) {
  if (n < 0 || (n > 0 && bytes == nullptr)) return false;
  if (n > capacity_) {
    // Nothing of the old contents survives, so the old bytes need no copy.
    // The source may lie inside our own block: keep it until the copy is done.
    ByteBuffer fresh;
    if (!fresh.Reserve(n, false)) return false;
    std::memcpy(fresh.data_, bytes, static_cast<size_t>(n));
    fresh.length_ = n;
    *this = std::move(fresh);
    return true;
  }
  // memmove, because the source may overlap the current contents.
  if (n > 0) std::memmove(data_, bytes, static_cast<size_t>(n));
  length_ = n;
  return true;
}

bool ByteBuffer::Append(const void* bytes, int32_t n) {
  if (n < 0 || (n > 0 && bytes == nullptr)) return false;
  int32_t withMargin = 0;
  const int64_t offset = OffsetInside(bytes, data_, capacity_);
  // The margin is reserved but not counted: appending 10 bytes makes room for 18, and the length
  // grows by 10.
  if (!CheckedAdd(n, kAppendMargin, withMargin) || !EnsureFree(withMargin)) return false;
  if (offset >= 0) {
    std::memmove(data_ + length_, data_ + offset, static_cast<size_t>(n));
  } else if (n > 0) {
    std::memcpy(data_ + length_, bytes, static_cast<size_t>(n));
  }
  length_ += n;
  return true;
}

bool ByteBuffer::Prepend(const void* bytes, int32_t n) {
  if (n < 0 || (n > 0 && bytes == nullptr)) return false;
  const int64_t offset = OffsetInside(bytes, data_, capacity_);
  if (!EnsureFree(n)) return false;
  if (n == 0) return true;
  std::memmove(data_ + n, data_, static_cast<size_t>(length_));
  // A source from our own contents has moved up with them.
  std::memmove(data_, offset >= 0 ? data_ + offset + n : bytes, static_cast<size_t>(n));
  length_ += n;
  return true;
}

bool ByteBuffer::Erase(int32_t from, int32_t to) {
  if (from < 0) from = 0;
  if (to < from || from > length_) return false;
  if (to > length_) to = length_;
  // Erase(3, 20) on 10 bytes clips to to 10 and only shortens; Erase(2, 5) moves the 5 bytes from
  // offset 5 down to 2, leaving 7.
  if (to > from && to < length_) std::memmove(data_ + from, data_ + to, static_cast<size_t>(length_ - to));
  length_ -= to - from;
  return true;
}

}  // namespace velo
