/*
 * Makes fisheye test pictures by running ffmpeg as a child process and reading its raw bgr24
 * output back into a BgrPicture, and writes pictures out as PNGs the same way. FlatViewOfBars
 * builds a v360 filter over the SMPTE bars and hands it to RunFfmpeg. RunFfmpeg adds the fixed
 * output format, runs the program and copies the file in row by row. SavePng goes the other way,
 * through a temporary .bgr file beside the target.
 */
#include "tests/fisheye/ffmpeg_pictures.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

#include "tests/support/process.h"

namespace velo::test {

BgrPicture FlatViewOfBars(const std::string& lens, double hFov, int width, int height,
                          const std::filesystem::path& dir, const std::string& name) {
  const double half = hFov / 2 * std::numbers::pi / 180;
  // The vertical field of view keeps pixels square, since tan(v/2) = tan(h/2) * height / width.
  // For example, hFov 90 at 640x480 gives 2 * atan(0.75), about 73.74 degrees.
  const double vFov = 2 * std::atan(std::tan(half) * height / width) * 180 / std::numbers::pi;
  return RunFfmpeg({"-f", "lavfi", "-i", "smptebars=size=640x480", "-frames:v", "1", "-vf",
                    "v360=input=flat:" + lens + ":output=flat:h_fov=" + std::to_string(hFov) +
                        ":v_fov=" + std::to_string(vFov) + ":w=" + std::to_string(width) +
                        ":h=" + std::to_string(height)},
                   width, height, dir, name);
}

BgrPicture RunFfmpeg(const std::vector<std::string>& args, int width, int height, const std::filesystem::path& dir,
                     const std::string& name) {
  const auto raw = dir / (name + ".bgr");
  std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "bgr24", raw.string()});
  // A failed run gives an empty picture, so the caller has to check for that before using the
  // result.
  if (!RunProgram(argv, 60000, dir / (name + ".log"))) return {};
  std::ifstream in(raw, std::ios::binary);
  const std::vector<uint8_t> topDown((std::istreambuf_iterator<char>(in)), {});
  // A short file or another output size is refused here; 320x240, for example, needs exactly
  // 230400 bytes.
  if (topDown.size() != static_cast<size_t>(width) * height * 3) return {};
  BgrPicture picture(width, height);
  // ffmpeg writes rows top-down with no padding, so each row is copied through At(0, y), whatever
  // row layout the picture keeps.
  for (int y = 0; y < height; ++y) {
    std::memcpy(picture.At(0, y), topDown.data() + static_cast<size_t>(y) * width * 3, static_cast<size_t>(width) * 3);
  }
  return picture;
}

void SavePng(const BgrPicture& picture, const std::filesystem::path& file) {
  const auto raw = file.string() + ".bgr";
  {
    std::ofstream out(raw, std::ios::binary);
    for (int y = 0; y < picture.height(); ++y) {
      out.write(reinterpret_cast<const char*>(picture.At(0, y)), static_cast<std::streamsize>(picture.width()) * 3);
    }
  }
  // The result of RunProgram is not checked, so a failed conversion reports nothing.
  RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
              std::to_string(picture.width()) + "x" + std::to_string(picture.height()), "-i", raw, file.string()},
             30000);
  // The temporary raw file is removed whether or not the conversion worked.
  std::filesystem::remove(raw);
}

}  // namespace velo::test
