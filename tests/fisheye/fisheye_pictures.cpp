/*
 * Builds the 24-bit BGR pictures the fisheye tests hand to and read from the dewarping library,
 * with a matching bitmap header, a PSNR score and a drawn four-colour fisheye picture. At flips
 * rows, so callers count y from the top while the bytes stay bottom-up.
 */
#include "tests/fisheye/fisheye_pictures.h"

#include <cmath>

namespace velo::test {

// Rows round up to 4 bytes: width 5 needs 15 bytes, and (15 + 3) & ~3 gives a stride of 16.
BgrPicture::BgrPicture(int width, int height)
    : width_(width), height_(height), stride_((static_cast<size_t>(width) * 3 + 3) & ~size_t{3}),
      bits_(stride_ * height) {}

FisheyeBitmapInfoHeader BgrPicture::header() const {
  FisheyeBitmapInfoHeader h{};
  h.biSize = 40;
  h.biWidth = width_;
  h.biHeight = height_;
  h.biPlanes = 1;
  h.biBitCount = 24;
  // The positive height marks the rows as bottom-up, as At lays them out.
  h.biSizeImage = static_cast<uint32_t>(bits_.size());
  return h;
}

void BgrPicture::Fill(uint8_t blue, uint8_t green, uint8_t red) {
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      uint8_t* p = At(x, y);
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
}

double Psnr(const BgrPicture& a, const BgrPicture& b) {
  // Different sizes or an empty picture score 0, so a comparison fails instead of reading out of
  // range.
  if (a.width() != b.width() || a.height() != b.height() || a.empty()) return 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uint8_t* p = a.At(0, y);
    const uint8_t* q = b.At(0, y);
    // Only width * 3 bytes per row count, so row padding never affects the score.
    for (int i = 0; i < a.width() * 3; ++i) {
      const double d = static_cast<double>(p[i]) - q[i];
      sum += d * d;
    }
  }
  const double mse = sum / (static_cast<double>(a.width()) * a.height() * 3);
  // Equal pictures would take the log of a division by zero, so they get 99. An MSE of 1 gives
  // about 48.1 dB.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

BgrPicture Quarters(int size) {
  BgrPicture picture(size, size);
  const double c = size / 2.0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      uint8_t* p = picture.At(x, y);
      const double dx = x + 0.5 - c;
      const double dy = y + 0.5 - c;
      p[0] = p[1] = p[2] = 0;
      // Pixel centres beyond radius size/2 stay black.
      if (dx * dx + dy * dy > c * c) continue;
      if (std::abs(dy) >= std::abs(dx)) {
        (dy > 0 ? p[2] : p[0]) = 255;  // bottom red, top blue
      } else if (dx < 0) {
        p[1] = 255;  // left green
      } else {
        p[0] = p[1] = p[2] = 255;  // right white
      }
    }
  }
  return picture;
}

}  // namespace velo::test
