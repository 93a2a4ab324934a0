#pragma once
// Reading pictures back for the live-view tests: any picture file ffmpeg can
// read (a screenshot, a snapshot, a recorded frame) decoded into RGB, and the
// checks the tests make on it.

#include <filesystem>
#include <string>
#include <vector>

namespace velo::test {

struct Rgb {
  int r, g, b;
};

// RGB rows, top-down; empty (0 × 0) when the file could not be decoded.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Decodes `file` with ffprobe and ffmpeg; their scratch files go to `dir`.
Picture Decode(const std::filesystem::path& file, const std::filesystem::path& dir);

bool Near(Rgb a, Rgb b, int tolerance);

// The bars' channel level: ffmpeg's smptebars are 75 % bars, GStreamer's
// videotestsrc pattern=smpte 100 % bars.
inline constexpr int kFfmpegBarLevel = 191;
inline constexpr int kGstreamerBarLevel = 255;

// Expects the SMPTE colour bars in the picture rectangle (left, top, width,
// height): each of the seven top bars sampled at its middle a third of the
// way down, within `tolerance` per channel (JPEG re-encoding moves colours a
// little). `what` names the picture in failure messages.
void ExpectColourBars(const Picture& p, int left, int top, int width, int height, const std::string& what,
                      int tolerance = 40, int level = kFfmpegBarLevel);

// Expects every pixel of the rectangle (sampled on a grid of `step`) within
// `tolerance` of one colour; reports the first few that are not.
void ExpectUniform(const Picture& p, int left, int top, int width, int height, Rgb colour, const std::string& what,
                   int step = 8, int tolerance = 0);

// The picture area of a 640x480 velo-host window, inside its 2-pixel border:
// the colour bars at `barLevel` when `shows`, else the empty area's grey.
void ExpectHostArea(const Picture& p, bool shows, int barLevel = kFfmpegBarLevel);

}  // namespace velo::test
