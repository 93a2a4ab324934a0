/*
 * Reads picture files back as RGB for the live-view tests and checks them. Decode runs ffprobe for
 * the size and ffmpeg for rgb24 pixels, and leaves its scratch files in the given folder. It
 * returns a 0 × 0 picture whenever the size and pixel count disagree. ExpectColourBars and
 * ExpectUniform sample that buffer through Picture::At and compare colours with Near.
 * ExpectHostArea picks one of the two checks for a 640x480 host screenshot.
 */
#include "tests/view/picture_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace velo::test {

Picture Decode(const std::filesystem::path& file, const std::filesystem::path& dir) {
  Picture picture;
  const auto raw = dir / (file.filename().string() + ".rgb");
  const auto size = dir / (file.filename().string() + ".size");
  // ffmpeg runs only if ffprobe succeeded, and a non-zero status from either command gives an
  // empty picture.
  const std::string command = "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x '" +
                              file.string() + "' > '" + size.string() + "' && ffmpeg -v error -y -i '" + file.string() +
                              "' -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'";
  if (std::system(command.c_str()) != 0) return picture;
  std::ifstream sizeFile(size);
  // Swallows the "x" between the two numbers that ffprobe wrote, as in "640x480".
  char x = 0;
  sizeFile >> picture.width >> x >> picture.height;
  std::ifstream in(raw, std::ios::binary);
  picture.rgb.assign(std::istreambuf_iterator<char>(in), {});
  // A 640x480 picture needs 921600 bytes; a short or unreadable raw file resets the result to 0 ×
  // 0, so callers never index past the buffer.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    picture = {};
  }
  return picture;
}

// Each of the three channels on its own must differ by no more than `tolerance`.
bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The bars of the top two thirds, left to right: grey, yellow, cyan, green,
// magenta, red, blue, each channel at `level` or 0.
void ExpectColourBars(const Picture& p, int left, int top, int width, int height, const std::string& what,
                      int tolerance, int level) {
  const int l = level;
  const Rgb bars[] = {{l, l, l}, {l, l, 0}, {0, l, l}, {0, l, 0}, {l, 0, l}, {l, 0, 0}, {0, 0, l}};
  ASSERT_LE(left + width, p.width) << what;
  ASSERT_LE(top + height, p.height) << what;
  for (int i = 0; i < 7; ++i) {
    // This samples the middle of bar i of seven equal bars: with left 2 and width 636, bar 0 is at
    // x 2 + 636 / 14 = 47 and bar 6 at 2 + 13 * 636 / 14 = 592.
    const int x = left + (2 * i + 1) * width / 14;
    const int y = top + height / 3;
    const Rgb got = p.At(x, y);
    EXPECT_TRUE(Near(got, bars[i], tolerance))
        << what << " bar " << i << " at " << x << "," << y << ": " << got.r << " " << got.g << " " << got.b;
  }
}

void ExpectUniform(const Picture& p, int left, int top, int width, int height, Rgb colour, const std::string& what,
                   int step, int tolerance) {
  ASSERT_LE(left + width, p.width) << what;
  ASSERT_LE(top + height, p.height) << what;
  int reported = 0;
  for (int y = top; y < top + height; y += step) {
    for (int x = left; x < left + width; x += step) {
      const Rgb got = p.At(x, y);
      if (Near(got, colour, tolerance)) continue;
      ADD_FAILURE() << what << " at " << x << "," << y << ": " << got.r << " " << got.g << " " << got.b;
      // Stops after five failures so that one wrong picture does not flood the log.
      if (++reported == 5) return;
    }
  }
}

void ExpectHostArea(const Picture& p, bool shows, int barLevel) {
  constexpr int kBorder = 2;
  ASSERT_EQ(p.width, 640);
  ASSERT_EQ(p.height, 480);
  if (shows) {
    ExpectColourBars(p, kBorder, kBorder, 640 - 2 * kBorder, 480 - 2 * kBorder, "screenshot", 40, barLevel);
  } else {
    // With the default tolerance of 0, every sampled pixel must be exactly grey 40.
    ExpectUniform(p, kBorder, kBorder, 640 - 2 * kBorder, 480 - 2 * kBorder, Rgb{40, 40, 40}, "empty picture area");
  }
}

}  // namespace velo::test
