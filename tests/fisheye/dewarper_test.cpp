// The pieces behind the library's interface: the lens projections, the
// stream orientations, the point-to-angle function, the layouts on a picture
// whose four sides have four colours, when tables are rebuilt, and refusals.

#include "fisheye/dewarper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/fisheye/fisheye_pictures.h"

namespace velo::fisheye {
namespace {

using test::BgrPicture;
using test::Quarters;

TEST(LensModelTest, EachProjectionPutsTheRimAtTheLensHalfAngleAndInvertsItself) {
  for (int code : {0, 1, 2}) {
    for (double rim : {90.0, 95.0}) {
      const LensModel lens(ProjectionOfCode(code), 960, 0, rim);
      EXPECT_NEAR(*lens.RadiusOf(Radians(rim)), 960, 1e-6) << code;
      EXPECT_NEAR(Degrees(lens.RimAngle()), rim, 1e-9);
      for (double degrees : {0.0, 10.0, 45.0, 80.0}) {
        const double rho = *lens.RadiusOf(Radians(degrees));
        EXPECT_NEAR(Degrees(*lens.AngleOf(rho)), degrees, 1e-9) << code << " " << degrees;
      }
    }
  }
  // Half-way out: equidistant at half the angle, equisolid further, the
  // stereographic projection further still (it compresses the middle least).
  const double half = Radians(45);
  EXPECT_NEAR(*LensModel(Projection::kEquidistant, 1000, 0, 90).RadiusOf(half), 500, 1e-9);
  EXPECT_NEAR(*LensModel(Projection::kEquisolid, 1000, 0, 90).RadiusOf(half), 1000 * std::sin(half / 2) / std::sin(Radians(45)), 1e-9);
  EXPECT_NEAR(*LensModel(Projection::kStereographic, 1000, 0, 90).RadiusOf(half), 1000 * std::tan(half / 2), 1e-9);
  // A focal length given as a fraction of the radius moves the rim.
  const LensModel focal(Projection::kEquidistant, 1000, 2 / kPi * 1.5, 90);
  EXPECT_NEAR(Degrees(focal.RimAngle()), 60, 1e-9);
  EXPECT_EQ(ProjectionOfCode(7), Projection::kEquidistant);
}

TEST(OrientationTest, EachTurnMovesTheRightOfThePictureWhereItSaysAndUndoes) {
  struct Case {
    unsigned code;
    double x, y;  // where the lens's right (1, 0) and its bottom (0, 1) go
    double bx, by;
  };
  const Case cases[] = {{0, 1, 0, 0, 1},  {1, 1, 0, 0, -1}, {2, -1, 0, 0, 1},
                        {3, -1, 0, 0, -1}, {4, 0, -1, 1, 0}, {5, 0, 1, -1, 0}};
  for (const Case& c : cases) {
    const Orientation o = Orientation::OfCode(c.code);
    double x = 1, y = 0;
    o.Apply(x, y);
    EXPECT_NEAR(x, c.x, 1e-12) << c.code;
    EXPECT_NEAR(y, c.y, 1e-12) << c.code;
    double bx = 0, by = 1;
    o.Apply(bx, by);
    EXPECT_NEAR(bx, c.bx, 1e-12) << c.code;
    EXPECT_NEAR(by, c.by, 1e-12) << c.code;
    double ux = 0.3, uy = -0.7;
    o.Apply(ux, uy);
    o.Undo(ux, uy);
    EXPECT_NEAR(ux, 0.3, 1e-12) << c.code;
    EXPECT_NEAR(uy, -0.7, 1e-12) << c.code;
  }
  EXPECT_EQ(Orientation::OfCode(6).code, 0);
}

TEST(PointToAnglesTest, TheReturnedAnglesLookThroughTheClickedPoint) {
  Dewarper dewarper;
  dewarper.SetRotateBias(-180);
  const int width = 800;
  const int height = 600;
  struct Case {
    double pan, tilt, fov;
    int x, yFromBottom;
  };
  const Case cases[] = {{0, 0, 90, 400, 300}, {30, 40, 60, 10, 590}, {200, 70, 100, 790, 5}, {359, 20, 30, 600, 100}};
  for (const Case& c : cases) {
    const auto angles = dewarper.PointToAngles(c.x, c.yFromBottom, width, height, c.fov, c.pan, c.tilt);
    ASSERT_TRUE(angles);
    // The ray through the point, and the centre ray of the view re-aimed.
    const PtzCamera before(c.pan - 180, c.tilt, c.fov, 0, width, height);
    const PtzCamera after(angles->first - 180, angles->second, c.fov, 0, width, height);
    Vec3 a = before.Ray(c.x + 0.5, height - c.yFromBottom - 0.5);
    Vec3 b = after.Ray(width / 2.0, height / 2.0);
    const double na = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    const double nb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    EXPECT_NEAR(a.x / na, b.x / nb, 1e-9) << c.pan;
    EXPECT_NEAR(a.y / na, b.y / nb, 1e-9) << c.pan;
    EXPECT_NEAR(a.z / na, b.z / nb, 1e-9) << c.pan;
  }
  // The centre keeps the angles.
  const auto same = dewarper.PointToAngles(400, 300, 801, 601, 90, 123, 45);
  ASSERT_TRUE(same);
  EXPECT_NEAR(same->first, 123, 1e-6);
  EXPECT_NEAR(same->second, 45, 1e-6);
  EXPECT_FALSE(dewarper.PointToAngles(1, 1, 0, 600, 90, 0, 0));
  EXPECT_FALSE(dewarper.PointToAngles(1, 1, 800, 600, std::nan(""), 0, 0));
}

std::string Colour(const uint8_t* p) {
  auto on = [](uint8_t v) { return v > 160 ? 1 : v < 90 ? 0 : -1; };
  const int b = on(p[0]), g = on(p[1]), r = on(p[2]);
  if (r == 1 && g == 0 && b == 0) return "red";
  if (r == 0 && g == 1 && b == 0) return "green";
  if (r == 0 && g == 0 && b == 1) return "blue";
  if (r == 1 && g == 1 && b == 1) return "white";
  if (r == 0 && g == 0 && b == 0) return "black";
  return "mixed";
}

class DewarperLayoutTest : public testing::Test {
 protected:
  bool Render(int mode) {
    const FisheyeBitmapInfoHeader in = source_.header();
    const FisheyeBitmapInfoHeader out = target_.header();
    return dewarper_.Render(mode, source_.data(), &in, target_.data(), &out);
  }
  ViewSettings Ptz(double pan, double tilt, ViewRect rect) {
    ViewSettings s;
    s.azimuth = pan;
    s.tilt = tilt;
    s.hFov = 40;
    s.rect = rect;
    return s;
  }

  BgrPicture source_ = Quarters(400);
  BgrPicture target_{320, 240};
  Dewarper dewarper_;
};

TEST_F(DewarperLayoutTest, FourPtzViewsLookAtTheAzimuthsTheyAreGiven) {
  // Bias 0: azimuth 0 is the picture's bottom, 90 its left, 180 its top.
  const double pans[] = {0, 90, 180, 270};
  const char* colours[] = {"red", "green", "blue", "white"};
  for (int v = 0; v < 4; ++v) {
    ASSERT_TRUE(dewarper_.SetView(7, v, Ptz(pans[v], 50, {(v % 2) * 160, (v / 2) * 120, 160, 120}), 0));
  }
  ASSERT_TRUE(Render(7));
  for (int v = 0; v < 4; ++v) {
    EXPECT_EQ(Colour(target_.At((v % 2) * 160 + 80, (v / 2) * 120 + 60)), colours[v]) << v;
  }
  // The bias turns every azimuth.
  dewarper_.SetRotateBias(-180);
  ASSERT_TRUE(Render(7));
  EXPECT_EQ(Colour(target_.At(80, 60)), "blue");
  EXPECT_EQ(Colour(target_.At(240, 60)), "white");
}

TEST_F(DewarperLayoutTest, ViewsKeepTheLensHandedness) {
  // Straight along the axis with the picture's top (azimuth 180) up, the view
  // is the middle of the picture as it is: nothing mirrored or turned.
  ViewSettings view = Ptz(180, 0, {0, 0, 320, 240});
  view.hFov = 100;
  ASSERT_TRUE(dewarper_.SetView(1, 0, view, 0));
  ASSERT_TRUE(Render(1));
  EXPECT_EQ(Colour(target_.At(5, 120)), "green");
  EXPECT_EQ(Colour(target_.At(314, 120)), "white");
  EXPECT_EQ(Colour(target_.At(160, 5)), "blue");
  EXPECT_EQ(Colour(target_.At(160, 234)), "red");
  // Off the axis towards the top, up still points away from the axis.
  view.tilt = 80;
  view.hFov = 40;
  ASSERT_TRUE(dewarper_.SetView(1, 0, view, 0));
  ASSERT_TRUE(Render(1));
  EXPECT_EQ(Colour(target_.At(160, 120)), "blue");
  EXPECT_EQ(Colour(target_.At(160, 2)), "black") << "beyond the rim";
}

TEST_F(DewarperLayoutTest, TurnedCircleAndPanoramasPlaceTheirAzimuths) {
  ViewSettings circle;
  circle.kind = ViewKind::kTurnedCircle;
  circle.azimuth = 180;  // the picture's top at the top: the picture as it is
  circle.rect = {0, 0, 320, 240};
  ASSERT_TRUE(dewarper_.SetView(5, 0, circle, 0));
  ASSERT_TRUE(Render(5));
  EXPECT_EQ(Colour(target_.At(160, 20)), "blue");
  EXPECT_EQ(Colour(target_.At(160, 220)), "red");
  EXPECT_EQ(Colour(target_.At(60, 120)), "green");
  EXPECT_EQ(Colour(target_.At(5, 5)), "black") << "outside the circle";
  circle.azimuth = 90;  // the left at the top: turned a quarter clockwise
  ASSERT_TRUE(dewarper_.SetView(5, 0, circle, 0));
  ASSERT_TRUE(Render(5));
  EXPECT_EQ(Colour(target_.At(160, 20)), "green");
  EXPECT_EQ(Colour(target_.At(250, 120)), "blue");

  // A panorama in the middle half, centred on the top; black above and below.
  ViewSettings band;
  band.kind = ViewKind::kPanorama;
  band.azimuth = 180;
  band.hFov = 0;  // all the way round
  band.rect = {0, 60, 320, 120};
  ASSERT_TRUE(dewarper_.SetView(9, 0, band, 0));
  target_.Fill(7, 7, 7);
  ASSERT_TRUE(Render(9));
  EXPECT_EQ(Colour(target_.At(160, 30)), "black");
  EXPECT_EQ(Colour(target_.At(160, 210)), "black");
  // Left to right: bottom, left, top, right, bottom (azimuth 0 .. 360).
  EXPECT_EQ(Colour(target_.At(10, 120)), "red");
  EXPECT_EQ(Colour(target_.At(80, 120)), "green");
  EXPECT_EQ(Colour(target_.At(160, 120)), "blue");
  EXPECT_EQ(Colour(target_.At(240, 120)), "white");
  EXPECT_EQ(Colour(target_.At(310, 120)), "red");

  // Two bands: the upper 180 degrees around azimuth 90, the lower the rest.
  const FisheyeBitmapInfoHeader in = source_.header();
  const FisheyeBitmapInfoHeader out = target_.header();
  ASSERT_TRUE(dewarper_.RenderDualPanorama(90, -1, -1, 0, source_.data(), &in, target_.data(), &out, 0));
  EXPECT_EQ(Colour(target_.At(160, 60)), "green");
  EXPECT_EQ(Colour(target_.At(160, 180)), "white");
}

TEST_F(DewarperLayoutTest, FastQualityTakesSourcePixelsSmoothBlendsThem) {
  // A checkerboard of single black and white pixels: a blend makes greys,
  // the nearest sample only black or white.
  for (int y = 0; y < source_.height(); ++y) {
    for (int x = 0; x < source_.width(); ++x) std::fill_n(source_.At(x, y), 3, (x + y) % 2 ? 255 : 0);
  }
  auto greys = [&](int quality) {
    EXPECT_TRUE(dewarper_.SetView(1, 0, Ptz(30, 20, {0, 0, 320, 240}), quality));
    EXPECT_TRUE(Render(1));
    int count = 0;
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 320; ++x) {
        const uint8_t v = target_.At(x, y)[0];
        count += v != 0 && v != 255;
      }
    }
    return count;
  };
  EXPECT_GT(greys(0), 320 * 240 / 2);
  EXPECT_EQ(greys(1), 0);
  EXPECT_EQ(dewarper_.TableBuilds(), 1u) << "one table serves both qualities";
}

TEST_F(DewarperLayoutTest, TablesAreBuiltOnlyWhenAParameterChanges) {
  const ViewSettings view = Ptz(10, 30, {0, 0, 320, 240});
  ASSERT_TRUE(dewarper_.SetView(1, 0, view, 0));
  ASSERT_TRUE(Render(1));
  EXPECT_EQ(dewarper_.TableBuilds(), 1u);
  for (int frame = 0; frame < 3; ++frame) {
    dewarper_.SetView(1, 0, view, frame % 2);  // quality is not a table parameter
    ASSERT_TRUE(Render(1));
  }
  EXPECT_EQ(dewarper_.TableBuilds(), 1u);
  dewarper_.SetView(1, 0, Ptz(11, 30, {0, 0, 320, 240}), 0);
  ASSERT_TRUE(Render(1));
  EXPECT_EQ(dewarper_.TableBuilds(), 2u) << "pan";
  dewarper_.SetProjection(2);
  ASSERT_TRUE(Render(1));
  EXPECT_EQ(dewarper_.TableBuilds(), 3u) << "projection";
  dewarper_.SetOrientation(4);
  ASSERT_TRUE(Render(1));
  EXPECT_EQ(dewarper_.TableBuilds(), 4u) << "orientation";
  source_ = Quarters(300);
  ASSERT_TRUE(Render(1));
  EXPECT_EQ(dewarper_.TableBuilds(), 5u) << "source size";
  dewarper_.Clear(1, -1, true);
  ASSERT_TRUE(Render(1));
  EXPECT_EQ(dewarper_.TableBuilds(), 5u) << "no views, nothing to build";
  EXPECT_EQ(Colour(target_.At(160, 120)), "black");
}

TEST_F(DewarperLayoutTest, UnusablePicturesAndViewsAreRefusedWithoutWriting) {
  ASSERT_TRUE(dewarper_.SetView(1, 0, Ptz(0, 0, {0, 0, 320, 240}), 0));
  target_.Fill(9, 9, 9);
  const FisheyeBitmapInfoHeader good = source_.header();
  const FisheyeBitmapInfoHeader out = target_.header();
  FisheyeBitmapInfoHeader bad[6] = {good, good, good, good, good, good};
  bad[0].biBitCount = 32;
  bad[1].biWidth = 1;
  bad[2].biHeight = -400;  // top-down rows are not taken
  bad[3].biWidth = 100000;
  bad[4].biCompression = 3;
  bad[5].biHeight = 0;
  for (const FisheyeBitmapInfoHeader& header : bad) {
    EXPECT_FALSE(dewarper_.Render(1, source_.data(), &header, target_.data(), &out));
    EXPECT_FALSE(dewarper_.Render(1, source_.data(), &good, target_.data(), &header));
  }
  EXPECT_FALSE(dewarper_.Render(1, nullptr, &good, target_.data(), &out));
  EXPECT_FALSE(dewarper_.Render(1, source_.data(), nullptr, target_.data(), &out));
  EXPECT_FALSE(dewarper_.Render(1, source_.data(), &good, nullptr, &out));
  EXPECT_FALSE(dewarper_.Render(0, source_.data(), &good, target_.data(), &out));
  EXPECT_FALSE(dewarper_.Render(99, source_.data(), &good, target_.data(), &out));
  EXPECT_EQ(target_.At(0, 0)[0], 9);

  EXPECT_FALSE(dewarper_.SetView(0, 0, Ptz(0, 0, {0, 0, 10, 10}), 0));
  EXPECT_FALSE(dewarper_.SetView(13, 0, Ptz(0, 0, {0, 0, 10, 10}), 0));
  EXPECT_FALSE(dewarper_.SetView(1, 4, Ptz(0, 0, {0, 0, 10, 10}), 0));
  EXPECT_FALSE(dewarper_.SetView(1, 0, Ptz(0, 0, {0, 0, 0, 10}), 0));
  EXPECT_FALSE(dewarper_.SetView(1, 0, Ptz(0, 0, {-5, 0, 10, 10}), 0));
  EXPECT_FALSE(dewarper_.SetView(1, 0, Ptz(0, 0, {0, 0, 9000, 10}), 0));
  EXPECT_FALSE(dewarper_.SetView(1, 0, Ptz(std::nan(""), 0, {0, 0, 10, 10}), 0));

  // A view larger than the target, or placed off it, is clipped.
  ASSERT_TRUE(dewarper_.SetView(1, 0, Ptz(0, 0, {100, 100, 1000, 1000}), 0));
  ASSERT_TRUE(dewarper_.SetView(1, 1, Ptz(0, 0, {5000, 5000, 10, 10}), 0));
  EXPECT_TRUE(Render(1));
  EXPECT_EQ(Colour(target_.At(0, 0)), "black");
}

}  // namespace
}  // namespace velo::fisheye
