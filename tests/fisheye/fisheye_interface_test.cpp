// The dewarping library straight through its own interface, as a program
// linked against it gets it (the system loads it by name when the program
// starts): the handle protocol and the lock it exports.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "fisheye/fisheye_api.h"

namespace {

// Handles are plain ints, and a freed one must stay dead even after its slot is handed out again
// under a new value.
TEST(FisheyeHandleTest, HandlesAreDistinctDieWhenFreedAndAreNotReused) {
  const int a = Fisheye_NewObj();
  const int b = Fisheye_NewObj();
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  Fisheye_set_rotate_bia(a, -180);
  Fisheye_set_rotate_bia(b, 45);
  EXPECT_EQ(Fisheye_get_rotate_bia(a), -180.0f);
  EXPECT_EQ(Fisheye_get_rotate_bia(b), 45.0f);
  Fisheye_Free(a);
  // A dead handle reads as 0.
  EXPECT_EQ(Fisheye_get_rotate_bia(a), 0.0f) << "a freed handle is dead";
  const int c = Fisheye_NewObj();
  ASSERT_GE(c, 0);
  EXPECT_NE(c, a) << "the slot comes back under a new handle";
  // Writing through the stale handle must leave the new object c at its default of 0.
  Fisheye_set_rotate_bia(a, 10);  // the stale handle must not reach the new object
  EXPECT_EQ(Fisheye_get_rotate_bia(c), 0.0f);
  Fisheye_Free(a);  // twice, harmless
  // Each of these is refused: negative values, a huge value, b + 1 (never issued) and b with one
  // bit flipped. For each, the getter gives 0, set_img_size gives 0 and set_view_size gives -1.
  for (int bad : {-1, -180, 0x7FFFFFFF, b + 1, b ^ 0x100}) {
    Fisheye_set_rotate_bia(bad, 5);
    EXPECT_EQ(Fisheye_get_rotate_bia(bad), 0.0f) << bad;
    EXPECT_EQ(Fisheye_set_img_size(bad, 10, 10), 0) << bad;
    EXPECT_EQ(Fisheye_set_view_size(bad, 10, 10), -1) << bad;
    Fisheye_Free(bad);
  }
  EXPECT_EQ(Fisheye_get_rotate_bia(b), 45.0f) << "bad handles touched nothing";
  Fisheye_Free(b);
  Fisheye_Free(c);
}

// The table holds at least 16 and fewer than 1000 objects. Once it is full, NewObj returns -1, and
// freeing handles makes room again.
TEST(FisheyeHandleTest, TheTableIsBoundedAndRefusesMore) {
  std::vector<int> handles;
  for (int i = 0; i < 1000; ++i) {
    const int h = Fisheye_NewObj();
    if (h < 0) break;
    handles.push_back(h);
  }
  EXPECT_GE(handles.size(), 16u);
  EXPECT_LT(handles.size(), 1000u);
  EXPECT_EQ(Fisheye_NewObj(), -1);
  for (int h : handles) Fisheye_Free(h);
  const int again = Fisheye_NewObj();
  EXPECT_GE(again, 0);
  Fisheye_Free(again);
}

TEST(FisheyeHandleTest, SizeSettersSayWhetherSomethingChanged) {
  const int h = Fisheye_NewObj();
  ASSERT_GE(h, 0);
  // set_img_size returns non-zero only when the size changes. set_view_size returns 1 on a change,
  // 0 on the same size and -1 on a size out of range.
  EXPECT_NE(Fisheye_set_img_size(h, 1920, 1080), 0);
  EXPECT_EQ(Fisheye_set_img_size(h, 1920, 1080), 0);
  EXPECT_NE(Fisheye_set_img_size(h, 1280, 1080), 0);
  EXPECT_EQ(Fisheye_set_view_size(h, 640, 480), 1);
  EXPECT_EQ(Fisheye_set_view_size(h, 640, 480), 0);
  EXPECT_EQ(Fisheye_set_view_size(h, 0, 480), -1);
  EXPECT_EQ(Fisheye_set_view_size(h, 640, 100000), -1);
  Fisheye_Free(h);
}

// FFmpegLock(1) takes the lock, FFmpegLock(0) releases it, and a release while nothing is held
// returns -1.
TEST(FisheyeLockTest, IsOneProcessWideLockThatRefusesAnUnbalancedRelease) {
  EXPECT_EQ(::FFmpegLock(0), -1) << "nothing held";
  ASSERT_EQ(::FFmpegLock(1), 0);
  std::atomic<bool> entered{false};
  std::thread other([&] {
    ::FFmpegLock(1);
    entered = true;
    ::FFmpegLock(0);
  });
  // The 100 ms pause gives the second thread time to block, so this check depends on timing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(entered) << "a second thread waits while the lock is held";
  // Releasing here lets the waiting thread in; after join it must have entered, and the lock is
  // free again.
  EXPECT_EQ(::FFmpegLock(0), 0);
  other.join();
  EXPECT_TRUE(entered);
  EXPECT_EQ(::FFmpegLock(0), -1);
}

}  // namespace
