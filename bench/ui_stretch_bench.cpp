// Surface::StretchDib, the scaler every displayed frame goes through, beside
// libswscale's SWS_BILINEAR BGR24 -> BGR24 scaling of the same picture to the
// same size. Figures are frames per second ("items_per_second").
//
// Cases: stretch/<source>/<destination>/{ours,peer} for 1280x720 and
// 1920x1080 sources into 640x480 and 1920x1080 destinations.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/surface.h"

namespace {

using velo::platform::ui::Rect;
using velo::platform::ui::Surface;

// A bottom-up BGR24 picture with some structure (gradients and a grid), as a
// decoder would hand it over.
std::vector<uint8_t> Picture(int w, int h) {
  const int stride = Surface::StrideFor(w);
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bits.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < w; ++x) {
      const bool grid = (x % 64 == 0) || (y % 64 == 0);
      row[x * 3] = grid ? 255 : static_cast<uint8_t>(x);
      row[x * 3 + 1] = grid ? 255 : static_cast<uint8_t>(y);
      row[x * 3 + 2] = static_cast<uint8_t>(x + y);
    }
  }
  return bits;
}

void StretchOurs(benchmark::State& state) {
  const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  const auto picture = Picture(sw, sh);
  Surface target(dw, dh);
  for (auto _ : state) {
    target.StretchDib(picture.data(), sw, sh, Rect{0, 0, sw, sh}, Rect{0, 0, dw, dh});
    benchmark::DoNotOptimize(target.Data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void StretchPeer(benchmark::State& state) {
  const int sw = static_cast<int>(state.range(0)), sh = static_cast<int>(state.range(1));
  const int dw = static_cast<int>(state.range(2)), dh = static_cast<int>(state.range(3));
  const auto picture = Picture(sw, sh);
  Surface target(dw, dh);
  SwsContext* sws = sws_getContext(sw, sh, AV_PIX_FMT_BGR24, dw, dh, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  if (!sws) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  // The same bottom-up reading as ours: start at the last row, negative stride.
  const int stride = Surface::StrideFor(sw);
  const uint8_t* src[4] = {picture.data() + static_cast<size_t>(stride) * (sh - 1), nullptr, nullptr, nullptr};
  const int srcStride[4] = {-stride, 0, 0, 0};
  uint8_t* dst[4] = {target.Data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {target.Stride(), 0, 0, 0};
  for (auto _ : state) {
    sws_scale(sws, src, srcStride, 0, sh, dst, dstStride);
    benchmark::DoNotOptimize(target.Data());
    benchmark::ClobberMemory();
  }
  sws_freeContext(sws);
  state.SetItemsProcessed(state.iterations());
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"sw", "sh", "dw", "dh"});
  for (const auto& source : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    for (const auto& dest : {std::pair{640, 480}, std::pair{1920, 1080}}) {
      b->Args({source.first, source.second, dest.first, dest.second});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(StretchOurs)->Name("stretch/ours")->Apply(Sizes);
BENCHMARK(StretchPeer)->Name("stretch/peer")->Apply(Sizes);

}  // namespace
