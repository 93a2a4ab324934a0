/*
 * Measures over 16-bit PCM: ReadPcm loads a raw file, Channel picks one channel, and the rest
 * estimate pitch, tone share and loudness. SoundSpans builds on WindowRms to find loud runs,
 * Longest picks one, and Slice turns it into trimmed samples for ToneFrequency or ToneShare.
 */
#include "tests/media/tone_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>

namespace velo::test {

std::vector<int16_t> ReadPcm(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Halving drops an odd trailing byte; the bytes are copied in the host's order.
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::vector<int16_t> Channel(std::span<const int16_t> interleaved, int channels, int channel) {
  std::vector<int16_t> out;
  if (channels <= 0 || channel < 0 || channel >= channels) return out;
  out.reserve(interleaved.size() / static_cast<size_t>(channels));
  // Starts at the channel's own slot and steps one frame at a time: with 2 channels, channel 1
  // reads indices 1, 3, 5 and so on.
  for (size_t i = static_cast<size_t>(channel); i < interleaved.size(); i += static_cast<size_t>(channels)) {
    out.push_back(interleaved[i]);
  }
  return out;
}

double ToneFrequency(std::span<const int16_t> samples, int rate) {
  double first = -1;
  double last = -1;
  size_t crossings = 0;
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      // Where the line between the two samples meets zero.
      const double a = samples[i - 1];
      const double b = samples[i];
      // Linear interpolation: from -100 to 300 the zero lies a quarter of the way, at i - 1 +
      // 0.25.
      const double at = static_cast<double>(i - 1) + (-a) / (b - a);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings < 2 || last <= first) return 0;
  // Between the first and last crossing lie crossings - 1 whole periods: 11 crossings spanning 480
  // samples at 48000 Hz give 10*48000/480 = 1000 Hz.
  return static_cast<double>(crossings - 1) * rate / (last - first);
}

double ToneShare(std::span<const int16_t> samples, int rate, double frequency) {
  if (samples.empty() || rate <= 0) return 0;
  const double w = 2 * std::numbers::pi * frequency / rate;
  const double coefficient = 2 * std::cos(w);
  double s1 = 0;
  double s2 = 0;
  double energy = 0;
  for (int16_t x : samples) {
    const double s = x + coefficient * s1 - s2;
    s2 = s1;
    s1 = s;
    energy += static_cast<double>(x) * x;
  }
  if (energy <= 0) return 0;
  // |X(f)|^2 over N samples is N/2 times the power of a sinusoid at f, and
  // the total energy is N times the mean power: their ratio is the share.
  const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2 * power / (static_cast<double>(samples.size()) * energy);
}

double Rms(std::span<const int16_t> samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (int16_t x : samples) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::vector<double> WindowRms(std::span<const int16_t> samples, int rate, int windowMs) {
  std::vector<double> out;
  // Window length in samples, truncated: 20 ms at 8000 Hz is 160; a trailing partial window is not
  // measured.
  const size_t window = static_cast<size_t>(rate) * static_cast<size_t>(windowMs) / 1000;
  if (window == 0) return out;
  for (size_t at = 0; at + window <= samples.size(); at += window) out.push_back(Rms(samples.subspan(at, window)));
  return out;
}

std::vector<SampleSpan> SoundSpans(std::span<const int16_t> samples, int rate, int windowMs, double threshold,
                                   int bridgeMs) {
  std::vector<SampleSpan> spans;
  const size_t window = static_cast<size_t>(rate) * static_cast<size_t>(windowMs) / 1000;
  if (window == 0) return spans;
  const size_t bridge = static_cast<size_t>(rate) * static_cast<size_t>(bridgeMs) / 1000;
  const std::vector<double> levels = WindowRms(samples, rate, windowMs);
  for (size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] <= threshold) continue;
    const size_t begin = i * window;
    const size_t end = begin + window;
    // A loud window joins the last span when it starts within `bridge` samples of that span's end;
    // a window right after the span always joins, since its begin equals the span's end.
    if (!spans.empty() && begin <= spans.back().end + bridge) {
      spans.back().end = end;
    } else {
      spans.push_back({begin, end});
    }
  }
  return spans;
}

SampleSpan Longest(const std::vector<SampleSpan>& spans) {
  SampleSpan longest;
  for (const SampleSpan& span : spans) {
    // Strictly greater, so the first of equally long spans wins; with no spans the default {0, 0}
    // is returned.
    if (span.size() > longest.size()) longest = span;
  }
  return longest;
}

std::span<const int16_t> Slice(std::span<const int16_t> samples, const SampleSpan& span, int rate, int trimMs) {
  const size_t trim = rate > 0 && trimMs > 0 ? static_cast<size_t>(rate) * static_cast<size_t>(trimMs) / 1000 : 0;
  // Both ends are clamped to the samples, and an end trimmed below the begin collapses to an empty
  // slice: a span [0, 480) with a trim of 240 gives begin 240 and end 240.
  size_t begin = std::min(span.begin + trim, samples.size());
  size_t end = std::min(span.end, samples.size());
  end = end > trim ? end - trim : 0;
  if (end < begin) end = begin;
  return samples.subspan(begin, end - begin);
}

}  // namespace velo::test
