// Our G.711 and G.726 against FFmpeg's, through the ffmpeg command-line tool:
// a 1 kHz tone with noise (8 kHz mono s16le) is encoded by FFmpeg and decoded
// by both, and encoded by us and decoded by both.
//
// G.711 is a fixed table: both directions must agree sample for sample.
//
// G.726 is compared with a tolerance, because FFmpeg's G.726 is not a
// faithful rendering of the standard's integer blocks (ours is, block for
// block): it rounds the scale factor filter (FILTD), the speed control
// averages (FILTA, FILTB, FILTC) and the a2 update differently, so the two
// decoders drift apart by a few steps of the 14-bit signal while following
// the same waveform, now and then apart by more than the coding noise while
// the mismatched predictors settle. At 16, 24 and 32 kbit/s the two decodings
// of one stream must agree to 15 dB SNR (measured on this input: 21-26 dB;
// a wrong bit order or table gives below 5 dB).
// At 40 kbit/s FFmpeg also leaks the zero-section coefficients by 2^-8 where
// the standard says 2^-9, so its encoder and a standard decoder do not
// interoperate at all; there the test holds our round trip to the quality of
// FFmpeg's own round trip instead.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "media/g711.h"
#include "media/g726.h"
#include "tests/support/process.h"

namespace velo {
namespace {

namespace fs = std::filesystem;

constexpr int kRate = 8000;
constexpr size_t kSamples = 4 * kRate;

// A 1 kHz tone at about -10 dBFS with white noise about 20 dB below it,
// from a fixed generator so every run sees the same input.
std::vector<int16_t> ToneWithNoise() {
  std::vector<int16_t> pcm(kSamples);
  uint32_t lcg = 12345;
  for (size_t i = 0; i < kSamples; ++i) {
    lcg = lcg * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(lcg >> 8) / (1 << 24) - 0.5) * 2000;
    const double tone = 10000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / kRate);
    pcm[i] = static_cast<int16_t>(std::lround(tone + noise));
  }
  return pcm;
}

template <typename T>
void WriteFile(const fs::path& path, const std::vector<T>& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size() * sizeof(T)));
}

template <typename T>
std::vector<T> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<T> data(bytes.size() / sizeof(T));
  std::memcpy(data.data(), bytes.data(), data.size() * sizeof(T));
  return data;
}

// Runs ffmpeg with `args` (output to `log`), at most 60 s. True on exit 0.
bool RunFfmpeg(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error"};
  all.insert(all.end(), args.begin(), args.end());
  return test::RunProgram(all, 60000, log);
}

double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& test) {
  double signal = 0;
  double noise = 0;
  for (size_t i = 0; i < reference.size() && i < test.size(); ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    const double e = static_cast<double>(reference[i]) - test[i];
    noise += e * e;
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

struct CodecCase {
  const char* name;
  std::vector<std::string> encode;  // ffmpeg output options for the coded file
  std::vector<std::string> decode;  // ffmpeg input options to read it back
  int g726Bits;                     // 0 for G.711
  bool alaw;
  // Two decodings of one stream: SNR of ours against FFmpeg's that must be
  // reached; infinity means identical samples; 0 means not comparable.
  double crossDb;
};

std::vector<std::string> G726Encode(int bits) {
  return {"-c:a", "adpcm_g726le", "-code_size", std::to_string(bits), "-f", "g726le"};
}
std::vector<std::string> G726Decode(int bits) {
  return {"-f", "g726le", "-code_size", std::to_string(bits), "-sample_rate", "8000"};
}

const double kExact = INFINITY;

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

const CodecCase kCases[] = {
    {"pcm_alaw", {"-c:a", "pcm_alaw", "-f", "alaw"}, {"-f", "alaw", "-ar", "8000", "-ac", "1"}, 0, true, kExact},
    {"pcm_mulaw", {"-c:a", "pcm_mulaw", "-f", "mulaw"}, {"-f", "mulaw", "-ar", "8000", "-ac", "1"}, 0, false, kExact},
    {"g726_16", G726Encode(2), G726Decode(2), 2, false, 15},
    {"g726_24", G726Encode(3), G726Decode(3), 3, false, 15},
    {"g726_32", G726Encode(4), G726Decode(4), 4, false, 15},
    {"g726_40", G726Encode(5), G726Decode(5), 5, false, 0},
};

std::vector<int16_t> OurDecode(const CodecCase& c, const std::vector<uint8_t>& coded) {
  if (c.g726Bits == 0) {
    std::vector<int16_t> pcm(coded.size());
    if (c.alaw) {
      g711::DecodeAlaw(coded, pcm);
    } else {
      g711::DecodeUlaw(coded, pcm);
    }
    return pcm;
  }
  const auto rate = static_cast<G726Rate>(c.g726Bits);
  G726Decoder decoder(rate);
  std::vector<int16_t> pcm(G726Decoder::SamplesFor(rate, coded.size()));
  pcm.resize(decoder.Decode(coded, pcm));
  return pcm;
}

std::vector<uint8_t> OurEncode(const CodecCase& c, const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> coded(pcm.size());
  if (c.g726Bits == 0) {
    if (c.alaw) {
      g711::EncodeAlaw(pcm, coded);
    } else {
      g711::EncodeUlaw(pcm, coded);
    }
    return coded;
  }
  G726Encoder encoder(static_cast<G726Rate>(c.g726Bits));
  coded.resize(encoder.Encode(pcm, coded));
  return coded;
}

class CodecAgainstFfmpeg : public testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed: no reference to compare with";
    input_ = ToneWithNoise();
    WriteFile(dir_.path() / "input.raw", input_);
  }

  // FFmpeg: PCM file -> coded file.
  void FfmpegEncode(const fs::path& coded) {
    std::vector<std::string> args = {"-f", "s16le", "-ar", "8000", "-ac", "1", "-i", (dir_.path() / "input.raw").string()};
    const auto& extra = GetParam().encode;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(coded.string());
    ASSERT_TRUE(RunFfmpeg(args, dir_.path() / "ffmpeg.log")) << Log();
  }

  // FFmpeg: coded file -> PCM samples.
  std::vector<int16_t> FfmpegDecode(const fs::path& coded) {
    std::vector<std::string> args = GetParam().decode;
    const auto out = coded.string() + ".pcm";
    args.insert(args.end(), {"-i", coded.string(), "-f", "s16le", "-c:a", "pcm_s16le", out});
    EXPECT_TRUE(RunFfmpeg(args, dir_.path() / "ffmpeg.log")) << Log();
    return ReadFile<int16_t>(out);
  }

  std::string Log() const {
    std::ifstream in(dir_.path() / "ffmpeg.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void ExpectSameDecoding(const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs, const char* what) {
    const CodecCase& c = GetParam();
    ASSERT_EQ(ours.size(), theirs.size()) << what;
    const double db = SnrDb(theirs, ours);
    RecordProperty(what, std::to_string(db));
    if (std::isinf(c.crossDb)) {
      size_t differing = 0;
      for (size_t i = 0; i < ours.size(); ++i) differing += ours[i] != theirs[i];
      EXPECT_EQ(differing, 0u) << what << ": samples that differ from FFmpeg's decoding";
    } else if (c.crossDb > 0) {
      EXPECT_GE(db, c.crossDb) << what << ": ours against FFmpeg's decoding of the same stream";
    }
  }

  test::TempDir dir_{"velo-codec"};
  std::vector<int16_t> input_;
};

TEST_P(CodecAgainstFfmpeg, OurDecoderOnFfmpegsStream) {
  const fs::path coded = dir_.path() / "ffmpeg.coded";
  ASSERT_NO_FATAL_FAILURE(FfmpegEncode(coded));
  const auto bytes = ReadFile<uint8_t>(coded);
  ASSERT_FALSE(bytes.empty());
  const auto theirs = FfmpegDecode(coded);
  ASSERT_GE(theirs.size(), kSamples - 16) << "FFmpeg decoded too little";
  ExpectSameDecoding(OurDecode(GetParam(), bytes), theirs, "decoding FFmpeg's stream");
}

TEST_P(CodecAgainstFfmpeg, FfmpegsDecoderOnOurStream) {
  const CodecCase& c = GetParam();
  const auto coded = OurEncode(c, input_);
  ASSERT_FALSE(coded.empty());
  const fs::path file = dir_.path() / "ours.coded";
  WriteFile(file, coded);
  const auto ours = OurDecode(c, coded);
  ASSERT_EQ(ours.size(), input_.size());
  ExpectSameDecoding(ours, FfmpegDecode(file), "decoding our stream");

  // Both must also be near the input, or agreeing would prove nothing.
  const double minimumDb = c.g726Bits == 0 ? 30 : 3.0 * c.g726Bits + 1;
  const double oursDb = SnrDb(input_, ours);
  RecordProperty("round trip dB", std::to_string(oursDb));
  EXPECT_GE(oursDb, minimumDb) << "our encoder and decoder against the input";
}

// Where the decoders are not comparable, our round trip must be as good as
// FFmpeg's own.
TEST_P(CodecAgainstFfmpeg, RoundTripQualityMatchesFfmpegs) {
  const CodecCase& c = GetParam();
  const fs::path coded = dir_.path() / "ffmpeg.coded";
  ASSERT_NO_FATAL_FAILURE(FfmpegEncode(coded));
  const double theirsDb = SnrDb(input_, FfmpegDecode(coded));
  const double oursDb = SnrDb(input_, OurDecode(c, OurEncode(c, input_)));
  EXPECT_GE(oursDb, theirsDb - 1.0) << "ours " << oursDb << " dB, FFmpeg's " << theirsDb << " dB";
}

INSTANTIATE_TEST_SUITE_P(Codecs, CodecAgainstFfmpeg, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CodecCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace velo
