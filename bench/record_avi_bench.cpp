// The AVI writer's throughput on real frames, beside ffmpeg remuxing the same
// frames into AVI (`-c copy -f avi`) in the same run. Both cases write a whole
// file per iteration; the peer's time is taken around its child process, so
// it includes ffmpeg's start-up and its parsing of the elementary stream.
//
// Frames: ffmpeg's testsrc2 pattern, 1280x720 H.264 access units (libx264)
// and 640x480 JPEG frames, made once in a temporary folder.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "record/avi_writer.h"

namespace {

namespace fs = std::filesystem;
using Frames = std::vector<std::vector<uint8_t>>;

// 150 frames at 30 a second make five groups of 30, matching -g 30 when the stream is made.
constexpr int kFrames = 150;

std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Run(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  // True only on a normal exit with status 0; -1 means the shell could not be started.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The frames and the elementary-stream files the peer reads.
struct Material {
  fs::path dir;
  fs::path h264Stream;
  fs::path mjpegStream;
  Frames h264;
  Frames jpeg;
  uint64_t h264Bytes = 0;
  uint64_t jpegBytes = 0;
  bool ok = false;

  Material() {
    std::string pattern = (fs::temp_directory_path() / "velo-avi-bench-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place. On failure dir stays empty, ok stays false, and the
    // destructor removes nothing.
    if (::mkdtemp(pattern.data()) == nullptr) return;
    dir = pattern;
    h264Stream = dir / "in.h264";
    mjpegStream = dir / "in.mjpeg";
    const std::string source = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=rate=30:size=";
    // The H.264 stream is made without B-frames and with a key picture every 30 frames. That keeps
    // access units in decoding order and lets WriteOurs flag every 30th frame as key.
    if (!Run(source + "1280x720 -frames:v " + std::to_string(kFrames) +
             " -c:v libx264 -preset veryfast -bf 0 -g 30 -b:v 4M -pix_fmt yuv420p -f h264 " + h264Stream.string()) ||
        !Run(source + "640x480 -frames:v " + std::to_string(kFrames) + " -c:v mjpeg -q:v 4 -pix_fmt yuvj420p -f mjpeg " +
             mjpegStream.string())) {
      return;
    }
    h264 = SplitAnnexB(ReadFile(h264Stream));
    jpeg = SplitJpeg(ReadFile(mjpegStream));
    for (const auto& f : h264) h264Bytes += f.size();
    for (const auto& f : jpeg) jpegBytes += f.size();
    // ok needs both frame lists non-empty, so a missing encoder or an empty split skips every
    // case.
    ok = !h264.empty() && !jpeg.empty();
  }
  ~Material() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // Access units of a single-slice stream: each slice closes one, carrying the
  // parameter sets and SEI in front of it.
  static Frames SplitAnnexB(const std::vector<uint8_t>& bytes) {
    // NAL units collect in unit until a slice arrives. SPS, PPS, SEI and IDR become one access
    // unit of four NAL units. NAL units after the last slice are not returned.
    Frames units;
    std::vector<uint8_t> unit;
    size_t start = 0;
    auto flush = [&](size_t end) {
      if (end <= start) return;
      unit.insert(unit.end(), bytes.begin() + static_cast<std::ptrdiff_t>(start),
                  bytes.begin() + static_cast<std::ptrdiff_t>(end));
      // This is the offset in unit where the NAL unit just appended starts, start code included.
      const size_t code = unit.size() - (end - start);
      // The start code is three bytes when its third byte is 1 and four bytes otherwise; the NAL
      // header byte follows it.
      const size_t header = code + (bytes[start + 2] == 1 ? 3 : 4);
      const int type = header < unit.size() ? unit[header] & 0x1F : 0;
      // Types 1 and 5 are non-IDR and IDR slices, and each one closes an access unit.
      if (type == 1 || type == 5) units.push_back(std::move(unit)), unit.clear();
    };
    for (size_t i = 1; i + 3 <= bytes.size(); ++i) {
      if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
        // A zero before 00 00 01 belongs to a four-byte start code, so the cut moves back one
        // byte.
        const size_t code = bytes[i - 1] == 0 ? i - 1 : i;
        flush(code);
        start = code;
        // This skips the rest of the start code; with the loop's ++i, scanning resumes after the
        // 01.
        i += 2;
      }
    }
    // This closes the last NAL unit at the end of the data.
    flush(bytes.size());
    return units;
  }

  // JPEG files back to back: each ends at its end-of-image marker.
  static Frames SplitJpeg(const std::vector<uint8_t>& bytes) {
    Frames frames;
    size_t start = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
      // Each frame runs from the previous end through FF D9 inclusive; bytes after the last marker
      // are dropped.
      if (bytes[i] == 0xFF && bytes[i + 1] == 0xD9) {
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(i + 2));
        start = i + 2;
        // This skips the D9 so it cannot start another marker test.
        ++i;
      }
    }
    return frames;
  }
};

Material& Shared() {
  // The material is built once, on first use, and shared by the ours and peer cases, so both read
  // the same frames. It is removed at program exit.
  static Material material;
  return material;
}

void WriteOurs(benchmark::State& state, velo::VideoCodec codec) {
  Material& m = Shared();
  if (!m.ok) {
    state.SkipWithError("ffmpeg with libx264 and mjpeg is needed");
    return;
  }
  const bool h264 = codec == velo::VideoCodec::kH264;
  const Frames& frames = h264 ? m.h264 : m.jpeg;
  velo::AviStreamSettings settings;
  settings.codec = codec;
  settings.width = h264 ? 1280 : 640;
  settings.height = h264 ? 720 : 480;
  const std::string out = (m.dir / "ours.avi").string();
  velo::AviWriter writer;
  // Each iteration writes a whole file from Open to Close into the same path.
  for (auto _ : state) {
    if (writer.Open(out, settings) != velo::AviWriter::kOk) {
      state.SkipWithError("cannot create the output file");
      return;
    }
    // Every JPEG frame is flagged as key; for H.264 only frames 0, 30, 60 and so on are, as the
    // stream was made.
    for (size_t i = 0; i < frames.size(); ++i) writer.WriteVideo(frames[i], !h264 || i % 30 == 0);
    writer.Close();
  }
  // The byte count is the same one WritePeer uses, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (h264 ? m.h264Bytes : m.jpegBytes)));
  state.counters["frames"] = static_cast<double>(frames.size());
}

void WritePeer(benchmark::State& state, velo::VideoCodec codec) {
  Material& m = Shared();
  if (!m.ok) {
    state.SkipWithError("ffmpeg with libx264 and mjpeg is needed");
    return;
  }
  const bool h264 = codec == velo::VideoCodec::kH264;
  // The elementary streams are read as h264 or mjpeg at 30 frames a second, the rate they were
  // made at, and copied into AVI without re-encoding.
  const std::string command = "ffmpeg -nostdin -v error -y -f " + std::string(h264 ? "h264" : "mjpeg") +
                              " -framerate 30 -i " + (h264 ? m.h264Stream : m.mjpegStream).string() +
                              " -c copy -f avi " + (m.dir / "peer.avi").string();
  for (auto _ : state) {
    if (!Run(command)) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (h264 ? m.h264Bytes : m.jpegBytes)));
  state.counters["frames"] = static_cast<double>(h264 ? m.h264.size() : m.jpeg.size());
}

void H264Ours(benchmark::State& state) { WriteOurs(state, velo::VideoCodec::kH264); }
void H264Peer(benchmark::State& state) { WritePeer(state, velo::VideoCodec::kH264); }
void JpegOurs(benchmark::State& state) { WriteOurs(state, velo::VideoCodec::kJpeg); }
void JpegPeer(benchmark::State& state) { WritePeer(state, velo::VideoCodec::kJpeg); }

// Real time is used because the peer's work runs in a child process that the benchmark thread's
// CPU time would not count. The /ours and /peer names pair the cases in RatioReporter's table.
BENCHMARK(H264Ours)->Name("avi_write_h264_1280x720/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(H264Peer)->Name("avi_write_h264_1280x720/peer")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(JpegOurs)->Name("avi_write_jpeg_640x480/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(JpegPeer)->Name("avi_write_jpeg_640x480/peer")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
