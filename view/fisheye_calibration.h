#pragma once
// Finding the fisheye circle on a picture, and the marks that show it to the
// installer. Pure functions over a 24-bit picture (blue, green, red; rows
// bottom-up in memory, padded to 4 bytes); coordinates are counted from the
// top-left corner.
//
// Threads: none of their own; the video window calls them on its render
// thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velo {

struct FisheyeCircle {
  int32_t x = -1;
  int32_t y = -1;
  int32_t diameter = 0;
};

// The box the circle's centre is meant to stay in; a side outside the
// picture is not drawn (the defaults draw none).
struct FisheyeConstraint {
  int32_t left = -1;
  int32_t top = -1;
  int32_t right = 9999;
  int32_t bottom = 9999;
};

// "L_T_R_B": up to four integers, each read as atoi reads it; the ones
// missing keep their defaults.
FisheyeConstraint ParseFisheyeConstraint(const std::string& value);

// The circle of bright pixels (blue above 64): its diameter is the longest
// row count of bright pixels, its x the leftmost bright column plus half of
// that, its y the mean over the columns 10 .. width - 11 of the mean bright
// row of each column that has more than 10 and fewer than height - 10 bright
// rows (height / 2 when none has). Nothing when the span is shorter than the
// picture or the size is unusable.
std::optional<FisheyeCircle> DetectFisheyeCircle(std::span<const uint8_t> bits, int width, int height);

// Draws into the picture: a red ring of the pixels 2 or less from the circle
// (radius diameter / 2), a red cross at its centre (bars 4 pixels thick, from
// 10 before to 9 after the centre) and the constraint box in green (sides 4
// pixels thick, from 2 before to 1 after each line) for the sides inside the
// picture. False (nothing drawn) when the span is shorter than the picture.
bool DrawFisheyeCalibrationMarks(std::span<uint8_t> bits, int width, int height, const FisheyeCircle& circle,
                                 const FisheyeConstraint& constraint);

}  // namespace velo
