#pragma once
// Downscaling of one 8-bit plane, made for pictures drawn smaller than they
// were sent (a 1080p camera in a window, any camera in a wall cell).
//
// Large factors are taken by 2 × 2 averaging (each step halves the plane both
// ways and reads every source byte once), until the rest of the factor is
// below 2 each way; that rest is a two-tap (bilinear) filter, first down the
// columns into one row, then along that row. Below a factor of 2 the two
// taps still reach every source pixel (with uneven weights), and averaging
// first keeps the large factors from skipping any. The along-the-row step takes eight
// target pixels from one 16-byte load with a shuffle and a multiply-add when
// the processor has them (SSSE3); elsewhere it runs the same arithmetic one
// pixel at a time, with the same result to the bit.
//
// Weights are in 64ths: a target pixel is (a × w0 + b × w1 + 32) / 64 with
// w0 + w1 = 64, so a plane of one value stays that value.
//
// Threads: none of its own; one caller at a time (the converter's owner).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velo::media {

// Averages each 2 × 2 block of `src` into one pixel of `dst`, which is
// `width` × `height` (the source is at least twice that each way; an odd
// last row or column of it is left out).
void HalvePlane(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int width, int height);

class PlaneResizer {
 public:
  // One target pixel's two source pixels and their weights (w0 + w1 = 64).
  struct Tap {
    int first = 0;
    int second = 0;
    uint8_t w0 = 64;
    uint8_t w1 = 0;
  };

  // Whether Prepare takes these sizes: a smaller (or equal) target, each
  // side at least 1.
  static bool Takes(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);
  // Settles the halvings and the taps; false (and nothing kept) when the
  // sizes are not taken.
  bool Prepare(int sourceWidth, int sourceHeight, int targetWidth, int targetHeight);
  // Resizes a plane of the prepared source size into `dst` (the prepared
  // target size). Writes up to 7 bytes past the end of each target row: a
  // target row needs room for its width rounded up to 8.
  void Resize(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride);
  // The same arithmetic one pixel at a time (what Resize does without
  // SSSE3), for tests that compare the two.
  void ResizeScalar(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride);

  int Halvings() const { return halvings_; }

  // The taps of a two-tap resize from `source` to `target` pixels, centre
  // on centre; an edge pixel repeats past the edge.
  static void TwoTaps(int source, int target, std::vector<Tap>& taps);

  // A block of eight target pixels of one row: where their source bytes
  // start, and the shuffle and weights that make them from 16 bytes there.
  struct Block {
    int start = 0;
    alignas(16) uint8_t shuffle[16] = {};
    alignas(16) int8_t weights[16] = {};
  };

 private:
  void Run(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, bool vector);
  // The source after the halvings (`src` itself when there are none).
  const uint8_t* Halved(const uint8_t* src, ptrdiff_t srcStride, ptrdiff_t& stride);

  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int targetWidth_ = 0;
  int targetHeight_ = 0;
  int halvings_ = 0;
  // The size after the halvings.
  int width_ = 0;
  int height_ = 0;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::vector<Block> blocks_;  // empty when a block's source spans more than 16 bytes
  // The halving steps' planes (each step's plane follows the one before),
  // and one row blended down the columns, with room for a block's load.
  std::vector<uint8_t> halved_;
  std::vector<uint8_t> row_;
};

}  // namespace velo::media
