/*
 * Builds the inputs for the audio tests. It makes sine PCM, codes it frame by frame in a speech
 * format with the RTP timestamp step set, runs the ffmpeg tool with common quiet options, reads
 * its output files back as bytes or floats, and cuts an ADTS stream into frames.
 */
#include "tests/media/audio_fixtures.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>

#include "media/g711.h"
#include "media/g726.h"
#include "media/l16.h"
#include "tests/support/process.h"

namespace velo::test {

std::vector<int16_t> Tone(size_t samples, int rate, double frequency, double amplitude, size_t phase) {
  std::vector<int16_t> pcm(samples);
  for (size_t i = 0; i < samples; ++i) {
    // phase shifts the sample index, so a tone can start partway into its wave. Values are rounded
    // to the nearest integer.
    const double t = static_cast<double>(i + phase) / rate;
    pcm[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * t)));
  }
  return pcm;
}

CodedStream SpeechTone(int32_t format, uint32_t durationMs, double frequency, double amplitude) {
  CodedStream stream;
  stream.format = format;
  // Codes 8, 9 and 10 select 16, 24 and 48 kHz, and every other code selects 8 kHz. At 8 kHz with
  // 20 ms frames, frameSamples is 160, the default step.
  stream.rate = format == 8 ? 16000 : format == 9 ? 24000 : format == 10 ? 48000 : 8000;
  const size_t frameSamples = static_cast<size_t>(stream.rate) * stream.frameMs / 1000;
  stream.timestampStep = static_cast<uint32_t>(frameSamples);
  // Any duration left over after whole frames is dropped, so 50 ms gives two 20 ms frames.
  const size_t frames = durationMs / stream.frameMs;
  const std::vector<int16_t> pcm = Tone(frames * frameSamples, stream.rate, frequency, amplitude);
  std::unique_ptr<G726Encoder> g726;
  // The format code is cast to G726Rate as it stands.
  if (format >= 2 && format <= 5) g726 = std::make_unique<G726Encoder>(static_cast<G726Rate>(format));
  for (size_t f = 0; f < frames; ++f) {
    const std::span<const int16_t> block(pcm.data() + f * frameSamples, frameSamples);
    // Two bytes a sample, room for L16, the widest format. The buffer is trimmed to the bytes each
    // encoder reports.
    std::vector<uint8_t> coded(frameSamples * 2);
    size_t n = 0;
    if (format == 0) n = g711::EncodeAlaw(block, coded);
    if (format == 1) n = g711::EncodeUlaw(block, coded);
    // ToNetwork reports samples, so the count is doubled to get bytes.
    if (format >= 7 && format <= 10) n = l16::ToNetwork(block, coded) * 2;
    if (g726) n = g726->Encode(block, coded);
    coded.resize(n);
    stream.frames.push_back(std::move(coded));
  }
  return stream;
}

bool RunFfmpeg(const std::vector<std::string>& args, const std::filesystem::path& log) {
  std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Gives the tool at most 60000 ms.
  return RunProgram(argv, 60000, log);
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> ReadFloats(const std::filesystem::path& file) {
  const std::vector<uint8_t> bytes = ReadBytes(file);
  // Trailing bytes too few for a float are left out. The floats keep the byte order of the file.
  std::vector<float> values(bytes.size() / sizeof(float));
  if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
  return values;
}

std::vector<std::vector<uint8_t>> SplitAdts(std::span<const uint8_t> stream) {
  std::vector<std::vector<uint8_t>> frames;
  size_t at = 0;
  // Each pass needs a 7-byte header.
  while (stream.size() - at >= 7) {
    const uint8_t* h = stream.data() + at;
    // Checks the 12-bit sync of all ones and the two zero layer bits. Anything else ends the
    // split.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;
    // The 13-bit length spans three bytes. With h[3]&3 = 0, h[4] = 0x20 and h[5] = 0x60, the
    // result is 256 | 3 = 259.
    const size_t length = (static_cast<size_t>(h[3] & 3) << 11) | (static_cast<size_t>(h[4]) << 3) | (h[5] >> 5);
    // A length under 7 would not move past the header. A length past the end means a cut frame.
    if (length < 7 || length > stream.size() - at) break;
    frames.emplace_back(h, h + length);
    at += length;
  }
  return frames;
}

}  // namespace velo::test
