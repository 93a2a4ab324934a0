#pragma once
// Helpers for the tests that check files with the ffmpeg command-line tools:
// real frames made by ffmpeg, and running ffprobe / ffmpeg on a file.
// POSIX only: the commands run through the shell.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velo::test {

// Runs a shell command, returning its exit status and its stdout (stderr too
// when mergeStderr).
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command, bool mergeStderr = false);

// ffprobe's view of the first video stream: codec_name, r_frame_rate, nb_frames.
struct ProbeResult {
  bool ok = false;
  std::string codec;
  std::string frameRate;
  int64_t frames = -1;
  int64_t audioChunks = -1;  // the audio stream's nb_frames (its length); -1 without one
  std::string raw;
};
ProbeResult Probe(const std::filesystem::path& file);
// ffprobe's list of a file's streams and its duration: `streams` holds a
// "codec_name/codec_type" line per stream (such as "h264/video"); `errors`
// what ffprobe printed at its error level (empty for a clean file).
struct StreamsProbe {
  std::string streams;
  double duration = -1;
  std::string errors;
};
StreamsProbe ProbeStreams(const std::filesystem::path& file);
// `ffmpeg -v error -i file -f null -`: the errors it printed, or empty when it
// decoded cleanly (and exited 0).
std::string DecodeErrors(const std::filesystem::path& file);

// Frames made by ffmpeg from its testsrc2 pattern, read into memory.
// JPEG: one complete JPEG file per frame.
std::vector<std::vector<uint8_t>> MakeJpegFrames(const std::filesystem::path& dir, int count, int width, int height);
// H.264 (libx264, Annex B, no B-frames, an IDR every `gop` frames), split into
// access units shaped as the RTP depacketizer hands them on: SEI dropped, the
// SPS and PPS in front of each IDR slice.
std::vector<std::vector<uint8_t>> MakeH264AccessUnits(const std::filesystem::path& dir, int count, int width,
                                                      int height, int gop);

}  // namespace velo::test
