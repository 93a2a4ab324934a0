// The overlays' cost per frame (the client masks blended into the picture,
// the blocks drawn over the window) beside the cost of the conversion that
// comes before them on the video path.
//
// client_masks_1920x1080_<set>/ours: blending a set of client masks into a
// 1920x1080 bottom-up BGR picture (the grid and the runs built once, as they
// are while the masks stay the same). Sets: "eight" - eight masks covering
// about 15 % of the picture, as a camera's privacy masks do; "whole" - one
// mask over the whole picture.
//
// client_masks_1920x1080_<set>/peer: the same frame's conversion, a YUV 4:2:0
// 1920x1080 picture turned into bottom-up BGR at its own size by the
// picture converter the decoders use (over the run-time FFmpeg binding), as
// the window's picture is taken whenever masks are shown.
//
// blocks_32_<style>_1920x1080/ours: drawing 32 overlay blocks (a quarter
// of them with text, the front one selected) over a 1920x1080 window in the
// plain or the dialog style; /peer the same conversion.
//
// The closing table's figure is conversion time / overlay time: the goal is
// at least 10 for the eight masks and for the blocks (an overlay costs at
// most a tenth of the conversion). No threshold is enforced here.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/codec_library.h"
#include "media/picture_converter.h"
#include "media/picture_header.h"
#include "overlay/client_mask_set.h"
#include "platform/ui/font.h"
#include "platform/ui/surface.h"
#include "view/block_layer.h"
#include "view/block_painter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct MaskRect {
  int32_t x, y, w, h;
};

// 8 x 90 cells of the 80 x 60 grid: 720 of 4800, 15 %.
constexpr MaskRect kEight[] = {{2, 2, 10, 9},  {20, 5, 10, 9},  {40, 3, 10, 9},  {60, 8, 10, 9},
                               {5, 40, 10, 9}, {25, 30, 10, 9}, {45, 45, 10, 9}, {65, 35, 10, 9}};
constexpr MaskRect kWhole[] = {{0, 0, 80, 60}};

std::vector<uint8_t> TestPicture() {
  std::vector<uint8_t> bits(velo::media::BgrImageSize(kWidth, kHeight));
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = static_cast<uint8_t>(i * 7 + i / 5763);
  return bits;
}

template <size_t N>
void Blend(benchmark::State& state, const MaskRect (&masks)[N]) {
  velo::ClientMaskSet set;
  set.SetColor(40, 90, 200, 0.6);
  for (const MaskRect& m : masks) set.Add("mask", m.x, m.y, m.w, m.h);
  std::vector<uint8_t> bits = TestPicture();
  const size_t stride = velo::media::BgrStride(kWidth);
  for (auto _ : state) {
    set.Apply(bits, kWidth, kHeight, stride);
    benchmark::DoNotOptimize(bits.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void Convert(benchmark::State& state) {
  velo::media::CodecLibrary codecs;
  if (!codecs.Loaded()) return state.SkipWithError("FFmpeg did not load");
  const velo::media::CodecApi& api = codecs.api();
  AVFrame* frame = api.av_frame_alloc();
  frame->width = kWidth;
  frame->height = kHeight;
  frame->format = AV_PIX_FMT_YUV420P;
  if (api.av_image_alloc(frame->data, frame->linesize, kWidth, kHeight, AV_PIX_FMT_YUV420P, 32) < 0) {
    api.av_frame_free(&frame);
    return state.SkipWithError("no picture memory");
  }
  // A gradient in every plane, so that no conversion path sees flat input.
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane == 0 ? kWidth : kWidth / 2;
    const int h = plane == 0 ? kHeight : kHeight / 2;
    for (int y = 0; y < h; ++y) {
      uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
      for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(x + y * (plane + 1));
    }
  }
  velo::media::PictureConverter converter(api);
  std::vector<uint8_t> bits(velo::media::BgrImageSize(kWidth, kHeight));
  velo::media::BitmapInfoHeader header;
  for (auto _ : state) {
    const int rows = converter.Convert(*frame, false, 0, 0, nullptr, bits, header);
    if (rows != kHeight) {
      state.SkipWithError("conversion failed");
      break;
    }
    benchmark::DoNotOptimize(bits.data());
  }
  state.SetItemsProcessed(state.iterations());
  api.av_freep(&frame->data[0]);
  api.av_frame_free(&frame);
}

// 32 blocks of 200 x 120 pixels in an 8 x 4 grid over the window, as a
// page's motion windows or setting blocks lie.
velo::BlockDrawList ThirtyTwoBlocks(bool dialogStyle) {
  velo::BlockDrawList list;
  list.area = {0, 0, kWidth - 1, kHeight - 1};
  list.dialogStyle = dialogStyle;
  for (int i = 0; i < 32; ++i) {
    const int left = 20 + (i % 8) * 236;
    const int top = 20 + (i / 8) * 260;
    list.items.push_back({left, top, left + 199, top + 119, i % 4 == 0 ? "Zone " + std::to_string(i) : ""});
  }
  return list;
}

void DrawBlocks(benchmark::State& state, bool dialogStyle) {
  const velo::BlockDrawList list = ThirtyTwoBlocks(dialogStyle);
  const velo::platform::ui::Font font("Arial", list.fontSize, velo::BlockPainter::kFontWeight);
  velo::platform::ui::Surface window(kWidth, kHeight);
  window.Clear(velo::platform::ui::Rgb(48, 96, 48));
  for (auto _ : state) {
    velo::BlockPainter::Draw(window, list, font);
    benchmark::DoNotOptimize(window.Data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(DrawBlocks, plain, false)->Name("blocks_32_plain_1920x1080/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Convert)->Name("blocks_32_plain_1920x1080/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DrawBlocks, dialog, true)->Name("blocks_32_dialog_1920x1080/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Convert)->Name("blocks_32_dialog_1920x1080/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Blend, eight, kEight)->Name("client_masks_1920x1080_eight/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Convert)->Name("client_masks_1920x1080_eight/peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Blend, whole, kWhole)->Name("client_masks_1920x1080_whole/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(Convert)->Name("client_masks_1920x1080_whole/peer")->Unit(benchmark::kMillisecond);

}  // namespace
