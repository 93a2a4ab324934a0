// The library's geometry against a real reference: ffmpeg's v360 filter makes
// a fisheye picture (equidistant, 180 degrees) from a flat test picture and
// then a flat view of that fisheye picture at a given pitch, roll and field of
// view; the library's pan/tilt/zoom view of the same fisheye picture at the
// same angles must show the same picture.
//
// v360's frame: its fisheye looks along the lens axis with the picture's top
// up; pitch tilts the view off the axis towards the top of the picture, and
// with rorder "rpy" the roll then turns the view about the lens axis, its
// positive direction counterclockwise on the picture. In the library's terms
// (bias 0) that is azimuth 180 + roll (the picture's top is azimuth 180) and
// tilt = pitch.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>

#include "fisheye/fisheye_api.h"
#include "tests/fisheye/ffmpeg_pictures.h"
#include "tests/support/process.h"

namespace velo::test {
namespace {

constexpr int kFisheyeSize = 1920;
constexpr int kViewWidth = 640;
constexpr int kViewHeight = 360;
// The views match v360's to well above this; a wrong projection, a mirrored
// axis or a wrong direction of turn falls far below it.
constexpr double kMatchPsnr = 35.0;
constexpr double kMismatchPsnr = 20.0;

double VerticalFov(double horizontalFov) {
  const double half = std::atan(std::tan(horizontalFov * std::numbers::pi / 360.0) * kViewHeight / kViewWidth);
  return half * 360.0 / std::numbers::pi;
}

class DewarpReferenceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveProgram("ffmpeg")) return;
    dir_ = new TempDir("velo-fisheye-reference");
    // A flat picture of three crossed waves (smooth, so that two good
    // resamplings agree closely; different under every flip and turn), seen
    // through a 140-degree rectilinear lens, becomes the middle of a
    // 180-degree equidistant fisheye picture.
    fisheye_ = new BgrPicture(RunFfmpeg(
        {"-f", "lavfi", "-i", "color=black:size=1920x1080:rate=1", "-frames:v", "1", "-vf",
         "format=gbrp,geq=r='128+120*sin(X/37)':g='128+120*sin(Y/23)':b='128+120*sin((X+2*Y)/53)',"
         "v360=input=flat:ih_fov=140:iv_fov=114.6:output=fisheye:h_fov=180:v_fov=180:w=" +
             std::to_string(kFisheyeSize) + ":h=" + std::to_string(kFisheyeSize) + ":interp=cubic"},
        kFisheyeSize, kFisheyeSize, dir_->path(), "fisheye"));
    if (!fisheye_->empty()) {
      // v360 reads the fisheye picture back as the raw file it came from.
      std::filesystem::rename(dir_->path() / "fisheye.bgr", dir_->path() / "fisheye.raw");
    }
  }
  static void TearDownTestSuite() {
    delete fisheye_;
    delete dir_;
    fisheye_ = nullptr;
    dir_ = nullptr;
  }

  void SetUp() override {
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_FALSE(fisheye_->empty()) << "ffmpeg could not make the fisheye picture";
    handle_ = Fisheye_NewObj();
    ASSERT_GE(handle_, 0);
  }
  void TearDown() override {
    if (handle_ >= 0) Fisheye_Free(handle_);
  }

  // v360's flat view of the fisheye picture.
  BgrPicture Reference(double pitch, double roll, double hFov, const std::string& name) {
    return RunFfmpeg({"-f", "rawvideo", "-pix_fmt", "bgr24", "-s",
                      std::to_string(kFisheyeSize) + "x" + std::to_string(kFisheyeSize), "-i",
                      (dir_->path() / "fisheye.raw").string(), "-vf",
                      "format=gbrp,v360=input=fisheye:ih_fov=180:iv_fov=180:output=flat:interp=line:rorder=rpy"
                      ":pitch=" + std::to_string(pitch) + ":roll=" + std::to_string(roll) +
                          ":h_fov=" + std::to_string(hFov) + ":v_fov=" + std::to_string(VerticalFov(hFov)) +
                          ":w=" + std::to_string(kViewWidth) + ":h=" + std::to_string(kViewHeight)},
                     kViewWidth, kViewHeight, dir_->path(), name);
  }

  // The library's view of the same picture; the circle is the whole picture.
  BgrPicture Ours(int pan, int tilt, double hFov) {
    BgrPicture view(kViewWidth, kViewHeight);
    Fisheye_fisheye_dewrap_get_trans(handle_, 1, pan, tilt, static_cast<float>(hFov), 0, 0, 0, kViewWidth,
                                     kViewHeight, kFisheyeSize / 2, kFisheyeSize / 2, kFisheyeSize, 0,
                                     static_cast<int>(std::lround(VerticalFov(hFov))), 0);
    const FisheyeBitmapInfoHeader in = fisheye_->header();
    const FisheyeBitmapInfoHeader out = view.header();
    Fisheye_fishEyeBmp_to_targetImg(handle_, fisheye_->data(), &in, view.data(), &out, 1);
    return view;
  }

  // Both pictures, and the PSNR between them (saved when they differ).
  double Compare(int pitch, int roll, double hFov, const std::string& name) {
    const BgrPicture reference = Reference(pitch, roll, hFov, name + "-v360");
    EXPECT_FALSE(reference.empty()) << name;
    const BgrPicture ours = Ours(180 + roll, pitch, hFov);
    const double psnr = Psnr(ours, reference);
    if (psnr <= kMatchPsnr + 5 && std::getenv("VELO_KEEP") != nullptr) {
      SavePng(ours, std::string(std::getenv("VELO_KEEP")) + "/" + name + "-ours.png");
      SavePng(reference, std::string(std::getenv("VELO_KEEP")) + "/" + name + "-v360.png");
    }
    std::printf("[ %-30s ] pitch %3d roll %4d fov %5.1f: PSNR %.2f dB\n", name.c_str(), pitch, roll, hFov, psnr);
    return psnr;
  }

  static TempDir* dir_;
  static BgrPicture* fisheye_;
  int handle_ = -1;
};

TempDir* DewarpReferenceTest::dir_ = nullptr;
BgrPicture* DewarpReferenceTest::fisheye_ = nullptr;

TEST_F(DewarpReferenceTest, PtzViewsMatchV360FlatViews) {
  struct Case {
    int pitch;
    int roll;
    double hFov;
  };
  // Inside the flat picture's 140 x 115 degrees: the axis, straight up and
  // down, off to both sides, narrow and wide.
  const Case cases[] = {{0, 0, 90}, {30, 0, 60}, {25, 180, 70}, {30, 90, 50}, {35, -90, 60}, {20, 45, 80},
                        {28, -135, 40}, {10, 30, 100}};
  for (const Case& c : cases) {
    const std::string name = "pitch" + std::to_string(c.pitch) + "-roll" + std::to_string(c.roll);
    const double psnr = Compare(c.pitch, c.roll, c.hFov, name);
    EXPECT_GT(psnr, kMatchPsnr) << name;
  }
}

TEST_F(DewarpReferenceTest, WrongSettingsDoNotMatch) {
  const BgrPicture reference = Reference(30, 60, 60, "wrong-v360");
  ASSERT_FALSE(reference.empty());
  const double right = Psnr(Ours(240, 30, 60), reference);
  EXPECT_GT(right, kMatchPsnr);
  struct Wrong {
    const char* what;
    int projection;
    unsigned orientation;
    int pan;
  };
  // Each a mistake a dewarper could make: another projection, the picture
  // read mirrored or upside down, azimuth turned the wrong way.
  const Wrong wrongs[] = {{"equisolid projection", 2, 0, 240},
                          {"stereographic projection", 1, 0, 240},
                          {"mirrored picture", 0, 2, 240},
                          {"upside-down picture", 0, 1, 240},
                          {"azimuth turned the other way", 0, 0, 120}};
  for (const Wrong& wrong : wrongs) {
    Fisheye_set_projection_method(handle_, wrong.projection);
    Fisheye_setRotation(handle_, wrong.orientation);
    const double psnr = Psnr(Ours(wrong.pan, 30, 60), reference);
    std::printf("[ %-30s ] PSNR %.2f dB (right: %.2f dB)\n", wrong.what, psnr, right);
    EXPECT_LT(psnr, kMismatchPsnr) << wrong.what;
  }
}

}  // namespace
}  // namespace velo::test
