#include "common/byte_buffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace velo {
namespace {

std::string Text(const ByteBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Length()));
}

ByteBuffer Filled(const std::string& text) {
  ByteBuffer buffer;
  EXPECT_TRUE(buffer.Assign(text.data(), static_cast<int32_t>(text.size())));
  return buffer;
}

TEST(ByteBufferTest, FreshBufferIsEmptyAndUnallocated) {
  ByteBuffer buffer;
  EXPECT_EQ(buffer.Length(), 0);
  EXPECT_EQ(buffer.Capacity(), 0);
  EXPECT_EQ(buffer.Data(), nullptr);
}

TEST(ByteBufferTest, GrowthKeepsAppendMarginAndDoubles) {
  ByteBuffer buffer;
  ASSERT_TRUE(buffer.Append("x", 1));
  EXPECT_EQ(buffer.Capacity(), 9);  // one byte and the 8-byte margin
  EXPECT_EQ(Text(buffer), "x");

  ByteBuffer full;
  ASSERT_TRUE(full.Reallocate(100, false));
  const std::string hundred(100, 'a');
  ASSERT_TRUE(full.Assign(hundred.data(), 100));
  ASSERT_EQ(full.Capacity(), 100);
  ASSERT_TRUE(full.Append("b", 1));
  EXPECT_GE(full.Capacity(), 200);
  EXPECT_EQ(Text(full), hundred + "b");

  // Many small appends stay amortised: few reallocations, contents intact.
  ByteBuffer many;
  int reallocations = 0;
  const uint8_t* last = nullptr;
  for (int i = 0; i < 10000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(many.Append(&c, 1));
    if (many.Data() != last) ++reallocations;
    last = many.Data();
  }
  EXPECT_EQ(many.Length(), 10000);
  EXPECT_LT(reallocations, 20);
  EXPECT_EQ(many.Data()[9999], 'a' + 9999 % 26);
}

TEST(ByteBufferTest, EraseRanges) {
  struct Case {
    int32_t from, to;
    bool ok;
    const char* after;
  };
  const Case cases[] = {
      {5, 3, false, "0123456789"},    // to before from: nothing changes
      {-2, 4, true, "456789"},        // from below 0 counts as 0
      {2, 1000, true, "01"},          // to clipped to the length
      {11, 12, false, "0123456789"},  // from past the end
      {10, 10, true, "0123456789"},   // empty range at the end
      {3, 5, true, "01256789"},
      {0, 10, true, ""},
  };
  for (const auto& c : cases) {
    ByteBuffer buffer = Filled("0123456789");
    EXPECT_EQ(buffer.Erase(c.from, c.to), c.ok) << c.from << ".." << c.to;
    EXPECT_EQ(Text(buffer), c.after) << c.from << ".." << c.to;
  }
}

TEST(ByteBufferTest, AssignPrependAndCopies) {
  ByteBuffer buffer = Filled("world");
  ASSERT_TRUE(buffer.Prepend("hello ", 6));
  EXPECT_EQ(Text(buffer), "hello world");
  EXPECT_FALSE(buffer.Prepend("x", -1));
  EXPECT_FALSE(buffer.Assign("x", -1));
  EXPECT_EQ(Text(buffer), "hello world");

  ByteBuffer copy;
  copy = buffer;
  copy += buffer;
  EXPECT_EQ(Text(copy), "hello worldhello world");
  copy += copy;  // appending to itself while growing
  EXPECT_EQ(Text(copy), "hello worldhello worldhello worldhello world");

  // Sources inside the buffer's own block survive a reallocation.
  ByteBuffer self = Filled("abc");
  ASSERT_TRUE(self.Append(self.Data() + 1, 2));
  EXPECT_EQ(Text(self), "abcbc");
  ASSERT_TRUE(self.Prepend(self.Data() + 3, 2));
  EXPECT_EQ(Text(self), "bcabcbc");
  ASSERT_TRUE(self.Assign(self.Data() + 2, 3));
  EXPECT_EQ(Text(self), "abc");

  ByteBuffer moved = std::move(self);
  EXPECT_EQ(Text(moved), "abc");
  EXPECT_EQ(self.Data(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty
}

TEST(ByteBufferTest, ReallocateKeepsOnlyWhatFits) {
  ByteBuffer buffer = Filled("0123456789");
  ASSERT_TRUE(buffer.Reallocate(4, true));
  EXPECT_EQ(buffer.Capacity(), 4);
  EXPECT_EQ(Text(buffer), "0123");  // never longer than the block
  ASSERT_TRUE(buffer.Reallocate(16, false));
  EXPECT_EQ(buffer.Length(), 0);  // contents dropped, not left as garbage
  buffer.Clear();
  EXPECT_EQ(buffer.Capacity(), 16);  // Clear keeps the block
  buffer.Free();
  EXPECT_EQ(buffer.Capacity(), 0);
  EXPECT_EQ(buffer.Data(), nullptr);
}

TEST(ByteBufferTest, LengthsThatWouldOverflowAreRefused) {
  ByteBuffer buffer = Filled("abc");
  EXPECT_FALSE(buffer.EnsureFree(INT32_MAX));       // 3 + INT32_MAX
  EXPECT_FALSE(buffer.EnsureFree(-1));
  EXPECT_FALSE(buffer.Append("x", INT32_MAX - 4));  // the margin would pass 2^31
  EXPECT_FALSE(buffer.Append("x", -5));
  EXPECT_FALSE(buffer.Reserve(-1, true));
  EXPECT_FALSE(buffer.Reallocate(-1, true));
  EXPECT_EQ(Text(buffer), "abc");
}

TEST(ByteBufferTest, AppendFromFillsBehindTheData) {
  ByteBuffer buffer = Filled("ab");
  EXPECT_EQ(buffer.AppendFrom(4, [](uint8_t* to, int32_t n) {
    EXPECT_EQ(n, 4);
    to[0] = 'c';
    return 1;
  }),
            1);
  EXPECT_EQ(buffer.AppendFrom(4, [](uint8_t*, int32_t) { return -1; }), 0);  // an error adds nothing
  EXPECT_EQ(buffer.AppendFrom(4, [](uint8_t*, int32_t) { return 99; }), 4);  // never more than asked
  EXPECT_EQ(buffer.Length(), 7);
  EXPECT_EQ(buffer.AppendFrom(-1, [](uint8_t*, int32_t) { return 1; }), 0);
}

}  // namespace
}  // namespace velo
