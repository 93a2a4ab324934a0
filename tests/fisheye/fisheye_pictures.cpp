#include "tests/fisheye/fisheye_pictures.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/support/process.h"

namespace velo::test {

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

BgrPicture FlatViewOfBars(const std::string& lens, double hFov, int width, int height,
                          const std::filesystem::path& dir, const std::string& name) {
  const double half = hFov / 2 * M_PI / 180;
  const double vFov = 2 * std::atan(std::tan(half) * height / width) * 180 / M_PI;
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
  ChildProcess ffmpeg(argv, dir / (name + ".log"));
  const std::optional<int> status = ffmpeg.WaitForExit(60000);
  if (!status || *status != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  const std::vector<uint8_t> topDown((std::istreambuf_iterator<char>(in)), {});
  if (topDown.size() != static_cast<size_t>(width) * height * 3) return {};
  BgrPicture picture(width, height);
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
  ChildProcess ffmpeg({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                       std::to_string(picture.width()) + "x" + std::to_string(picture.height()), "-i", raw,
                       file.string()});
  ffmpeg.WaitForExit(30000);
  std::filesystem::remove(raw);
}

double Psnr(const BgrPicture& a, const BgrPicture& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.empty()) return 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const uint8_t* p = a.At(0, y);
    const uint8_t* q = b.At(0, y);
    for (int i = 0; i < a.width() * 3; ++i) {
      const double d = static_cast<double>(p[i]) - q[i];
      sum += d * d;
    }
  }
  const double mse = sum / (static_cast<double>(a.width()) * a.height() * 3);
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
