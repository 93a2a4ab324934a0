/*
 * Implements the pixel-free lens geometry: the projection function and its inverse, the stream's
 * turns, the default circle, projection of lens-frame directions onto the picture and back, and
 * the rays of each kind of view. LensModel fixes the pixel scale. PictureProjector combines it
 * with a Circle and an Orientation to turn directions into picture points. The view types
 * (PtzCamera, PanoramaBand) produce the directions that Project consumes, while TurnedCircle
 * yields offsets for PictureProjector::Place. Nothing here holds state between calls.
 */
#include "fisheye/lens_geometry.h"

#include <algorithm>
#include <cmath>

namespace velo::fisheye {

namespace {

// g(theta) for a unit scale; equidistant, and any enum value not listed, falls through to theta
// itself.
double G(Projection projection, double theta) {
  switch (projection) {
    case Projection::kStereographic: return 2.0 * std::tan(theta / 2.0);
    case Projection::kEquisolid: return 2.0 * std::sin(theta / 2.0);
    case Projection::kEquidistant: break;
  }
  return theta;
}

Vec3 Scaled(const Vec3& v, double s) { return {v.x * s, v.y * s, v.z * s}; }
Vec3 Sum(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

Projection ProjectionOfCode(int code) {
  switch (code) {
    case 1: return Projection::kStereographic;
    case 2: return Projection::kEquisolid;
    default: return Projection::kEquidistant;
  }
}

// fmod keeps the sign, so -30 gives -30 and then 330; a tiny negative such as -1e-17 plus 360
// rounds to exactly 360, which the last line turns into 0.
double WrapDegrees(double degrees) {
  if (!std::isfinite(degrees)) return 0;
  double wrapped = std::fmod(degrees, 360.0);
  if (wrapped < 0) wrapped += 360.0;
  return wrapped >= 360.0 ? 0.0 : wrapped;
}

// A radius of 0 or less becomes 1, so the scale is never zero. In the focal branch scale_ must be
// set before AngleOf, which divides by it; a rim beyond what the projection images falls back to
// pi. Otherwise the scale puts the rim at the radius: equidistant, rim 90 degrees, radius 500
// gives scale 500 / 1.5708 = 318.3, so 45 degrees lands at rho 250.
LensModel::LensModel(Projection projection, double radius, double focal, double rimDegrees)
    : projection_(projection), radius_(radius > 0 ? radius : 1.0) {
  const double rim = Radians(std::clamp(rimDegrees, 1.0, 179.0));
  if (focal > 0 && std::isfinite(focal)) {
    scale_ = focal * radius_;
    rim_ = AngleOf(radius_).value_or(kPi);
  } else {
    scale_ = radius_ / G(projection_, rim);
    rim_ = rim;
  }
}

std::optional<double> LensModel::RadiusOf(double theta) const {
  // The negated comparison also rejects NaN.
  if (!(theta >= 0) || theta > kPi) return std::nullopt;
  // The stereographic projection sends the direction behind the lens to
  // infinity; stop well before the tangent blows up.
  if (projection_ == Projection::kStereographic && theta > kPi - 1e-3) return std::nullopt;
  return scale_ * G(projection_, theta);
}

std::optional<double> LensModel::AngleOf(double rho) const {
  // Equisolid cannot image r / 2 above 1, and equidistant stops at pi; stereographic accepts any
  // distance, since atan stays below pi / 2.
  if (!(rho >= 0)) return std::nullopt;
  const double r = rho / scale_;
  switch (projection_) {
    case Projection::kStereographic: return 2.0 * std::atan(r / 2.0);
    case Projection::kEquisolid:
      if (r / 2.0 > 1.0) return std::nullopt;
      return 2.0 * std::asin(r / 2.0);
    case Projection::kEquidistant: break;
  }
  if (r > kPi) return std::nullopt;
  return r;
}

void Orientation::Apply(double& dx, double& dy) const {
  const double x = dx;
  const double y = dy;
  switch (code) {
    case 1: dy = -y; break;                // upside down
    case 2: dx = -x; break;                // mirrored
    case 3: dx = -x, dy = -y; break;       // turned 180 degrees
    // Code 4 sends (x, y) to (y, -x) and code 5 sends it to (-y, x), so each reverses the other.
    case 4: dx = y, dy = -x; break;        // turned 90 degrees counterclockwise
    case 5: dx = -y, dy = x; break;        // turned 90 degrees clockwise
    default: break;
  }
}

void Orientation::Undo(double& dx, double& dy) const {
  // The flips and the half turn are their own inverses; the quarter turns
  // undo each other.
  Orientation inverse = *this;
  if (code == 4) inverse.code = 5;
  if (code == 5) inverse.code = 4;
  inverse.Apply(dx, dy);
}

Circle ResolveCircle(int centreX, int centreY, int diameter, int pictureWidth, int pictureHeight) {
  // Any one unusable argument selects the default circle: a 640x480 picture gives centre (320,
  // 240) and radius 240.
  if (diameter <= 0 || centreX < 0 || centreY < 0) {
    return {pictureWidth / 2.0, pictureHeight / 2.0, std::min(pictureWidth, pictureHeight) / 2.0};
  }
  return {static_cast<double>(centreX), static_cast<double>(centreY), diameter / 2.0};
}

PictureProjector::PictureProjector(const LensModel& lens, const Circle& circle, Orientation orientation)
    : lens_(lens), circle_(circle), orientation_(orientation) {}

std::optional<std::pair<double, double>> PictureProjector::Project(const Vec3& d) const {
  // atan2 gives the angle off the axis without normalising d.
  const double h = std::hypot(d.x, d.y);
  const std::optional<double> rho = lens_.RadiusOf(std::atan2(h, d.z));
  // Half a pixel of grace, so that the rim is not eaten by rounding.
  if (!rho || *rho > circle_.radius + 0.5) return std::nullopt;
  double dx = 0;
  double dy = 0;
  // On the axis h is 0, and the point stays at the circle's centre.
  if (h > 0) {
    dx = *rho * d.x / h;
    dy = -*rho * d.y / h;  // the lens frame's y is up, the picture's down
  }
  orientation_.Apply(dx, dy);
  return std::make_pair(circle_.centreX + dx, circle_.centreY + dy);
}

std::optional<Vec3> PictureProjector::Unproject(double x, double y) const {
  double dx = x - circle_.centreX;
  double dy = y - circle_.centreY;
  orientation_.Undo(dx, dy);
  const double rho = std::hypot(dx, dy);
  if (rho > circle_.radius + 0.5) return std::nullopt;
  const std::optional<double> theta = lens_.AngleOf(rho);
  if (!theta) return std::nullopt;
  // Checked after AngleOf so that the division below never sees rho 0; the result is a unit
  // vector.
  if (rho == 0) return Vec3{0, 0, 1};
  const double s = std::sin(*theta);
  return Vec3{s * dx / rho, -s * dy / rho, std::cos(*theta)};
}

// Azimuth 90 gives (-1, 0, 0), the picture's left.
Vec3 AzimuthVector(double azimuthDegrees) {
  const double a = Radians(azimuthDegrees);
  // Azimuth 0 is the picture's bottom (lens y negative), 90 its left.
  return {-std::sin(a), -std::cos(a), 0};
}

Vec3 Direction(double azimuthDegrees, double tiltDegrees) {
  const double t = Radians(tiltDegrees);
  return Sum(Scaled(AzimuthVector(azimuthDegrees), std::sin(t)), Vec3{0, 0, std::cos(t)});
}

void AnglesOf(const Vec3& d, double& azimuthDegrees, double& tiltDegrees) {
  const double h = std::hypot(d.x, d.y);
  tiltDegrees = Degrees(std::atan2(h, d.z));
  // The inverse of AzimuthVector: (0, -1) gives atan2(0, 1) = 0 and (-1, 0) gives 90; a direction
  // on the axis gets azimuth 0.
  azimuthDegrees = h > 0 ? WrapDegrees(Degrees(std::atan2(-d.x, -d.y))) : 0.0;
}

PtzCamera::PtzCamera(double azimuthDegrees, double tiltDegrees, double hFovDegrees, double vFovDegrees, int width,
                     int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
  const double t = Radians(tiltDegrees);
  const Vec3 e = AzimuthVector(azimuthDegrees);
  forward_ = Direction(azimuthDegrees, tiltDegrees);
  // Up leans away from the axis; right = up x forward keeps the lens's
  // handedness (at azimuth 180, tilt 0 the view is the picture's own middle).
  up_ = Vec3{std::cos(t) * e.x, std::cos(t) * e.y, -std::sin(t)};
  right_ = Vec3{e.y, -e.x, 0};
  tanX_ = std::tan(Radians(std::clamp(hFovDegrees, 1.0, 170.0)) / 2.0);
  // With square pixels, a 110-degree view of 640x360 has tanX = tan 55 = 1.428 and tanY = 1.428 *
  // 360 / 640 = 0.803.
  tanY_ = vFovDegrees > 0 ? std::tan(Radians(std::clamp(vFovDegrees, 1.0, 170.0)) / 2.0) : tanX_ * height_ / width_;
}

PanoramaBand PanoramaBand::Make(double centreAzimuth, double hSpan, double vSpan, double vertical, double rimDegrees,
                                int width, int height) {
  PanoramaBand band;
  band.width = std::max(width, 1);
  band.height = std::max(height, 1);
  band.centreAzimuth = centreAzimuth;
  band.hSpan = hSpan > 0 ? std::min(hSpan, 360.0) : 360.0;
  // 360 degrees across 1440x360 gives 360 * 360 / 1440 = 90 degrees down, then capped at the rim
  // angle.
  band.vSpan = vSpan > 0 ? std::min(vSpan, 180.0)
                         : std::min(band.hSpan * band.height / band.width, rimDegrees);
  band.topTilt = rimDegrees - vertical;
  return band;
}

Vec3 PanoramaBand::Ray(double x, double y) const {
  // Column 0 looks at centreAzimuth - hSpan / 2, and row 0 at topTilt, descending towards the
  // axis.
  return Direction(centreAzimuth + hSpan * (x / width - 0.5), topTilt - vSpan * (y / height));
}

TurnedCircle::TurnedCircle(double topAzimuth, double circleRadius, int width, int height)
    : radius_(circleRadius), width_(std::max(width, 1)), height_(std::max(height, 1)) {
  // Turning by topAzimuth + 180 takes the rectangle's up to that azimuth.
  const double phi = Radians(topAzimuth + 180.0);
  cos_ = std::cos(phi);
  sin_ = std::sin(phi);
  // Source pixels per rectangle pixel: radius 500 in a 400x300 rectangle gives 1000 / 300 = 3.33,
  // so the circle spans the shorter side.
  scale_ = 2.0 * circleRadius / std::min(width_, height_);
}

std::optional<std::pair<double, double>> TurnedCircle::Offset(double x, double y) const {
  const double ox = (x - width_ / 2.0) * scale_;
  const double oy = (y - height_ / 2.0) * scale_;
  // Rectangle points beyond the scaled circle are refused before the rotation by phi.
  if (ox * ox + oy * oy > radius_ * radius_) return std::nullopt;
  return std::make_pair(ox * cos_ - oy * sin_, ox * sin_ + oy * cos_);
}

}  // namespace velo::fisheye
