// The circle detection and the calibration marks on pictures made by hand.

#include "view/fisheye_calibration.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/fisheye/fisheye_pictures.h"

namespace velo {
namespace {

using test::BgrPicture;

// Paints white every pixel whose centre lies within diameter / 2 of (cx, cy) and leaves the rest
// as the new picture starts.
BgrPicture Disc(int width, int height, double cx, double cy, double diameter) {
  BgrPicture picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The 0.5 samples each pixel at its centre, so a disc centred on a whole number covers the
      // same count of pixels on either side.
      const double dx = x + 0.5 - cx;
      const double dy = y + 0.5 - cy;
      // Squared distances avoid a square root; a diameter of 1000, for example, accepts dx² + dy²
      // up to 250000.
      if (dx * dx + dy * dy <= diameter * diameter / 4) std::fill_n(picture.At(x, y), 3, 255);
    }
  }
  return picture;
}

std::optional<FisheyeCircle> Detect(const BgrPicture& p) {
  return DetectFisheyeCircle({p.data(), p.size()}, p.width(), p.height());
}

TEST(FisheyeCalibrationTest, FindsTheDiscItsCentreAndDiameter) {
  struct Case {
    int width, height;
    double cx, cy, diameter;
  };
  // The discs are off-centre in two of the cases, so the detector must find the centre and not
  // assume the picture's middle; the tolerance is 2 pixels.
  const Case cases[] = {{1920, 1080, 960, 540, 1000}, {1280, 960, 600, 500, 900}, {640, 480, 200, 300, 250}};
  for (const Case& c : cases) {
    const auto circle = Detect(Disc(c.width, c.height, c.cx, c.cy, c.diameter));
    ASSERT_TRUE(circle);
    EXPECT_NEAR(circle->diameter, c.diameter, 2) << c.width;
    EXPECT_NEAR(circle->x, c.cx, 2) << c.width;
    EXPECT_NEAR(circle->y, c.cy, 2) << c.width;
  }
}

// Even a wholly dark picture yields a circle, not a refusal: its diameter is 0, x equals the width
// and y is half the height.
TEST(FisheyeCalibrationTest, ABlackPictureGivesNoDiameterTheWidthAndHalfTheHeight) {
  BgrPicture black(1920, 1080);
  const auto circle = Detect(black);
  ASSERT_TRUE(circle);
  EXPECT_EQ(circle->diameter, 0);
  EXPECT_EQ(circle->x, 1920);
  EXPECT_EQ(circle->y, 540);
}

TEST(FisheyeCalibrationTest, OnlyTheBlueByteDecidesWhatIsBright) {
  BgrPicture picture(200, 100);
  picture.Fill(64, 255, 255);  // yellow, its blue byte at the threshold: dark
  EXPECT_EQ(Detect(picture)->diameter, 0);
  picture.Fill(65, 0, 0);
  // When every column is bright, the diameter is the full width of 200.
  EXPECT_EQ(Detect(picture)->diameter, 200);
  // A picture bright everywhere has no column with fewer than height - 10
  // bright rows: the centre falls back to the middle.
  EXPECT_EQ(Detect(picture)->y, 50);
}

TEST(FisheyeCalibrationTest, RefusesAPictureLargerThanItsBuffer) {
  BgrPicture picture(64, 64);
  // Refused: a buffer one byte short of width * height * 3, a zero width, and a height too large
  // to accept.
  EXPECT_FALSE(DetectFisheyeCircle({picture.data(), picture.size() - 1}, 64, 64));
  EXPECT_FALSE(DetectFisheyeCircle({picture.data(), picture.size()}, 0, 64));
  EXPECT_FALSE(DetectFisheyeCircle({picture.data(), picture.size()}, 64, 100000));
  EXPECT_FALSE(DrawFisheyeCalibrationMarks({picture.data(), picture.size() - 1}, 64, 64, {}, {}));
}

bool Red(const BgrPicture& p, int x, int y) {
  const uint8_t* q = p.At(x, y);
  return q[0] == 0 && q[1] == 0 && q[2] == 255;
}
bool Green(const BgrPicture& p, int x, int y) {
  const uint8_t* q = p.At(x, y);
  return q[0] == 0 && q[1] == 255 && q[2] == 0;
}

TEST(FisheyeCalibrationTest, MarksTheRingTheCrossAndTheSidesOfTheBoxOnThePicture) {
  BgrPicture picture(400, 300);
  picture.Fill(50, 50, 50);
  const FisheyeCircle circle{200, 150, 200};
  // The bottom value 9999 lies below the 300-row picture, so that side is never drawn.
  const FisheyeConstraint box{150, 100, 250, 9999};  // the bottom side is off the picture
  ASSERT_TRUE(DrawFisheyeCalibrationMarks({picture.data(), picture.size()}, 400, 300, circle, box));
  // The ring: 2 either side of radius 100.
  for (int dx : {98, 100, 102}) EXPECT_TRUE(Red(picture, 200 + dx, 150)) << dx;
  EXPECT_FALSE(Red(picture, 200 + 97, 150));
  EXPECT_FALSE(Red(picture, 200 + 103, 150));
  EXPECT_TRUE(Red(picture, 200, 150 - 100));
  // sqrt(71² + 71²) is about 100.4, which is inside the ring band.
  EXPECT_TRUE(Red(picture, 200 + 71, 150 + 71));  // on the diagonal
  // The cross: 4 wide, from 10 before to 9 after the centre.
  EXPECT_TRUE(Red(picture, 198, 140));
  EXPECT_TRUE(Red(picture, 201, 159));
  EXPECT_FALSE(Red(picture, 202, 145));
  EXPECT_FALSE(Red(picture, 200, 139));
  EXPECT_TRUE(Red(picture, 190, 148));
  EXPECT_TRUE(Red(picture, 209, 151));
  EXPECT_FALSE(Red(picture, 210, 150));
  // The box: left, top and right sides 4 thick (2 before, 1 after).
  EXPECT_TRUE(Green(picture, 148, 120));
  EXPECT_TRUE(Green(picture, 151, 120));
  EXPECT_FALSE(Green(picture, 147, 120));
  EXPECT_FALSE(Green(picture, 152, 120));
  EXPECT_TRUE(Green(picture, 248, 200));
  EXPECT_TRUE(Green(picture, 180, 98));
  EXPECT_TRUE(Green(picture, 180, 101));
  EXPECT_FALSE(Green(picture, 180, 97));
  EXPECT_TRUE(Green(picture, 150, 299)) << "the sides run on to the bottom of the picture";
  // Nothing is drawn inside the box, only its sides.
  EXPECT_FALSE(Green(picture, 100, 120));
}

TEST(FisheyeCalibrationTest, TheDefaultBoxDrawsNoSideAndFarMarksAreClipped) {
  BgrPicture picture(120, 90);
  picture.Fill(50, 50, 50);
  // Extreme integer values for the circle must draw nothing inside a 120x90 picture; the default
  // box adds no side either, so every pixel keeps its fill.
  const FisheyeCircle far{INT32_MIN, INT32_MAX, INT32_MAX};
  ASSERT_TRUE(DrawFisheyeCalibrationMarks({picture.data(), picture.size()}, 120, 90, far, {}));
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 120; ++x) ASSERT_EQ(picture.At(x, y)[0], 50) << x << "," << y;
  }
}

TEST(FisheyeCalibrationTest, ConstraintBoxIsReadAsAtoiReadsEachField) {
  struct Case {
    const char* text;
    FisheyeConstraint box;
  };
  // An empty text gives the defaults {0, -1, 9999, 9999}. Fields are split on underscores and read
  // as atoi reads them: "x" gives 0, an empty field gives 0, leading spaces are skipped, trailing
  // letters are ignored, and any field past the fourth is dropped.
  const Case cases[] = {{"", {0, -1, 9999, 9999}},
                        {"10_20", {10, 20, 9999, 9999}},
                        {"10_20_300_400", {10, 20, 300, 400}},
                        {"10_20_300_400_7", {10, 20, 300, 400}},
                        {"x_5", {0, 5, 9999, 9999}},
                        {"-3__8", {-3, 0, 8, 9999}},
                        {" 12abc_ 7", {12, 7, 9999, 9999}}};
  for (const Case& c : cases) {
    const FisheyeConstraint box = ParseFisheyeConstraint(c.text);
    EXPECT_EQ(box.left, c.box.left) << c.text;
    EXPECT_EQ(box.top, c.box.top) << c.text;
    EXPECT_EQ(box.right, c.box.right) << c.text;
    EXPECT_EQ(box.bottom, c.box.bottom) << c.text;
  }
}

}  // namespace
}  // namespace velo
