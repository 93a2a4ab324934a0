#include "media/g726.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

namespace velo {
namespace {

// Per-rate tables of the standard: quantizer decision levels (normalized log
// domain), reconstruction levels per codeword, the scale factor multiplier
// W(I) (already scaled to the yu arithmetic) and F(I) for the speed control.
struct RateTables {
  std::span<const int> decision;
  std::span<const int> reconstruction;
  std::span<const int> scaleMultiplier;
  std::span<const int> speed;
};

constexpr int kDecision16[] = {261};
constexpr int kReconstruction16[] = {116, 365, 365, 116};
constexpr int kScale16[] = {-704, 14048, 14048, -704};
constexpr int kSpeed16[] = {0, 0xE00, 0xE00, 0};

constexpr int kDecision24[] = {8, 218, 331};
constexpr int kReconstruction24[] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int kScale24[] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr int kSpeed24[] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

constexpr int kDecision32[] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int kReconstruction32[] = {-2048, 4, 135, 213, 273, 323, 373, 425,
                                     425,   373, 323, 273, 213, 135, 4,   -2048};
constexpr int kScale32[] = {-384,  576,   1312,  2048,  3584,  6336,  11360, 35904,
                            35904, 11360, 6336,  3584,  2048,  1312,  576,   -384};
constexpr int kSpeed32[] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00, 0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

constexpr int kDecision40[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
constexpr int kReconstruction40[] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429,
                                     459,   488, 514, 539, 566, 566, 539, 514, 488, 459, 429,
                                     395,   358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr int kScale40[] = {448,   448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728,  7008,
                            8960,  11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960,  7008,
                            5728,  4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
constexpr int kSpeed40[] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                            0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                            0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

RateTables TablesFor(G726Rate rate) {
  switch (rate) {
    case G726Rate::k16:
      return {kDecision16, kReconstruction16, kScale16, kSpeed16};
    case G726Rate::k24:
      return {kDecision24, kReconstruction24, kScale24, kSpeed24};
    case G726Rate::k32:
      return {kDecision32, kReconstruction32, kScale32, kSpeed32};
    case G726Rate::k40:
      break;
  }
  return {kDecision40, kReconstruction40, kScale40, kSpeed40};
}

// Negative zero of the 11-bit floating form (sign set, exponent 0, mantissa
// 32), as a sign-extended 16-bit value.
constexpr int kNegativeZeroFloat = static_cast<int16_t>(0xFC20);

// Number of powers of two (1, 2, 4 ... 0x4000) that are <= value: the
// exponent of the standard's floating conversions.
int Exponent(int value) {
  return value <= 0 ? 0 : std::min(static_cast<int>(std::bit_width(static_cast<unsigned>(value))), 15);
}

// Count of decision levels at or below `value`.
int Level(int value, std::span<const int> levels) {
  int i = 0;
  while (i < static_cast<int>(levels.size()) && value >= levels[i]) ++i;
  return i;
}

// FMULT: a 16-bit predictor coefficient times a value in the 11-bit
// floating form (sign, 4-bit exponent, 6-bit mantissa). The coefficient is
// taken to the same form (13-bit magnitude, 6-bit mantissa with its leading
// one), the mantissas multiplied with rounding, and the result scaled back
// by the sum of the exponents; it keeps one extra bit, which the halving of
// the summed estimate removes.
inline int FloatMultiply(int an, int srn) {
  const int anmag = an > 0 ? an : ((-an) & 0x1FFF);
  const int anexp = static_cast<int>(std::bit_width(static_cast<unsigned>(anmag)));
  const int anmant = anmag == 0 ? 32 : (anmag << 6) >> anexp;
  const int wanexp = anexp + ((srn >> 6) & 0xF) - 19;
  const int wanmant = (anmant * (srn & 0x3F) + 0x30) >> 4;
  const int product = wanexp >= 0 ? ((wanmant << wanexp) & 0x7FFF) : (wanmant >> -wanexp);
  return (an ^ srn) < 0 ? -product : product;
}

// Magnitude to the 11-bit floating form; `negative` sets the sign.
int ToFloat(int magnitude, bool negative) {
  if (magnitude == 0) return negative ? kNegativeZeroFloat : 0x20;
  const int exp = Exponent(magnitude);
  const int value = (exp << 6) + ((magnitude << 6) >> exp);
  return negative ? value - 0x400 : value;
}

struct Prediction {
  int se;   // signal estimate
  int sez;  // estimate of the zero section alone
};

// The standard's adders are 16-bit two's complement: wrap as they do.
int Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

Prediction Predict(const G726State& s) {
  int sezi = 0;
  for (int i = 0; i < 6; ++i) sezi += FloatMultiply(s.b[i] >> 2, s.dq[i]);
  sezi = Wrap16(sezi);
  const int sei = Wrap16(sezi + FloatMultiply(s.a[1] >> 2, s.sr[1]) + FloatMultiply(s.a[0] >> 2, s.sr[0]));
  return {sei >> 1, sezi >> 1};
}

// Quantizer scale factor: the fast and slow factors mixed by the speed
// control (fully fast once ap reaches 256).
int ScaleFactor(const G726State& s) {
  if (s.ap >= 256) return s.yu;
  int y = s.yl >> 6;
  const int dif = s.yu - y;
  const int al = s.ap >> 2;
  if (dif > 0) {
    y += (dif * al) >> 6;
  } else if (dif < 0) {
    y += (dif * al + 0x3F) >> 6;
  }
  return y;
}

// Difference signal to codeword: log2 of the magnitude, normalized by the
// scale factor, looked up in the decision levels; negative differences take
// the one's complement.
int Quantize(int d, int y, G726Rate rate, std::span<const int> decision) {
  const int dqm = d < 0 ? (-d) & 0x7FFF : d;
  const int exp = Exponent(dqm >> 1);
  const int mant = ((dqm << 7) >> exp) & 0x7F;
  const int dl = (exp << 7) + mant;
  const int dln = dl - (y >> 2);
  const int i = Level(dln, decision);
  const int size = static_cast<int>(decision.size());
  if (d < 0) return (size << 1) + 1 - i;
  // Except at 16 kbit/s (which has no zero level) the all-zero codeword is
  // not sent; its one's complement stands for the smallest positive level.
  if (i == 0 && rate != G726Rate::k16) return (size << 1) + 1;
  return i;
}

// Codeword's normalized log level back to the quantized difference, in the
// standard's sign-magnitude form (negative values are magnitude - 0x8000).
int Reconstruct(bool negative, int dqln, int y) {
  const int dql = dqln + (y >> 2);
  if (dql < 0) return negative ? -0x8000 : 0;
  const int dex = (dql >> 7) & 15;
  const int dqt = 128 + (dql & 127);
  const int dq = (dqt << 7) >> (14 - dex);
  return negative ? dq - 0x8000 : dq;
}

int Clamp16(int v) { return std::clamp(v, -32768, 32767); }

// Everything after the reconstruction: scale factor adaptation, predictor
// coefficient update, tone and transition detection, speed control.
void Update(G726State& s, G726Rate rate, int y, int wi, int fi, int dq, int sr, int dqsez) {
  const int pk0 = dqsez < 0 ? 1 : 0;
  const int mag = dq & 0x7FFF;

  // Transition detector: a large difference while a tone was detected.
  const int ylint = s.yl >> 15;
  const int ylfrac = (s.yl >> 10) & 0x1F;
  const int thr1 = (32 + ylfrac) << ylint;
  const int thr2 = ylint > 9 ? 31 << 10 : thr1;
  const int dqthr = (thr2 + (thr2 >> 1)) >> 1;
  const bool transition = s.td != 0 && mag > dqthr;

  s.yu = std::clamp(y + ((wi - y) >> 5), 544, 5120);
  s.yl += s.yu + ((-s.yl) >> 6);

  int a2p = 0;
  if (transition) {
    // A modem-like signal: start the predictor afresh.
    s.a[0] = s.a[1] = 0;
    for (auto& coefficient : s.b) coefficient = 0;
  } else {
    const int pks1 = pk0 ^ s.pk[0];
    a2p = s.a[1] - (s.a[1] >> 7);
    if (dqsez != 0) {
      const int fa1 = pks1 ? s.a[0] : -s.a[0];
      if (fa1 < -8191) {
        a2p -= 0x100;
      } else if (fa1 > 8191) {
        a2p += 0xFF;
      } else {
        a2p += fa1 >> 5;
      }
      if (pk0 ^ s.pk[1]) {
        if (a2p <= -12160) {
          a2p = -12288;
        } else if (a2p >= 12416) {
          a2p = 12288;
        } else {
          a2p -= 0x80;
        }
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    s.a[1] = static_cast<int16_t>(a2p);

    int a1 = s.a[0] - (s.a[0] >> 8);
    if (dqsez != 0) a1 += pks1 == 0 ? 192 : -192;
    const int a1ul = 15360 - a2p;
    s.a[0] = static_cast<int16_t>(std::clamp(a1, -a1ul, a1ul));

    const int leak = rate == G726Rate::k40 ? 9 : 8;
    for (int i = 0; i < 6; ++i) {
      int bi = s.b[i] - (s.b[i] >> leak);
      if (mag != 0) bi += (dq ^ s.dq[i]) >= 0 ? 128 : -128;
      // The coefficients are 16-bit registers in the standard: wrap as they do.
      s.b[i] = static_cast<int16_t>(static_cast<uint16_t>(bi));
    }
  }

  for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
  s.dq[0] = ToFloat(mag, dq < 0);

  s.sr[1] = s.sr[0];
  if (sr > -32768) {
    s.sr[0] = ToFloat(std::abs(sr), sr < 0);
  } else {
    s.sr[0] = kNegativeZeroFloat;
  }

  s.pk[1] = s.pk[0];
  s.pk[0] = pk0;

  // Tone detector: a strongly negative second pole means a narrow-band
  // (data) signal.
  if (transition) {
    s.td = 0;
  } else {
    s.td = a2p < -11776 ? 1 : 0;
  }

  s.dms += (fi - s.dms) >> 5;
  s.dml += ((fi << 2) - s.dml) >> 7;
  if (transition) {
    s.ap = 256;
  } else if (y < 1536 || s.td == 1 || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3)) {
    s.ap += (0x200 - s.ap) >> 4;
  } else {
    s.ap += (-s.ap) >> 4;
  }
}

// The part both directions share once the codeword is known: reconstruct,
// adapt, and return the reconstructed signal (14-bit scale).
int Step(G726State& s, G726Rate rate, const RateTables& t, int code, const Prediction& p, int y) {
  const int signBit = 1 << (static_cast<int>(rate) - 1);
  const int dq = Reconstruct((code & signBit) != 0, t.reconstruction[code], y);
  const int dqLinear = dq < 0 ? -(dq & 0x7FFF) : dq;
  const int sr = Wrap16(p.se + dqLinear);
  const int dqsez = Wrap16(dqLinear + p.sez);
  Update(s, rate, y, t.scaleMultiplier[code], t.speed[code], dq, sr, dqsez);
  return sr;
}

}  // namespace

int16_t G726Decoder::DecodeCode(uint8_t code) {
  const RateTables t = TablesFor(rate_);
  const int i = code & ((1 << static_cast<int>(rate_)) - 1);
  const Prediction p = Predict(state_);
  const int y = ScaleFactor(state_);
  const int sr = Step(state_, rate_, t, i, p, y);
  return static_cast<int16_t>(Clamp16(sr * 4));
}

uint8_t G726Encoder::EncodeSample(int16_t sample) {
  const RateTables t = TablesFor(rate_);
  const int sl = sample >> 2;
  const Prediction p = Predict(state_);
  const int y = ScaleFactor(state_);
  const int i = Quantize(Wrap16(sl - p.se), y, rate_, t.decision);
  Step(state_, rate_, t, i, p, y);
  return static_cast<uint8_t>(i);
}

size_t G726Decoder::SamplesFor(G726Rate rate, size_t bytes) {
  const G726Packing packing = PackingOf(rate);
  if (bytes % packing.groupBytes != 0) return 0;
  return bytes / packing.groupBytes * packing.codesPerGroup;
}

size_t G726Decoder::Decode(std::span<const uint8_t> packed, std::span<int16_t> pcm) {
  const G726Packing packing = PackingOf(rate_);
  const size_t samples = SamplesFor(rate_, packed.size());
  if (samples == 0 || samples > pcm.size()) return 0;
  const uint64_t mask = (1u << packing.bitsPerCode) - 1;
  size_t out = 0;
  for (size_t g = 0; g < packed.size(); g += packing.groupBytes) {
    // The group as one little-endian bit string, first codeword lowest.
    uint64_t bits = 0;
    for (size_t k = 0; k < packing.groupBytes; ++k) bits |= uint64_t{packed[g + k]} << (8 * k);
    for (size_t c = 0; c < packing.codesPerGroup; ++c) {
      pcm[out++] = DecodeCode(static_cast<uint8_t>(bits & mask));
      bits >>= packing.bitsPerCode;
    }
  }
  return out;
}

size_t G726Encoder::Encode(std::span<const int16_t> pcm, std::span<uint8_t> packed) {
  const G726Packing packing = PackingOf(rate_);
  if (pcm.empty() || pcm.size() % packing.codesPerGroup != 0) return 0;
  const size_t bytes = pcm.size() / packing.codesPerGroup * packing.groupBytes;
  if (bytes > packed.size()) return 0;
  size_t in = 0;
  for (size_t g = 0; g < bytes; g += packing.groupBytes) {
    uint64_t bits = 0;
    for (size_t c = 0; c < packing.codesPerGroup; ++c) {
      bits |= uint64_t{EncodeSample(pcm[in++])} << (c * static_cast<size_t>(packing.bitsPerCode));
    }
    for (size_t k = 0; k < packing.groupBytes; ++k) packed[g + k] = static_cast<uint8_t>(bits >> (8 * k));
  }
  return bytes;
}

}  // namespace velo
