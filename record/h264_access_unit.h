#pragma once
// What the recorder needs to know about an H.264 (or H.265) access unit in Annex B form
// (every NAL unit behind a 00 00 01 or 00 00 00 01 start code): whether it
// starts with an IDR slice, or with parameter sets to remember, and whether
// it carries a picture to record. Pure: spans into the caller's bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace velo {

inline constexpr uint8_t kH264NalIdrSlice = 5;
inline constexpr uint8_t kH264NalSps = 7;
inline constexpr uint8_t kH264NalPps = 8;
inline constexpr uint8_t kH264NalAccessUnitDelimiter = 9;

// Position of the next 00 00 01 at or after `from`, or the frame size.
size_t FindH264StartCode(std::span<const uint8_t> frame, size_t from);

struct H264RecordFrame {
  enum class Kind {
    kIgnored,         // shorter than 5 bytes or not starting with a start code
    kIdrSlice,        // starts with an IDR slice: record behind the stored SPS and PPS
    kParameterSets,   // starts with an SPS or PPS: remember them; record when a picture follows
    kOther,           // any other first unit: record as a non-key frame
  };
  Kind kind = Kind::kIgnored;
  // For kParameterSets: the last SPS and PPS of the leading run, each with its
  // start code (a zero byte in front of the next start code belongs to that
  // one); empty when the run has none.
  std::span<const uint8_t> sps;
  std::span<const uint8_t> pps;
  // For kParameterSets: more than a stub follows the parameter sets, so the
  // whole frame is recorded.
  bool hasPicture = false;
  // kIdrSlice always; kParameterSets when an IDR slice follows them.
  bool key = false;
};

H264RecordFrame InspectH264Frame(std::span<const uint8_t> frame);

// The same for an H.265 access unit, in the same terms: kIdrSlice for a unit
// that starts with a random-access picture (IDR, CRA or BLA), kParameterSets
// for one that starts with VPS, SPS or PPS, whose whole leading run is
// returned in `sps` (`pps` stays empty).
H264RecordFrame InspectH265Frame(std::span<const uint8_t> frame);

}  // namespace velo
