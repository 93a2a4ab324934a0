// The newest-picture store every stream client fills and the window reads.

#include <gtest/gtest.h>

#include <string>

#include "common/newest_picture.h"

namespace velo {
namespace {

std::string Text(const ByteBuffer& buffer) {
  return {reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Length())};
}

ByteBuffer Bytes(const std::string& text) {
  ByteBuffer buffer;
  buffer.Assign(text.data(), static_cast<int32_t>(text.size()));
  return buffer;
}

TEST(NewestPictureTest, EachWayOfStoringCountsAndWakesTheWindow) {
  platform::Event display{platform::Event::Mode::kManualReset};
  NewestPicture newest(&display);
  ByteBuffer out;
  EXPECT_EQ(newest.Count(), 0);
  EXPECT_EQ(newest.Copy(out), 0) << "nothing before the first picture";

  const std::string a = "\xFF\xD8 first \xFF\xD9";
  ASSERT_TRUE(newest.Store({reinterpret_cast<const uint8_t*>(a.data()), a.size()}));
  EXPECT_EQ(newest.Count(), 1);
  EXPECT_TRUE(display.Wait(0));
  EXPECT_EQ(newest.Copy(out), static_cast<int32_t>(a.size()));
  EXPECT_EQ(Text(out), a);

  // A picture longer than any buffer can hold is refused before a byte of it
  // is read: the previous one stays, nothing is counted.
  display.Reset();
  EXPECT_FALSE(newest.Store({reinterpret_cast<const uint8_t*>(a.data()), size_t{1} << 31}));
  EXPECT_EQ(newest.Count(), 1);
  EXPECT_FALSE(display.Wait(0));
  newest.Copy(out);
  EXPECT_EQ(Text(out), a);

  // A swap hands the previous picture back for reuse.
  display.Reset();
  ByteBuffer next = Bytes("second");
  newest.StoreBySwap(next);
  EXPECT_EQ(Text(next), a);
  EXPECT_EQ(newest.Count(), 2);
  EXPECT_TRUE(display.Wait(0));
  newest.Copy(out);
  EXPECT_EQ(Text(out), "second");

  // A decoded picture stays in its decoder: counted, the bytes unchanged.
  display.Reset();
  newest.MarkDecoded();
  EXPECT_EQ(newest.Count(), 3);
  EXPECT_TRUE(display.Wait(0));
  newest.Copy(out);
  EXPECT_EQ(Text(out), "second");

  NewestPicture withoutEvent(nullptr);
  withoutEvent.MarkDecoded();
  EXPECT_EQ(withoutEvent.Count(), 1);
}

}  // namespace
}  // namespace velo
