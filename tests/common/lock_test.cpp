#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "common/debug_log.h"
#include "common/lock.h"

namespace velo {
namespace {

// Whether another thread could take the lock now (it lets go at once).
template <class Lock>
bool FreeForOthers(Lock& lock) {
  bool got = false;
  std::thread([&] {
    if (lock.TryEnter()) {
      got = true;
      lock.Leave();
    }
  }).join();
  return got;
}

template <class Lock>
class AutoLockTest : public testing::Test {};
using BothLocks = testing::Types<CLFXCriticalSection, RecursiveLock>;
TYPED_TEST_SUITE(AutoLockTest, BothLocks);

TYPED_TEST(AutoLockTest, HeldForTheScopeAndReleasedOnEveryExit) {
  TypeParam lock;
  {
    CLFXAutoLock hold(lock);
    EXPECT_FALSE(FreeForOthers(lock));
  }
  EXPECT_TRUE(FreeForOthers(lock));

  try {
    CLFXAutoLock hold(lock);
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(FreeForOthers(lock)) << "the lock was left held after the exception";

  // Taken over after a successful TryEnter, released with the scope.
  ASSERT_TRUE(lock.TryEnter());
  {
    CLFXAutoLock hold(lock, kAdoptLock);
    EXPECT_FALSE(FreeForOthers(lock));
  }
  EXPECT_TRUE(FreeForOthers(lock));
}

TEST(CLFXCriticalSectionTest, EnterAnswersZeroAndExcludes) {
  CLFXCriticalSection section;
  EXPECT_EQ(section.Enter(), 0);
  EXPECT_FALSE(FreeForOthers(section));
  section.Leave();
  EXPECT_TRUE(FreeForOthers(section));
}

// Runs `inside` under the lock, as a callback runs under its caller's lock.
void UnderLock(RecursiveLock& lock, const std::function<void()>& inside) {
  CLFXAutoLock hold(lock);
  inside();
}

TEST(RecursiveLockTest, TheOwnerEntersAgainAndOthersWaitForTheLastLeave) {
  RecursiveLock lock;
  UnderLock(lock, [&] {
    UnderLock(lock, [&] { EXPECT_FALSE(FreeForOthers(lock)); });  // no deadlock on itself
    EXPECT_FALSE(FreeForOthers(lock)) << "the inner release freed the outer hold";
  });
  EXPECT_TRUE(FreeForOthers(lock));
}

TEST(DebugLogTest, FormatsAndCutsLongLinesOnCharacterBoundaries) {
  testing::internal::CaptureStderr();
  DebugLog("###############################%s##################\n", "begin");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "###############################begin##################\n");

  // 254 ASCII bytes then a 2-byte character: the cut at 255 would split it.
  const std::string longText = std::string(254, 'a') + "\xC3\xA9" + std::string(500, 'b');
  testing::internal::CaptureStderr();
  DebugLog("%s", longText.c_str());
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, std::string(254, 'a') + "\n");
  EXPECT_LE(out.size(), kDebugLogMaxChars + 1);
}

// A collapsed kind of line on a simulated clock: the first, nothing for the
// repeats within the interval, then the next with their count.
TEST(DebugLogTest, CollapsedLinesCarryTheCountOfThoseNotWritten) {
  CollapsedDebugLog log(5000);
  testing::internal::CaptureStderr();
  for (uint32_t t = 0; t <= 5000; t += 100) log.At(t, "camera %s: refused (%d)", "10.0.0.9", static_cast<int>(t));
  log.At(5001, "camera %s: refused (%d)", "10.0.0.9", 5001);
  log.At(5002, "camera %s: refused (%d)", "10.0.0.9", 5002);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "camera 10.0.0.9: refused (0)\n"
            "camera 10.0.0.9: refused (5001) (50 more since the last such line)\n");

  // The count goes before the line end of a format that has one, and a
  // line at the cut keeps its count behind the cut text.
  testing::internal::CaptureStderr();
  log.At(10002, "begin\r\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "begin (1 more since the last such line)\r\n");
  log.At(10003, "begin\r\n");
  const std::string longText(400, 'x');
  testing::internal::CaptureStderr();
  log.At(20000, "%s", longText.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(kDebugLogMaxChars, 'x') + " (1 more since the last such line)\n");
}

}  // namespace
}  // namespace velo
