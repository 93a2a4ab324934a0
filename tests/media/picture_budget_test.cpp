// The process's picture-memory budget and the streams' shares of it: what is
// admitted, refused and given back, on budgets small enough to fill, and
// under threads that resize their shares at once.

#include "media/picture_budget.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace velo::media {
namespace {

using Verdict = PictureAdmission::Verdict;

constexpr uint64_t Share(int64_t width, int64_t height, int32_t pictures) {
  return static_cast<uint64_t>(width * height * 3 * pictures);
}

// Two H.264 streams on a budget that holds three VGA streams, or one of 720p,
// but not a VGA and a 720p one: each step's verdict and the bytes in use
// after it.
TEST(PictureBudget, SharesAreTakenResizedRefusedAndGivenBack) {
  // Room for three VGA streams (or one of 720p) and a QVGA JPEG stream.
  PictureBudget budget(3 * Share(640, 480, kTwoSlotDecoderPictures) + Share(320, 240, kJpegDecoderPictures));
  PictureAdmission a(budget, kTwoSlotDecoderPictures, "A");
  PictureAdmission b(budget, kTwoSlotDecoderPictures, "B");
  const uint64_t vga = Share(640, 480, kTwoSlotDecoderPictures);
  const uint64_t qvga = Share(320, 240, kTwoSlotDecoderPictures);
  struct Step {
    const char* name;
    PictureAdmission& who;
    int64_t width;
    int64_t height;
    Verdict verdict;
    uint64_t inUse;
  };
  const Step steps[] = {
      {"A at VGA", a, 640, 480, Verdict::kAdmitted, vga},
      {"A again at VGA: nothing changes", a, 640, 480, Verdict::kAdmitted, vga},
      {"B at VGA", b, 640, 480, Verdict::kAdmitted, 2 * vga},
      {"B at 720p does not fit: its VGA share stays", b, 1280, 720, Verdict::kOverBudget, 2 * vga},
      {"A shrinks to QVGA", a, 320, 240, Verdict::kAdmitted, qvga + vga},
      {"A past the side bound", a, 8193, 16, Verdict::kTooLarge, qvga + vga},
      {"a side of 16384 is too large even beside an unknown one", a, 16384, 0, Verdict::kTooLarge, qvga + vga},
      {"an unknown side weighs nothing", a, 0, 480, Verdict::kUnknown, qvga + vga},
      {"A grows back to VGA", a, 640, 480, Verdict::kAdmitted, 2 * vga},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.who.Admit(s.width, s.height), s.verdict);
    EXPECT_EQ(budget.InUse(), s.inUse);
  }
  EXPECT_TRUE(a.Refused());
  EXPECT_TRUE(b.Refused());
  EXPECT_EQ(a.Share(), vga);

  // A's stream ends: its share goes back and its refusal is forgotten; B's
  // bigger size now fits.
  a.Release();
  EXPECT_FALSE(a.Refused());
  EXPECT_EQ(a.Share(), 0u);
  EXPECT_EQ(budget.InUse(), vga);
  EXPECT_EQ(b.Admit(1280, 720), Verdict::kAdmitted);
  EXPECT_EQ(budget.InUse(), Share(1280, 720, kTwoSlotDecoderPictures));
  {
    PictureAdmission c(budget, kJpegDecoderPictures, "C");
    EXPECT_EQ(c.Admit(320, 240), Verdict::kAdmitted);
    EXPECT_EQ(budget.InUse(), Share(1280, 720, kTwoSlotDecoderPictures) + Share(320, 240, kJpegDecoderPictures));
  }
  // A share ends with its stream's decoder too.
  EXPECT_EQ(budget.InUse(), Share(1280, 720, kTwoSlotDecoderPictures));
}

// The process's own budget against the streams the limit was chosen for.
TEST(PictureBudget, TheProcessBudgetHoldsAWallButNotThreeCamerasOf8192) {
  struct Wall {
    const char* name;
    int cameras;
    int64_t width;
    int64_t height;
    int admitted;
  };
  const Wall walls[] = {
      {"64 cameras of 1080p", 64, 1920, 1080, 64},
      {"20 cameras of 4K", 20, 3840, 2160, 20},
      {"4 cameras of 8192x8192", 4, 8192, 8192, 2},
  };
  for (const Wall& w : walls) {
    SCOPED_TRACE(w.name);
    PictureBudget budget(limits::kPictureMemoryBudgetBytes);
    std::vector<std::unique_ptr<PictureAdmission>> streams;
    int admitted = 0;
    for (int i = 0; i < w.cameras; ++i) {
      streams.push_back(std::make_unique<PictureAdmission>(budget, kTwoSlotDecoderPictures, "wall"));
      admitted += streams.back()->Admit(w.width, w.height) == Verdict::kAdmitted ? 1 : 0;
    }
    EXPECT_EQ(admitted, w.admitted);
    EXPECT_LE(budget.InUse(), budget.Capacity());
    streams.clear();
    EXPECT_EQ(budget.InUse(), 0u);
  }
}

// Streams on several threads change their sizes at once: the bytes in use
// never pass the capacity, and once every stream has ended nothing is left.
TEST(PictureBudget, ConcurrentSharesNeverPassTheCapacity) {
  const uint64_t capacity = 5 * Share(640, 480, 1);
  PictureBudget budget(capacity);
  std::atomic<bool> overrun{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      PictureAdmission stream(budget, 1, "thread");
      const int64_t sizes[][2] = {{640, 480}, {1280, 720}, {320, 240}, {800, 600}};
      for (int i = 0; i < 2000; ++i) {
        const auto& size = sizes[(i + t) % 4];
        stream.Admit(size[0], size[1]);
        if (budget.InUse() > capacity) overrun = true;
        if (i % 7 == 0) stream.Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_FALSE(overrun.load());
  EXPECT_EQ(budget.InUse(), 0u);
}

}  // namespace
}  // namespace velo::media
