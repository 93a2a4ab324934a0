#include "overlay/block_board.h"

#include <algorithm>
#include <array>
#include <utility>

#include "overlay/scale_span.h"

namespace velo {

namespace {

// Single precision keeps the zoomed window where a float computation puts
// it; a value that rounds past the 32-bit range stays inside it.
int32_t Truncate(float v) { return SaturateToInt32(static_cast<int64_t>(std::clamp(static_cast<double>(v), -2147483648.0, 2147483647.0))); }

// The picture a row reads: in the sensor's orientation for counting cells,
// as displayed for the insets (which are view pixels).
struct Picture {
  int32_t sensorW = 0;
  int32_t sensorH = 0;
  int32_t displayW = 0;
  int32_t displayH = 0;
  int32_t viewW = 0;
  int32_t viewH = 0;
};

// A row of the table given by numbers alone. With cell 0 the board, active
// and data sizes are fixed and the active area is centred; with cell > 0 the
// board has one cell per `cell` sensor pixels and is all active, and the
// picture's leftover pixels may become insets.
struct FixedRow {
  int32_t I = 80, J = 60, K = 80, L = 60, M = 80, N = 60;
  int32_t cell = 0;
  bool insets = false;
  bool setsShift = false;
  int32_t shiftX = 0, shiftY = 0;
};

using RowFn = BoardGrid (*)(const Picture&, const FixedRow&);

struct Row {
  int32_t profile;
  int32_t kind;
  FixedRow fixed;
  RowFn fn = nullptr;  // the rows that depend on the picture's exact size
};

bool Is(const Picture& p, int32_t w, int32_t h) { return p.sensorW == w && p.sensorH == h; }

void Centre(BoardGrid& g) {
  g.colOffset = (g.boardCols - g.activeCols) / 2;
  g.rowOffset = (g.boardRows - g.activeRows) / 2;
}

BoardGrid FromFixed(const Picture& p, const FixedRow& r) {
  BoardGrid g;
  g.dataW = r.M;
  g.dataH = r.N;
  if (r.cell > 0) {
    g.boardCols = g.activeCols = p.sensorW / r.cell;
    g.boardRows = g.activeRows = p.sensorH / r.cell;
    g.colOffset = g.rowOffset = 0;
    if (r.insets && p.displayW > 0 && p.displayH > 0) {
      g.rightInset = ScaleSpan(p.displayW % r.cell, p.displayW, p.viewW);
      g.bottomInset = ScaleSpan(p.displayH % r.cell, p.displayH, p.viewH);
    }
  } else {
    g.boardCols = r.I;
    g.boardRows = r.J;
    g.activeCols = r.K;
    g.activeRows = r.L;
    Centre(g);
  }
  if (r.setsShift) g.originShift = platform::ui::Point{r.shiftX, r.shiftY};
  return g;
}

// A 160 x 128 mask grid whose active rows shrink to 16:9 for a 720p picture.
BoardGrid WideMaskRows(const Picture& p, const FixedRow&) {
  BoardGrid g;
  g.boardCols = g.dataW = g.activeCols = 160;
  g.boardRows = g.dataH = g.activeRows = 128;
  if (Is(p, 1280, 720)) g.activeRows = ScaleSpan(160, 1280, 720);
  Centre(g);
  return g;
}

// A 40 x 30 motion grid with 23 active rows and as many active columns as
// the picture's shape gives them; an odd leftover shifts the columns by half
// a cell so the active area stays centred.
BoardGrid NarrowMotionColumns(const Picture& p, const FixedRow&) {
  BoardGrid g;
  g.boardCols = g.dataW = 40;
  g.boardRows = g.dataH = 30;
  g.activeRows = 23;
  g.activeCols = Is(p, 352, 240) ? 40 : ScaleSpan(23, p.sensorH, p.sensorW);
  g.activeCols = std::clamp(g.activeCols, 1, g.boardCols);
  g.activeRows = std::min(g.activeRows, g.boardRows);
  Centre(g);
  g.halfX = (g.boardCols - g.activeCols) % 2;
  return g;
}

// A 40 x 30 motion grid over which the picture lies as a 2048 x 1536 sensor
// window sees it: a large picture covers its centred part; a small one gets
// its own 37 x 21 grid.
BoardGrid SensorWindowMotion(const Picture& p, const FixedRow&) {
  BoardGrid g;
  if (p.sensorW > 1919 || p.sensorH > 1079) {
    g.boardCols = g.dataW = 40;
    g.boardRows = g.dataH = 30;
    const int32_t marginX = (2048 - p.sensorW) / 2;
    const int32_t marginY = (1536 - p.sensorH) / 2;
    g.colOffset = ScaleSpan(marginX, 2048, 40);
    g.rowOffset = ScaleSpan(marginY, 1536, 30);
    g.activeCols = SaturateToInt32(int64_t{ScaleSpan(SaturateToInt32(int64_t{marginX} + p.sensorW), 2048, 40)} - g.colOffset);
    g.activeRows = SaturateToInt32(int64_t{ScaleSpan(SaturateToInt32(int64_t{marginY} + p.sensorH), 1536, 30)} - g.rowOffset);
    g.originShift = platform::ui::Point{0, 0};
  } else {
    g.boardCols = g.activeCols = g.dataW = 37;
    g.boardRows = g.activeRows = g.dataH = 21;
    g.colOffset = g.rowOffset = 0;
    g.originShift = platform::ui::Point{1, 4};
  }
  return g;
}

BoardGrid SensorWindowRoi(const Picture& p, const FixedRow&) {
  const bool full = p.sensorW >= 2048 && p.sensorH >= 1536;
  FixedRow r;
  r.I = r.K = r.M = full ? 512 : 480;
  r.J = r.L = r.N = full ? 384 : 270;
  r.setsShift = true;
  r.shiftX = full ? 0 : 16;
  r.shiftY = full ? 0 : 57;
  return FromFixed(p, r);
}

// 40 x 30 cells, 21 active rows for a 720p picture.
BoardGrid MotionRowsFor720(const Picture& p, const FixedRow&) {
  BoardGrid g;
  g.boardCols = g.dataW = g.activeCols = 40;
  g.boardRows = g.dataH = 30;
  g.activeRows = Is(p, 1280, 720) ? 21 : 30;
  g.colOffset = g.rowOffset = 0;
  g.originShift = platform::ui::Point{0, 0};
  return g;
}

// A 1920 x 1080 region grid of which 4:3 and 5:4 pictures cover the centred
// columns their width at 1080 rows would take.
BoardGrid WideRoiColumns(const Picture& p, const FixedRow&) {
  BoardGrid g;
  g.boardCols = g.dataW = 1920;
  g.boardRows = g.activeRows = g.dataH = 1080;
  if (Is(p, 1280, 1024)) {
    g.activeCols = 1350;
  } else if (Is(p, 640, 480) || Is(p, 1024, 768) || Is(p, 800, 600) || Is(p, 800, 608)) {
    g.activeCols = 1440;
  } else if (Is(p, 352, 288) || Is(p, 176, 144)) {
    g.activeCols = 1320;
  } else {
    g.activeCols = 1920;
  }
  g.colOffset = (g.boardCols - g.activeCols) / 2;
  g.rowOffset = 0;
  return g;
}

// A 40 x 30 motion grid covered by as much of the picture as its shape
// allows: all columns and centred rows for a wide picture, all rows and
// centred columns for a narrow one.
BoardGrid MotionByShape(const Picture& p, const FixedRow&) {
  BoardGrid g;
  g.boardCols = g.activeCols = g.dataW = 40;
  g.boardRows = g.activeRows = g.dataH = 30;
  if (p.sensorW > 0 && p.sensorH > 0) {
    if (int64_t{p.sensorW} * 3 >= int64_t{p.sensorH} * 4) {
      g.activeRows = std::clamp(ScaleSpan(40, p.sensorW, p.sensorH), 1, 30);
    } else {
      g.activeCols = std::clamp(ScaleSpan(30, p.sensorH, p.sensorW), 1, 40);
    }
  }
  Centre(g);
  return g;
}

constexpr FixedRow Sized(int32_t i, int32_t j, int32_t k, int32_t l, int32_t m, int32_t n) {
  return FixedRow{i, j, k, l, m, n, 0, false, false, 0, 0};
}
constexpr FixedRow Uniform(int32_t cols, int32_t rows) { return Sized(cols, rows, cols, rows, cols, rows); }
constexpr FixedRow WithShift(FixedRow r, int32_t sx, int32_t sy) {
  r.setsShift = true;
  r.shiftX = sx;
  r.shiftY = sy;
  return r;
}
constexpr FixedRow Cells(int32_t cell, int32_t m, int32_t n, bool insets) {
  return FixedRow{80, 60, 80, 60, m, n, cell, insets, false, 0, 0};
}

constexpr FixedRow kAny{};

// One row per (board profile, kind) for masks (0), motion windows (1) and
// regions of interest (2). Each camera family's rows follow the grids its
// own pages use: the A1 family counts masks on 160 x 128 and motion on
// 40 x 30; the A2 family counts masks in 32-pixel cells; the A5 family
// masks in 16-pixel cells and motion on 40 x 30; the A3 family places
// regions on 1920 x 1080; the B1 family on a grid of its stream's shape.
// Pairs not listed fall to the default: 16-pixel cells on 80 x 60 data.
constexpr std::array kRows{
    Row{1, kBlockMask, kAny, WideMaskRows},
    Row{2, kBlockMask, kAny, WideMaskRows},
    Row{3, kBlockMask, kAny, WideMaskRows},
    Row{1, kBlockMotion, Uniform(40, 30)},
    Row{2, kBlockMotion, kAny, NarrowMotionColumns},
    Row{3, kBlockMotion, Uniform(40, 30)},

    Row{4, kBlockMask, Cells(32, 60, 33, true)},
    Row{5, kBlockMask, Cells(32, 60, 24, true)},
    Row{6, kBlockMask, Cells(32, 40, 32, true)},
    Row{4, kBlockMotion, Uniform(40, 30)},
    Row{5, kBlockMotion, Uniform(40, 21)},
    Row{6, kBlockMotion, Uniform(28, 30)},
    Row{4, kBlockRoi, Uniform(1280, 1024)},
    Row{5, kBlockRoi, Uniform(1280, 1024)},
    Row{6, kBlockRoi, Uniform(1280, 1024)},

    Row{7, kBlockMask, WithShift(Cells(16, 120, 67, true), 0, 0)},
    Row{8, kBlockMask, WithShift(Cells(16, 90, 67, true), 15, 0)},
    Row{7, kBlockMotion, kAny, MotionByShape},
    Row{8, kBlockMotion, kAny, MotionByShape},
    Row{7, kBlockRoi, WithShift(Uniform(480, 270), 0, 0)},
    Row{8, kBlockRoi, WithShift(Uniform(360, 270), 60, 0)},
    Row{9, kBlockMotion, kAny, SensorWindowMotion},
    Row{9, kBlockRoi, kAny, SensorWindowRoi},
    Row{10, kBlockMotion, kAny, MotionByShape},
    Row{10, kBlockRoi, WithShift(Uniform(512, 384), 0, 0)},
    Row{11, kBlockMotion, kAny, MotionByShape},
    Row{11, kBlockRoi, WithShift(Uniform(640, 360), 0, 0)},
    Row{12, kBlockMotion, kAny, MotionRowsFor720},
    Row{12, kBlockRoi, WithShift(Uniform(1280, 1024), 0, 0)},
    Row{13, kBlockMotion, Uniform(40, 30)},
    Row{13, kBlockRoi, WithShift(Uniform(200, 150), 0, 0)},
    Row{14, kBlockMotion, Uniform(40, 30)},
    Row{14, kBlockRoi, WithShift(Uniform(160, 120), 0, 0)},
    Row{15, kBlockMotion, kAny, MotionByShape},
    Row{15, kBlockRoi, WithShift(Uniform(640, 360), 0, 0)},

    Row{16, kBlockMotion, kAny, MotionByShape},
    Row{17, kBlockMotion, kAny, MotionByShape},
    Row{18, kBlockMotion, kAny, MotionByShape},
    Row{16, kBlockRoi, kAny, WideRoiColumns},
    Row{17, kBlockRoi, kAny, WideRoiColumns},
    Row{18, kBlockRoi, kAny, WideRoiColumns},

    Row{19, kBlockMotion, kAny, MotionByShape},
    Row{20, kBlockMotion, kAny, MotionByShape},
    Row{23, kBlockMotion, kAny, MotionByShape},
    Row{24, kBlockMotion, kAny, MotionByShape},
    Row{25, kBlockMotion, kAny, MotionByShape},
    Row{26, kBlockMotion, kAny, MotionByShape},
    Row{27, kBlockMotion, kAny, MotionByShape},
    Row{28, kBlockMotion, kAny, MotionByShape},
    Row{29, kBlockMotion, kAny, MotionByShape},
    Row{30, kBlockMotion, kAny, MotionByShape},
    Row{19, kBlockRoi, Uniform(1280, 1024)},
    Row{20, kBlockRoi, Uniform(1280, 1024)},
    Row{23, kBlockRoi, Uniform(1920, 1080)},
    Row{24, kBlockRoi, Uniform(512, 384)},
    Row{25, kBlockRoi, Uniform(1280, 1024)},
    Row{26, kBlockRoi, Uniform(1920, 1080)},
    Row{27, kBlockRoi, Uniform(1920, 1080)},
    Row{28, kBlockRoi, Uniform(1920, 1080)},
    Row{29, kBlockRoi, Uniform(1920, 1080)},
    Row{30, kBlockRoi, Uniform(1920, 1080)},

    Row{31, kBlockMask, Uniform(80, 60)},
    Row{31, kBlockMotion, Uniform(40, 30)},
};

constexpr FixedRow kDefaultRow = Cells(16, 80, 60, false);

BoardGrid SettingGrid(const BoardParams& params) {
  BoardGrid g;
  g.boardCols = params.gx;
  g.boardRows = params.gy;
  g.activeCols = params.sx;
  g.activeRows = params.sy;
  g.dataW = params.dataGW;
  g.dataH = params.dataGH;
  if (params.offsetX < 0) {
    g.colOffset = SaturateToInt32((int64_t{params.gx} - params.sx) / 2);
    g.rowOffset = SaturateToInt32((int64_t{params.gy} - params.sy) / 2);
  } else {
    g.colOffset = params.offsetX;
    g.rowOffset = params.offsetY;
  }
  g.originShift = platform::ui::Point{0, 0};
  return g;
}

// Whatever a row or a page asked for, the grid divides and maps safely:
// every size at least 1 and the active area inside the board.
void Normalise(BoardGrid& g) {
  g.boardCols = std::max(g.boardCols, 1);
  g.boardRows = std::max(g.boardRows, 1);
  g.dataW = std::max(g.dataW, 1);
  g.dataH = std::max(g.dataH, 1);
  g.activeCols = std::clamp(g.activeCols, 1, g.boardCols);
  g.activeRows = std::clamp(g.activeRows, 1, g.boardRows);
  g.colOffset = std::clamp(g.colOffset, 0, g.boardCols - g.activeCols);
  g.rowOffset = std::clamp(g.rowOffset, 0, g.boardRows - g.activeRows);
  g.halfX = g.halfX != 0 ? 1 : 0;
  g.halfY = g.halfY != 0 ? 1 : 0;
  g.rightInset = std::max(g.rightInset, 0);
  g.bottomInset = std::max(g.bottomInset, 0);
}

}  // namespace

void BoardParams::Set(int index, int32_t value) {
  switch (index) {
    case 0: gx = value; break;
    case 1: gy = value; break;
    case 2: sx = value; break;
    case 3: sy = value; break;
    case 4: offsetX = value; break;
    case 5: offsetY = value; break;
    case 6: dataGW = value; break;
    case 7: dataGH = value; break;
    default: break;
  }
}

BoardGrid ComputeBoardGrid(int32_t profile, int32_t kind, const BoardParams& params, int32_t rotation,
                           int32_t width, int32_t height, int32_t viewWidth, int32_t viewHeight) {
  Picture p;
  p.displayW = std::max(width, 0);
  p.displayH = std::max(height, 0);
  p.sensorW = p.displayW;
  p.sensorH = p.displayH;
  if (rotation == 4 || rotation == 5) std::swap(p.sensorW, p.sensorH);
  p.viewW = viewWidth;
  p.viewH = viewHeight;

  BoardGrid g;
  if (kind == kBlockSetting) {
    g = SettingGrid(params);
  } else {
    const auto row = std::find_if(kRows.begin(), kRows.end(),
                                  [&](const Row& r) { return r.profile == profile && r.kind == kind; });
    if (row == kRows.end()) {
      g = FromFixed(p, kDefaultRow);
    } else {
      g = row->fn != nullptr ? row->fn(p, row->fixed) : FromFixed(p, row->fixed);
    }
  }
  Normalise(g);
  return g;
}

DisplayGrid OrientBoardGrid(const BoardGrid& g, int32_t rotation, double zoom) {
  DisplayGrid d;
  // Offsets are measured from the far edge once an axis is reversed; the
  // grid is normalised, so these differences stay within the board.
  const int32_t farCol = g.boardCols - g.activeCols - g.colOffset;
  const int32_t farRow = g.boardRows - g.activeRows - g.rowOffset;
  if (rotation == 4 || rotation == 5) {
    d.activeCols = g.activeRows;
    d.activeRows = g.activeCols;
    d.boardCols = g.boardRows;
    d.boardRows = g.boardCols;
    d.halfX = g.halfY;
    d.halfY = g.halfX;
    if (rotation == 4) {
      d.colOffset = g.rowOffset;
      d.rowOffset = farCol;
    } else {
      d.colOffset = farRow;
      d.rowOffset = g.colOffset;
    }
  } else {
    d.activeCols = g.activeCols;
    d.activeRows = g.activeRows;
    d.boardCols = g.boardCols;
    d.boardRows = g.boardRows;
    d.halfX = g.halfX;
    d.halfY = g.halfY;
    d.colOffset = (rotation == 2 || rotation == 3) ? farCol : g.colOffset;
    d.rowOffset = (rotation == 1 || rotation == 3) ? farRow : g.rowOffset;
  }
  if (zoom > 1.0) {
    const float k = static_cast<float>(d.activeCols / zoom);
    const float l = static_cast<float>(d.activeRows / zoom);
    d.colOffset = Truncate((static_cast<float>(d.activeCols) - k) / 2 + static_cast<float>(d.colOffset));
    d.rowOffset = Truncate((static_cast<float>(d.activeRows) - l) / 2 + static_cast<float>(d.rowOffset));
    // A zoom so large that nothing is left keeps one cell.
    d.activeCols = std::max(Truncate(k), 1);
    d.activeRows = std::max(Truncate(l), 1);
  }
  return d;
}

BlockArea BlockDrawingArea(const platform::ui::Rect& picture, const BoardGrid& grid) {
  BlockArea a;
  a.left = picture.left;
  a.top = picture.top;
  a.right = SaturateToInt32(int64_t{picture.right} - 1 - grid.rightInset);
  a.bottom = SaturateToInt32(int64_t{picture.bottom} - 1 - grid.bottomInset);
  return a;
}

}  // namespace velo
