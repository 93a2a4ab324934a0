/*
 * Runs the ffmpeg and ffprobe command-line tools through the shell for the recording tests.
 * RunCommand wraps popen, and each public function here calls it. The probe functions parse
 * ffprobe's text output into result structs. The frame makers have ffmpeg render its testsrc2
 * pattern into files in a given folder, then read those files back into memory. Missing values
 * come back as -1 or as empty values rather than as errors.
 */
#include "tests/record/ffmpeg_tools.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velo::test {

namespace {

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty range, so callers see an empty vector.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads one value from a '|'-separated compact line. A match counts only at the start of the line
// or right after a '|', so the key is not found as the tail of a longer key. For example,
// "codec_name=h264|codec_type=video" with key codec_type gives "video". An absent key gives an
// empty string.
std::string Field(const std::string& line, const std::string& key) {
  const std::string needle = key + "=";
  size_t at = 0;
  while ((at = line.find(needle, at)) != std::string::npos) {
    if (at == 0 || line[at - 1] == '|') {
      const size_t start = at + needle.size();
      const size_t end = line.find('|', start);
      return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    at += needle.size();
  }
  return {};
}

// Empty text or text that std::stoll cannot parse, such as "N/A", becomes -1.
int64_t Number(const std::string& text) {
  try {
    return text.empty() ? -1 : std::stoll(text);
  } catch (...) {
    return -1;
  }
}

}  // namespace

CommandResult RunCommand(const std::string& command, bool mergeStderr) {
  CommandResult result;
  // Without merging, stderr is discarded, so output holds stdout alone.
  const std::string full = command + (mergeStderr ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  // A command ended by a signal reports -1, and a failed popen keeps the default of -1.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ProbeResult Probe(const std::filesystem::path& file) {
  ProbeResult probe;
  const auto run = RunCommand("ffprobe -v error -count_packets -show_entries "
                              "stream=codec_type,codec_name,r_frame_rate,nb_frames,nb_read_packets "
                              "-of compact=p=0 '" + file.string() + "'");
  probe.raw = run.output;
  if (run.status != 0) return probe;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string type = Field(line, "codec_type");
    // Only the first video stream fills the video fields. Each audio line overwrites audioChunks,
    // so the last audio stream wins.
    if (type == "video" && !probe.ok) {
      probe.ok = true;
      probe.codec = Field(line, "codec_name");
      probe.frameRate = Field(line, "r_frame_rate");
      probe.frames = Number(Field(line, "nb_frames"));
    } else if (type == "audio") {
      probe.audioChunks = Number(Field(line, "nb_frames"));
    }
  }
  return probe;
}

StreamsProbe ProbeStreams(const std::filesystem::path& file) {
  StreamsProbe probe;
  const std::string quoted = "'" + file.string() + "'";
  const auto errors = RunCommand("ffprobe -v error " + quoted + " 2>&1 >/dev/null");
  // A nonzero exit with no text still yields a message, so a failure never reads as a clean file.
  probe.errors = errors.status != 0 && errors.output.empty() ? "ffprobe exited with " + std::to_string(errors.status)
                                                             : errors.output;
  const auto streams = RunCommand("ffprobe -v quiet -show_entries stream=codec_type,codec_name -of csv=p=0 " + quoted);
  // Commas become '/', and each stream keeps its own line.
  for (char c : streams.output) probe.streams += c == ',' ? '/' : c;
  const auto duration = RunCommand("ffprobe -v quiet -show_entries format=duration -of csv=p=0 " + quoted);
  // duration stays -1 when ffprobe fails or prints nothing.
  if (duration.status == 0 && !duration.output.empty()) probe.duration = std::atof(duration.output.c_str());
  return probe;
}

std::string DecodeErrors(const std::filesystem::path& file) {
  const auto run = RunCommand("ffmpeg -nostdin -v error -i '" + file.string() + "' -f null -", true);
  // Same rule as ProbeStreams: a silent failure still yields text.
  if (run.status != 0 && run.output.empty()) return "ffmpeg exited with " + std::to_string(run.status);
  return run.output;
}

std::vector<std::vector<uint8_t>> MakeJpegFrames(const std::filesystem::path& dir, int count, int width,
                                                 int height) {
  std::vector<std::vector<uint8_t>> frames;
  const auto run = RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                              std::to_string(height) + ":rate=30 -frames:v " + std::to_string(count) +
                              " -c:v mjpeg -q:v 5 -pix_fmt yuvj420p '" + (dir / "jpeg%05d.jpg").string() + "'");
  if (run.status != 0) return frames;
  // ffmpeg's %05d numbering starts at 1, so i=3 reads jpeg00003.jpg. Any missing or empty frame
  // discards the whole set.
  for (int i = 1; i <= count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "jpeg%05d.jpg", i);
    frames.push_back(ReadWholeFile(dir / name));
    if (frames.back().empty()) return {};
  }
  return frames;
}

std::vector<std::vector<uint8_t>> MakeH264AccessUnits(const std::filesystem::path& dir, int count, int width,
                                                      int height, int gop) {
  const auto stream = dir / "stream.h264";
  const auto run = RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                              std::to_string(height) + ":rate=30 -frames:v " + std::to_string(count) +
                              " -c:v libx264 -preset ultrafast -bf 0 -g " + std::to_string(gop) +
                              " -pix_fmt yuv420p -f h264 '" + stream.string() + "'");
  if (run.status != 0) return {};
  const std::vector<uint8_t> bytes = ReadWholeFile(stream);

  // NAL units without their start codes.
  std::vector<std::pair<size_t, size_t>> nals;
  size_t start = std::string::npos;
  // Scans for 00 00 01. The extra leading zero of a four-byte start code is trimmed at the
  // trimming loop, as a trailing zero of the previous NAL.
  for (size_t i = 0; i + 3 <= bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      if (start != std::string::npos) {
        size_t end = i;
        while (end > start && bytes[end - 1] == 0) --end;
        nals.emplace_back(start, end);
      }
      start = i + 3;
      // Together with the loop's ++i, this skips past the three start-code bytes.
      i += 2;
    }
  }
  // The last NAL runs to the end of the file.
  if (start != std::string::npos) nals.emplace_back(start, bytes.size());

  std::vector<std::vector<uint8_t>> units;
  std::vector<uint8_t> sps;
  std::vector<uint8_t> pps;
  for (const auto& [from, to] : nals) {
    // Back-to-back start codes give empty ranges, and these are skipped.
    if (to <= from) continue;
    // Each NAL is rewritten behind a four-byte 00 00 00 01 start code.
    std::vector<uint8_t> nal(4 + (to - from), 0);
    nal[3] = 1;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to),
              nal.begin() + 4);
    // The low five bits of the NAL header give the H.264 type: 7 is SPS, 8 is PPS, 5 is an IDR
    // slice, and 1 is a non-IDR slice.
    const int type = bytes[from] & 0x1F;
    if (type == 7) sps = nal;
    if (type == 8) pps = nal;
    if (type != 1 && type != 5) continue;  // SEI, AUD and the parameter sets themselves
    // One slice per picture (x264's default): each slice is an access unit.
    std::vector<uint8_t> unit;
    // An IDR slice gets the most recent SPS and PPS placed in front. These stay empty if none has
    // been seen yet.
    if (type == 5) {
      unit = sps;
      unit.insert(unit.end(), pps.begin(), pps.end());
    }
    unit.insert(unit.end(), nal.begin(), nal.end());
    units.push_back(std::move(unit));
  }
  return units;
}

}  // namespace velo::test
