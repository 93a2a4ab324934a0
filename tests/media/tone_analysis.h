#pragma once
// Reading what an audio output played: raw 16-bit PCM files (as SDL's disk
// audio driver writes them: native byte order, channels interleaved, no
// header) and the measures the audio tests check - tone frequency, level per
// window, where sound starts and stops.
//
//   auto pcm = test::ReadPcm(file);                     // all channels
//   auto left = test::Channel(pcm, 2, 0);               // one of them
//   auto spans = test::SoundSpans(left, rate, 20, 300); // 20 ms windows, RMS > 300
//   double hz = test::ToneFrequency(test::Slice(left, spans[0]), rate);

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace velo::test {

// The samples of a raw s16 native-endian file (empty when unreadable; an odd
// trailing byte is ignored).
std::vector<int16_t> ReadPcm(const std::filesystem::path& file);

// One channel of interleaved samples.
std::vector<int16_t> Channel(std::span<const int16_t> interleaved, int channels, int channel);

// Frequency of the dominant tone in Hz, from the time between the first and
// the last rising zero crossing (interpolated between samples), 0 when there
// are fewer than two. Meant for a clean tone; noise near zero adds crossings.
double ToneFrequency(std::span<const int16_t> samples, int rate);

// Share (0-1) of the signal's power at `frequency` (Goertzel): near 1 for a
// pure tone at that frequency, near 0 for another frequency or silence.
double ToneShare(std::span<const int16_t> samples, int rate, double frequency);

// Root mean square of the samples (0 for none).
double Rms(std::span<const int16_t> samples);

// RMS of each whole window of `windowMs`.
std::vector<double> WindowRms(std::span<const int16_t> samples, int rate, int windowMs);

// A run of windows louder than a threshold, in samples from the start:
// [begin, end).
struct SampleSpan {
  size_t begin = 0;
  size_t end = 0;
  size_t size() const { return end - begin; }
  double Seconds(int rate) const { return static_cast<double>(size()) / rate; }
  double StartSeconds(int rate) const { return static_cast<double>(begin) / rate; }
};

// The runs of consecutive `windowMs` windows whose RMS exceeds `threshold`,
// in order. A gap shorter than `bridgeMs` between two runs joins them.
std::vector<SampleSpan> SoundSpans(std::span<const int16_t> samples, int rate, int windowMs, double threshold,
                                   int bridgeMs = 0);

// The longest of the spans (an empty span when there are none).
SampleSpan Longest(const std::vector<SampleSpan>& spans);

// The samples of a span, with `trimMs` taken off each end (edges of a sound
// are where chunks start and stop, not where the tone is steady).
std::span<const int16_t> Slice(std::span<const int16_t> samples, const SampleSpan& span, int rate = 0,
                               int trimMs = 0);

}  // namespace velo::test
