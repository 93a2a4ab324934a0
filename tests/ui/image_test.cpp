#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/surface.h"
#include "tests/support/process.h"

namespace velo::platform {
namespace {

using ui::Rgb;
using ui::Surface;

// Decodes a picture file with ffmpeg into packed top-down BGR24.
std::vector<uint8_t> DecodeWithFfmpeg(const std::filesystem::path& file, const std::filesystem::path& raw) {
  const std::string command = "timeout 30 ffmpeg -v error -y -i '" + file.string() +
                              "' -f rawvideo -pix_fmt bgr24 '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture whose every pixel differs from its neighbours, with an odd width
// so that rows carry padding.
Surface TestPattern(int w, int h) {
  Surface s(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      s.SetPixel(x, y, Rgb(static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 11), static_cast<uint8_t>(x ^ y)));
    }
  }
  return s;
}

void ExpectSamePixels(const std::vector<uint8_t>& packed, const Surface& s) {
  ASSERT_EQ(packed.size(), static_cast<size_t>(s.Width()) * s.Height() * 3);
  for (int y = 0; y < s.Height(); ++y) {
    for (int x = 0; x < s.Width(); ++x) {
      const uint8_t* p = packed.data() + (static_cast<size_t>(y) * s.Width() + x) * 3;
      ASSERT_EQ(Rgb(p[2], p[1], p[0]), s.Pixel(x, y)) << "at " << x << "," << y;
    }
  }
}

class SaveImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  }
  test::TempDir dir{"velo-image"};
};

TEST_F(SaveImageTest, SurfaceRoundTripsThroughPngAndBmp) {
  const Surface pattern = TestPattern(37, 23);
  for (const char* name : {"shot.png", "shot.bmp", "UPPER.PNG"}) {
    SCOPED_TRACE(name);
    const auto file = dir.path() / name;
    ASSERT_TRUE(SaveImage(file, pattern));
    ExpectSamePixels(DecodeWithFfmpeg(file, dir.path() / "out.raw"), pattern);
  }
}

TEST_F(SaveImageTest, BottomUpPictureIsWrittenUpright) {
  const Surface pattern = TestPattern(13, 9);
  // The same picture as a DIB: rows padded to 4 bytes, last row first.
  const int stride = Surface::StrideFor(13);
  std::vector<uint8_t> dib(static_cast<size_t>(stride) * 9, 0);
  for (int y = 0; y < 9; ++y) {
    std::copy_n(pattern.Data() + static_cast<ptrdiff_t>(y) * pattern.Stride(), 13 * 3,
                dib.data() + static_cast<ptrdiff_t>(8 - y) * stride);
  }
  for (const char* name : {"dib.png", "dib.bmp"}) {
    SCOPED_TRACE(name);
    const auto file = dir.path() / name;
    ASSERT_TRUE(SaveImage(file, dib.data(), 13, 9));
    ExpectSamePixels(DecodeWithFfmpeg(file, dir.path() / "out.raw"), pattern);
  }
  // The BMP is the DIB itself behind a 54-byte header.
  std::ifstream in(dir.path() / "dib.bmp", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(bytes.size(), 54 + dib.size());
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), bytes.begin() + 54));
}

TEST_F(SaveImageTest, FailuresLeaveNoFile) {
  const Surface pattern = TestPattern(8, 8);
  EXPECT_FALSE(SaveImage(dir.path() / "shot.tiff", pattern));
  EXPECT_FALSE(SaveImage(dir.path() / "noextension", pattern));
  EXPECT_FALSE(SaveImage(dir.path() / "missing" / "shot.png", pattern));
  EXPECT_FALSE(SaveImage(dir.path() / "empty.png", Surface()));
  EXPECT_FALSE(SaveImage(dir.path() / "null.bmp", nullptr, 8, 8));
  EXPECT_FALSE(SaveImage(dir.path() / "negative.bmp", pattern.Data(), 8, -8));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A disk that fills mid-write (a file-size limit with SIGXFSZ ignored, in
  // a child, makes writes fail as on a full disk): nothing is left, neither
  // under the name nor half-written beside it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(SaveImage(dir.path() / "full.bmp", TestPattern(300, 300)) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed write is reported";
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace velo::platform
