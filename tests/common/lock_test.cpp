#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/debug_log.h"
#include "common/lock.h"

namespace velo {
namespace {

// Counts what a scoped lock does to its object.
class CountingLock : public platform::SyncObject {
 public:
  bool Lock(uint32_t timeoutMs) override {
    lastTimeout = timeoutMs;
    ++locks;
    return true;
  }
  bool Unlock() override {
    ++unlocks;
    return true;
  }
  int locks = 0;
  int unlocks = 0;
  uint32_t lastTimeout = 0;
};

TEST(ScopedLockTest, LocksForTheScopeWithoutTimeOut) {
  CountingLock lock;
  {
    ScopedLock scoped(&lock);
    EXPECT_EQ(lock.locks, 1);
    EXPECT_EQ(lock.unlocks, 0);
    EXPECT_EQ(lock.lastTimeout, platform::kInfinite);
  }
  EXPECT_EQ(lock.unlocks, 1);
  { ScopedLock nothing(nullptr); }  // neither locks nor unlocks, nor crashes
}

TEST(ScopedLockTest, ExcludesOtherThreadsAndReleasesOnException) {
  platform::Mutex mutex;
  try {
    ScopedLock scoped(&mutex);
    throw 1;
  } catch (int) {
  }
  std::atomic<bool> gotIt{false};
  std::thread([&] {
    gotIt = mutex.Lock(0);
    if (gotIt) mutex.Unlock();
  }).join();
  EXPECT_TRUE(gotIt) << "the lock was left held after the exception";

  ScopedLock held(&mutex);
  std::thread([&] { gotIt = mutex.Lock(30); }).join();
  EXPECT_FALSE(gotIt);
}

TEST(CLFXCriticalSectionTest, RecursiveAndExclusive) {
  CLFXCriticalSection section;
  EXPECT_EQ(section.Enter(), 0);
  EXPECT_TRUE(section.TryEnter());  // the owner may enter again
  bool other = true;
  std::thread([&] { other = section.TryEnter(); }).join();
  EXPECT_FALSE(other);
  section.Leave();
  section.Leave();
  std::thread([&] {
    other = section.TryEnter();
    if (other) section.Leave();
  }).join();
  EXPECT_TRUE(other);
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
