/*
 * Expected results for three parsers: motion-part text gives an enabled flag, a sensitivity and a
 * level; face-part text gives an enabled flag and boxes; token text gives a token list and the
 * number of bytes consumed. Each case's seed names its seed file.
 */
#pragma once
// Event-stream parts and token-stream texts with what the parse must make of
// them: one list for the unit test (tests/http/event_parts_test.cpp) and the
// fuzz seeds (fuzz/corpus/{motion_part,face_part,motion_tokens}/case_<seed>,
// written by fuzz_seed_writer).

#include <vector>

#include "net/http/event_parts.h"

namespace velo::cases {

struct MotionPartCase {
  const char* seed;
  const char* text;
  MotionPart expected;
};

// The expected triple is enabled, sensitivity, level. Values are clamped to 0..100 (4500 gives
// 100, -5 gives 0). A key counts only when a ';' follows it. Leading blanks and '+' are accepted,
// and digits stop at the first non-digit ("12abc" gives 12). A missing or non-numeric Enabled
// zeroes everything.
inline const std::vector<MotionPartCase> kMotionPartCases = {
    {"disabled", "Enabled=0;Sensitivity=50;Level=30;", {false, 0, 0}},
    {"enabled", "Enabled=1;Sensitivity=80;Level=45;", {true, 80, 45}},
    {"with_part_head", "Content-Type: text/plain\r\nContent-Length: 35\r\n\r\nEnabled=1;Sensitivity=60;Level=7;\r\n",
     {true, 60, 7}},
    {"missing_level", "Enabled=1;Sensitivity=80;", {true, 80, 0}},
    {"level_without_semicolon", "Enabled=1;Sensitivity=80;Level=45", {true, 80, 0}},
    {"missing_enabled", "Sensitivity=80;Level=45;", {false, 0, 0}},
    {"enabled_any_nonzero", "Enabled=-3;Sensitivity=1;Level=2;", {true, 1, 2}},
    {"level_too_high", "Enabled=1;Sensitivity=80;Level=4500;", {true, 80, 100}},
    {"negative_values", "Enabled=1;Sensitivity=-5;Level=-1;", {true, 0, 0}},
    {"huge_number", "Enabled=1;Sensitivity=99999999999999999999999;Level=12abc;", {true, 100, 12}},
    {"blank_before_number", "Enabled= 1;Sensitivity= +70;Level=\t33;", {true, 70, 33}},
    {"not_a_number", "Enabled=yes;Sensitivity=80;Level=45;", {false, 0, 0}},
    {"empty", "", {false, 0, 0}},
};

struct FacePartCase {
  const char* seed;
  const char* text;
  bool enabled;
  std::vector<FaceBox> faces;
};

// A box is four '_'-joined numbers clamped to 0..1. Other shapes and non-finite values are
// skipped. The leading count does not limit how many boxes are read, but a negative count gives
// none. A disabled part keeps no boxes.
inline const std::vector<FacePartCase> kFacePartCases = {
    {"two_faces", "Enabled=1;_Face=2,0.1_0.2_0.3_0.4,0.5_0.5_0.6_0.7;", true,
     {{0.1, 0.2, 0.3, 0.4}, {0.5, 0.5, 0.6, 0.7}}},
    {"zero_count", "Enabled=1;_Face=0;", true, {}},
    {"disabled", "Enabled=0;_Face=1,0.1_0.2_0.3_0.4;", false, {}},
    {"spaces_and_commas", "Enabled=1;_Face=2 0.1_0.1_0.2_0.2 ,, 0.3_0.3_0.1_0.1;", true,
     {{0.1, 0.1, 0.2, 0.2}, {0.3, 0.3, 0.1, 0.1}}},
    // The count is not trusted to say how many boxes follow.
    {"count_below_boxes", "Enabled=1;_Face=1,0.1_0.1_0.1_0.1,0.2_0.2_0.2_0.2;", true,
     {{0.1, 0.1, 0.1, 0.1}, {0.2, 0.2, 0.2, 0.2}}},
    {"bad_boxes_skipped", "Enabled=1;_Face=4,0.1_0.2_0.3,x_y_z_w,0.1_0.2_0.3_0.4_0.5,0.4_0.3_0.2_0.1;", true,
     {{0.4, 0.3, 0.2, 0.1}}},
    {"out_of_range_clamped", "Enabled=1;_Face=1,-2_0.5_7_1e300;", true, {{0, 0.5, 1, 1}}},
    {"not_finite_skipped", "Enabled=1;_Face=2,nan_0_0_0,inf_0_0_0;", true, {}},
    {"negative_count", "Enabled=1;_Face=-1,0.1_0.2_0.3_0.4;", true, {}},
    {"no_face_key", "Enabled=1;", true, {}},
};

struct MotionTokenCase {
  const char* seed;
  const char* text;
  std::vector<MotionToken> tokens;
  size_t consumed;
};

using TokenKind = MotionToken::Kind;

// Two hex digits before '$', in either case, form a value. Values up to 0x64 are a level ("1E"
// gives 30). Values from 0x65 to 0xC8 are a sensitivity less 100 (0x96 gives 50). Higher values
// mean disabled. Only the last two digits of a longer run count. The consumed count stops before
// an unfinished tail; a run with no '$' keeps its last two bytes (16 gives 14).
inline const std::vector<MotionTokenCase> kMotionTokenCases = {
    {"level_sensitivity_off", "1E$96$D2$",
     {{TokenKind::kLevel, 30}, {TokenKind::kSensitivity, 50}, {TokenKind::kDisabled, 0}}, 9},
    {"bounds", "00$64$65$C8$C9$FF$",
     {{TokenKind::kLevel, 0},
      {TokenKind::kLevel, 100},
      {TokenKind::kSensitivity, 1},
      {TokenKind::kSensitivity, 100},
      {TokenKind::kDisabled, 0},
      {TokenKind::kDisabled, 0}},
     18},
    {"lower_case", "1e$", {{TokenKind::kLevel, 30}}, 3},
    {"unfinished_token_kept", "1E$2", {{TokenKind::kLevel, 30}}, 3},
    {"only_two_digits_kept", "0123456789ABCDEF", {}, 14},
    {"longer_run_uses_last_two", "ABC0A$", {{TokenKind::kLevel, 10}}, 6},
    {"dollar_without_digits", "$$x$G1$", {}, 7},
    {"first_two_bytes_too_early", "A$", {}, 2},
    {"noise_between", "\r\n32$ zz 05$\n", {{TokenKind::kLevel, 50}, {TokenKind::kLevel, 5}}, 13},
};

}  // namespace velo::cases
