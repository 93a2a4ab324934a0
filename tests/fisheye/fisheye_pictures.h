#pragma once
// Pictures for the fisheye tests: 24-bit BGR, bottom-up, rows padded to 4
// bytes (what the dewarping library takes and gives), made by ffmpeg or by
// hand, and compared by PSNR.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fisheye/fisheye_api.h"

namespace velo::test {

class BgrPicture {
 public:
  BgrPicture() = default;
  BgrPicture(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  size_t stride() const { return stride_; }
  bool empty() const { return width_ == 0; }
  uint8_t* data() { return bits_.data(); }
  const uint8_t* data() const { return bits_.data(); }
  std::vector<uint8_t>& bits() { return bits_; }
  size_t size() const { return bits_.size(); }
  FisheyeBitmapInfoHeader header() const;

  // The pixel at (x, y) counted from the top-left: blue, green, red.
  uint8_t* At(int x, int y) { return bits_.data() + static_cast<size_t>(height_ - 1 - y) * stride_ + x * 3; }
  const uint8_t* At(int x, int y) const {
    return bits_.data() + static_cast<size_t>(height_ - 1 - y) * stride_ + x * 3;
  }
  void Fill(uint8_t blue, uint8_t green, uint8_t red);

 private:
  int width_ = 0;
  int height_ = 0;
  size_t stride_ = 0;
  std::vector<uint8_t> bits_;
};

// A fisheye picture whose four quarters (as seen from the centre) have four
// colours: bottom red, left green, top blue, right white; black outside the
// circle.
BgrPicture Quarters(int size);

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

// Peak signal-to-noise ratio over all three channels, in dB (99 when equal).
double Psnr(const BgrPicture& a, const BgrPicture& b);

}  // namespace velo::test
