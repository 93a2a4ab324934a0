#pragma once
// The growable byte buffer in which network and media code accumulates bytes.
//
// Lengths are signed 32-bit, as everywhere the buffer is used; every operation
// checks its arithmetic, so a length taken from the network can make an
// operation fail but never overflow, allocate a wrapped size or copy out of
// bounds. A failing operation returns false and leaves the buffer as it was.
// Growth is geometric (the larger of the need and twice the capacity); nothing
// but Free shrinks the block.
//
// No lock of its own: a buffer belongs to one thread or to its owner's lock.

#include <cstdint>
#include <span>

namespace velo {

class ByteBuffer {
 public:
  // The largest capacity a buffer can have.
  static constexpr int32_t kMaxCapacity = INT32_MAX;
  // Append keeps this many spare bytes behind the data, so that readers that
  // look a few bytes ahead of a parse position stay inside the block.
  static constexpr int32_t kAppendMargin = 8;

  ByteBuffer() = default;
  ~ByteBuffer() { Free(); }
  ByteBuffer(const ByteBuffer& other);
  ByteBuffer& operator=(const ByteBuffer& other);  // Assign of the other's bytes
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer& operator+=(const ByteBuffer& other);  // Append of the other's bytes

  int32_t Length() const { return length_; }
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  int32_t Capacity() const { return capacity_; }
  std::span<const uint8_t> View() const { return {data_, static_cast<size_t>(length_)}; }
  bool Empty() const { return length_ == 0; }

  void Clear() { length_ = 0; }
  void Free();
  // Back to the fresh state (the block, if any, is released).
  void Init() { Free(); }

  // Replaces the block by one of exactly newCapacity bytes. With keep, the
  // valid bytes that fit are kept (length is cut to the new capacity);
  // without it the contents are dropped.
  bool Reallocate(int32_t newCapacity, bool keep);
  // Makes the capacity at least `needed`.
  bool Reserve(int32_t needed, bool keep);
  // Makes room for n more bytes behind the data.
  bool EnsureFree(int32_t n);

  bool Assign(const void* bytes, int32_t n);
  bool Append(const void* bytes, int32_t n);
  bool Prepend(const void* bytes, int32_t n);
  // Removes bytes [from, to); from below 0 counts as 0, to is clipped to the
  // length; false when to < from or from > length.
  bool Erase(int32_t from, int32_t to);

  // Fills up to n bytes behind the data with `fill(destination, n)`, which
  // returns how many it wrote (0 or less: none). Returns that count when
  // positive, else 0. Used by the socket receive helpers.
  template <typename Fill>
  int32_t AppendFrom(int32_t n, Fill&& fill) {
    if (n <= 0 || !EnsureFree(n)) return 0;
    const auto got = fill(data_ + length_, n);
    if (got <= 0) return 0;
    const int32_t count = got > n ? n : static_cast<int32_t>(got);
    length_ += count;
    return count;
  }

 private:
  int32_t length_ = 0;
  uint8_t* data_ = nullptr;
  int32_t capacity_ = 0;
};

}  // namespace velo
