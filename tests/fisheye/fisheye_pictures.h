#pragma once
// Pictures for the fisheye tests: 24-bit BGR, bottom-up, rows padded to 4
// bytes (what the dewarping library takes and gives), made by hand and
// compared by PSNR (ffmpeg_pictures.h has those made by ffmpeg).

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

// Peak signal-to-noise ratio over all three channels, in dB (99 when equal).
double Psnr(const BgrPicture& a, const BgrPicture& b);

}  // namespace velo::test
