#pragma once
// The client masks: rectangles of a fixed 80 x 60 grid that the page names,
// blended in one colour and opacity into the decoded picture itself (not
// drawn over the window), so that they also hide what lies under them at
// any display size.
//
// For a picture the masks are laid onto a cell grid of at most 80 x 60
// sixteen-pixel cells (fewer for a small picture; a larger picture stretches
// the 80 x 60 grid over itself), each pixel belonging to the cell its
// position falls in proportionally. Whatever the picture's size, every mask
// covers its share of it.
//
// Threads: none of its own; the owner guards it (the page's calls and the
// render thread's blend meet in ClientMaskLayer).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velo {

struct ClientMask {
  std::string name;
  // On the 80 x 60 grid, clamped inside it.
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

class ClientMaskSet {
 public:
  static constexpr int32_t kGridColumns = 80;
  static constexpr int32_t kGridRows = 60;
  static constexpr int32_t kCellPixels = 16;
  // Bounds on what the page can make us hold.
  static constexpr size_t kMaxMasks = 1024;
  static constexpr size_t kMaxNameBytes = 256;

  ClientMaskSet();

  // Components are clamped to 0-255 and alpha to 0-1 (NaN counts as 0);
  // the opacity kept is the whole percent below alpha x 100.
  void SetColor(int32_t r, int32_t g, int32_t b, double alpha);
  // Clamps the rectangle onto the grid and appends the mask. False (nothing
  // stored) when the list is full or the name is longer than kMaxNameBytes.
  bool Add(std::string_view name, int32_t x, int32_t y, int32_t w, int32_t h);
  // Erases the first mask with this name; false when there is none.
  bool Remove(std::string_view name);

  bool Empty() const { return masks_.empty(); }
  // Something to blend: masks and a non-zero opacity.
  bool Active() const { return !masks_.empty() && alpha_ > 0; }
  // COLORREF: red | green << 8 | blue << 16.
  uint32_t Colour() const { return colour_; }
  int32_t AlphaPercent() const { return alpha_; }
  const std::vector<ClientMask>& Masks() const { return masks_; }

  // Blends the masks into a 24-bit BGR picture stored bottom-up, `stride`
  // bytes a row: each masked byte becomes (colour x a + (100 - a) x old) / 100.
  // Nothing happens without masks, at opacity 0, or when the sizes do not
  // describe `bits`.
  void Apply(std::span<uint8_t> bits, int width, int height, size_t stride);

  // The cell grid of the last blend (rows bottom-up, 1 = masked), for tests.
  int32_t GridColumns() const { return gridColumns_; }
  int32_t GridRowCount() const { return gridRows_; }
  bool GridCell(int32_t column, int32_t bottomUpRow) const;

 private:
  // A run of masked pixel columns, [begin, end).
  struct Run {
    int32_t begin;
    int32_t end;
  };

  void BuildGrid(int32_t columns, int32_t rows);
  void BuildRuns(int width);
  void BuildBlendTables();
  // Blends `count` bytes of one run, starting on a pixel (with AVX2 where
  // the processor has it).
  void BlendBytes(uint8_t* p, size_t count, bool avx2) const;

  uint32_t colour_ = 0;
  int32_t alpha_ = 100;
  std::vector<ClientMask> masks_;

  // Derived from the above for the picture size last blended; rebuilt when
  // the masks, the size or the colour change.
  int32_t gridColumns_ = 0;
  int32_t gridRows_ = 0;
  std::vector<uint8_t> grid_;
  bool gridStale_ = true;
  int runsWidth_ = 0;
  std::vector<std::vector<Run>> runs_;  // per grid row, bottom-up
  std::vector<int32_t> rowCells_;       // picture row (bottom-up) -> grid row
  std::array<std::array<uint8_t, 256>, 3> blend_{};  // blue, green, red
  // Colour byte t % 3 x alpha: the addends of a run's bytes, read sixteen
  // at a time from any of the three colour phases.
  std::array<uint16_t, 48> addends_{};
};

}  // namespace velo
