#pragma once
// Inputs for the audio player and AAC decoder tests: tones, coded the way a
// camera sends them, and AAC made by the ffmpeg command-line tool.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velo::test {

// `samples` of a sine at `frequency` Hz and peak `amplitude`, at `rate` Hz.
std::vector<int16_t> Tone(size_t samples, int rate, double frequency, double amplitude, size_t phase = 0);

// A tone coded in one of the speech formats (codes 0-5, 7-10), cut into
// frames of `frameMs` as an RTP sender would, with the RTP timestamp step
// of one frame.
struct CodedStream {
  int32_t format = 1;
  int rate = 8000;
  uint32_t frameMs = 20;
  uint32_t timestampStep = 160;
  std::vector<std::vector<uint8_t>> frames;
};
CodedStream SpeechTone(int32_t format, uint32_t durationMs, double frequency = 1000, double amplitude = 8000);

// Runs ffmpeg with `args` (after the common quiet options) for at most 60 s;
// true when it exited with 0. Its output goes to `log`.
bool RunFfmpeg(const std::vector<std::string>& args, const std::filesystem::path& log);

// The whole file; empty when unreadable.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& file);
std::vector<float> ReadFloats(const std::filesystem::path& file);

// Cuts an ADTS stream into its frames by their 13-bit frame lengths; stops
// at the first header that is not ADTS or runs past the end.
std::vector<std::vector<uint8_t>> SplitAdts(std::span<const uint8_t> stream);

}  // namespace velo::test
