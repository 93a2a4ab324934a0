#pragma once
// Fisheye test pictures made and written by ffmpeg (a child process, so these
// are for the Linux suites).

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fisheye/fisheye_pictures.h"

namespace velo::test {

// Runs ffmpeg with `args` between "-v error -y" and "-f rawvideo -pix_fmt
// bgr24 OUT", and reads its width x height output; empty when ffmpeg failed
// or wrote another size. Its messages go to dir/<name>.log.
BgrPicture RunFfmpeg(const std::vector<std::string>& args, int width, int height, const std::filesystem::path& dir,
                     const std::string& name);

// The SMPTE bars (640x480) as filmed through `lens` (v360's options of a flat
// input, "ih_fov=..:iv_fov=.."), seen by a rectilinear view `hFov` degrees
// across aimed at their middle, at width x height (the vertical field of view
// follows the shape): what the fisheye PTZ layout shows of a camera making
// its fisheye picture from the bars through that lens.
BgrPicture FlatViewOfBars(const std::string& lens, double hFov, int width, int height,
                          const std::filesystem::path& dir, const std::string& name);

// Writes the picture as a PNG (through ffmpeg), for a failing test to show.
void SavePng(const BgrPicture& picture, const std::filesystem::path& file);

}  // namespace velo::test
