#pragma once
// The geometry of a fisheye picture, free of pixels: how an angle from the
// lens axis maps to a distance from the circle's centre, how a direction seen
// by the lens lands on the picture, and the directions that the pixels of each
// kind of view look along. Pure functions; the sampling tables are built from
// them (remap_table.h).
//
// Frames. The lens frame has x to the picture's right, y to the picture's top
// and z along the lens axis, out into the scene. Picture coordinates have x to
// the right and y down, with pixel edges at whole numbers (the centre of the
// top-left pixel is (0.5, 0.5)).

#include <optional>
#include <utility>

namespace velo::fisheye {

enum class Projection { kEquidistant = 0, kStereographic = 1, kEquisolid = 2 };

// The projection for the library's method code (unknown codes: equidistant).
Projection ProjectionOfCode(int code);

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};

inline constexpr double kPi = 3.14159265358979323846;
inline double Radians(double degrees) { return degrees * kPi / 180.0; }
inline double Degrees(double radians) { return radians * 180.0 / kPi; }
// An angle in degrees brought into [0, 360).
double WrapDegrees(double degrees);

// The lens: rho = scale * g(theta), with g of the projection.
class LensModel {
 public:
  // `radius`: the circle's radius in pixels; `focal`: the focal length as a
  // fraction of the radius, or 0 or less to put the rim at `rimDegrees`.
  LensModel(Projection projection, double radius, double focal, double rimDegrees);

  // Distance from the centre, in pixels, of a direction `theta` radians off
  // the axis; nothing when the projection cannot image it.
  std::optional<double> RadiusOf(double theta) const;
  // The angle off the axis imaged at distance `rho` (the inverse).
  std::optional<double> AngleOf(double rho) const;
  double CircleRadius() const { return radius_; }
  // The angle at the rim of the circle (radians).
  double RimAngle() const { return rim_; }

 private:
  Projection projection_;
  double radius_;
  double scale_;
  double rim_;
};

// How the camera turned its stream (0..5); a turn of the picture about the
// circle's centre, applied to an offset from it in picture coordinates.
struct Orientation {
  int code = 0;
  static Orientation OfCode(unsigned code) { return {code <= 5 ? static_cast<int>(code) : 0}; }
  void Apply(double& dx, double& dy) const;
  void Undo(double& dx, double& dy) const;
};

// The circle on the picture, in picture coordinates.
struct Circle {
  double centreX = 0;
  double centreY = 0;
  double radius = 0;
};

// The circle for the library's integer arguments; the default circle (the
// picture's centre, the smaller side as diameter) when they ask for it.
Circle ResolveCircle(int centreX, int centreY, int diameter, int pictureWidth, int pictureHeight);

// Where a direction of the lens frame lands on the picture.
class PictureProjector {
 public:
  PictureProjector(const LensModel& lens, const Circle& circle, Orientation orientation);
  // Picture coordinates of the direction, or nothing when it lies outside the
  // circle (or the lens cannot image it).
  std::optional<std::pair<double, double>> Project(const Vec3& direction) const;
  // The direction imaged at a picture point, or nothing outside the circle.
  std::optional<Vec3> Unproject(double x, double y) const;
  // The picture point at an offset from the circle's centre given in the
  // lens's own orientation (the stream's turn applied).
  std::pair<double, double> Place(double dx, double dy) const {
    orientation_.Apply(dx, dy);
    return {circle_.centreX + dx, circle_.centreY + dy};
  }
  const LensModel& lens() const { return lens_; }
  const Circle& circle() const { return circle_; }

 private:
  LensModel lens_;
  Circle circle_;
  Orientation orientation_;
};

// The unit vector on the picture plane (lens frame) of an azimuth in degrees,
// measured clockwise on the picture from the direction of its bottom edge.
Vec3 AzimuthVector(double azimuthDegrees);
// The direction at `tilt` degrees off the axis towards `azimuth`.
Vec3 Direction(double azimuthDegrees, double tiltDegrees);
// Azimuth (degrees, [0, 360)) and angle off the axis (degrees) of a direction.
void AnglesOf(const Vec3& direction, double& azimuthDegrees, double& tiltDegrees);

// A rectilinear pan/tilt/zoom view: its centre looks along Direction(azimuth,
// tilt), its up points away from the axis and nothing is mirrored.
class PtzCamera {
 public:
  // Fields of view in degrees; vFov 0 or less: square pixels.
  PtzCamera(double azimuthDegrees, double tiltDegrees, double hFovDegrees, double vFovDegrees, int width,
            int height);
  // The direction through the point (x, y) of the view (pixel edges at whole
  // numbers, y down); not normalised.
  Vec3 Ray(double x, double y) const {
    const double px = (2.0 * x / width_ - 1.0) * tanX_;
    const double py = (1.0 - 2.0 * y / height_) * tanY_;
    return {right_.x * px + up_.x * py + forward_.x, right_.y * px + up_.y * py + forward_.y,
            right_.z * px + up_.z * py + forward_.z};
  }

 private:
  Vec3 right_;
  Vec3 up_;
  Vec3 forward_;
  double tanX_;
  double tanY_;
  double width_;
  double height_;
};

// A panorama band: azimuth across, angle off the axis down.
struct PanoramaBand {
  double centreAzimuth = 0;  // degrees, at the middle column
  double hSpan = 360;        // degrees across the width
  double topTilt = 90;       // degrees off the axis at the top edge
  double vSpan = 90;         // degrees down the height
  int width = 1;
  int height = 1;
  // Spans for a band of width x height: hSpan 0 means 360, vSpan 0 the same
  // degrees per pixel as across, at most `rimDegrees`; `vertical` moves the
  // band towards the axis.
  static PanoramaBand Make(double centreAzimuth, double hSpan, double vSpan, double vertical, double rimDegrees,
                           int width, int height);
  Vec3 Ray(double x, double y) const;
};

// The whole circle turned so that azimuth `topAzimuth` is at the top of a
// width x height rectangle, as large as fits.
class TurnedCircle {
 public:
  TurnedCircle(double topAzimuth, double circleRadius, int width, int height);
  // The offset from the circle's centre, in the lens's own picture
  // orientation, of the rectangle point (x, y); nothing outside the circle.
  std::optional<std::pair<double, double>> Offset(double x, double y) const;

 private:
  double cos_;
  double sin_;
  double scale_;
  double radius_;
  double width_;
  double height_;
};

}  // namespace velo::fisheye
