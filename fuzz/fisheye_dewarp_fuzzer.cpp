// The dewarping object and the circle detection with everything from
// outside: view parameters and picture sizes as a page or a stream might give
// them, and picture bytes. Each must stay inside its buffers and return.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "fisheye/dewarper.h"
#include "view/fisheye_calibration.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int32_t>(v);
  }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int Small(int limit) { return static_cast<int>(Byte() % limit); }
  std::span<const uint8_t> Rest() { return {data_ + at_, size_ - at_}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

FisheyeBitmapInfoHeader Header(int width, int height, uint16_t bits) {
  FisheyeBitmapInfoHeader h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  return h;
}

size_t Bytes(int width, int height) {
  return width <= 0 || height <= 0 ? 0 : ((static_cast<size_t>(width) * 3 + 3) & ~size_t{3}) * height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  velo::fisheye::Dewarper dewarper;
  dewarper.SetProjection(in.Small(4));
  dewarper.SetModel(in.Small(3));
  dewarper.SetOrientation(in.Byte());
  dewarper.SetRotateBias(in.Int() % 100000);
  dewarper.SetFocalLength(static_cast<double>(in.Int()) / 1000.0);

  // Pictures small enough to keep each run fast; their headers may still lie
  // about the bit count or be too small to use.
  const int sourceWidth = 1 + in.Small(96);
  const int sourceHeight = 1 + in.Small(96);
  const int targetWidth = 1 + in.Small(80);
  const int targetHeight = 1 + in.Small(80);
  std::vector<uint8_t> source(Bytes(sourceWidth, sourceHeight), 0x80);
  std::vector<uint8_t> target(Bytes(targetWidth, targetHeight));
  const FisheyeBitmapInfoHeader sourceHeader = Header(sourceWidth, sourceHeight, in.Byte() & 1 ? 24 : 32);
  const FisheyeBitmapInfoHeader targetHeader = Header(targetWidth, targetHeight, 24);

  for (int views = in.Small(5); views > 0; --views) {
    velo::fisheye::ViewSettings s;
    s.kind = static_cast<velo::fisheye::ViewKind>(in.Small(3));
    s.azimuth = in.Int() % 100000;
    s.tilt = in.Int() % 1000;
    s.hFov = in.Int() % 1000;
    s.vFov = in.Int() % 1000;
    s.rect = {in.Int() % 200, in.Int() % 200, in.Int() % 200, in.Int() % 200};
    s.centreX = in.Int();
    s.centreY = in.Int();
    s.diameter = in.Int();
    dewarper.SetView(in.Small(14), in.Small(5), s, in.Small(2));
  }
  const int mode = in.Small(14);
  dewarper.Render(mode, source.data(), &sourceHeader, target.data(), &targetHeader);
  dewarper.RenderDualPanorama(in.Int() % 1000, in.Int(), in.Int(), in.Int(), source.data(), &sourceHeader,
                              target.data(), &targetHeader, in.Small(2));
  dewarper.PointToAngles(in.Int(), in.Int(), in.Int() % 10000, in.Int() % 10000, in.Int() % 200, in.Int(), in.Int());

  // The calibration on the rest of the bytes as a picture.
  const std::span<const uint8_t> rest = in.Rest();
  const int width = 1 + static_cast<int>(rest.size() % 97);
  const int height = static_cast<int>(rest.size() / Bytes(width, 1));
  if (height > 0) {
    std::vector<uint8_t> picture(rest.begin(), rest.end());
    velo::DetectFisheyeCircle(picture, width, height);
    const velo::FisheyeCircle circle{static_cast<int32_t>(size), static_cast<int32_t>(width),
                                     static_cast<int32_t>(rest.size())};
    velo::DrawFisheyeCalibrationMarks(picture, width, height, circle, {});
  }
  velo::ParseFisheyeConstraint(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
