// Dewarping speed: a 1920x1920 fisheye picture into a 1280x720 PTZ view and
// into a 1920x960 panorama, frames per second.
//
// <case>/ours: the dewarping library through its C interface, 24-bit BGR in
// and out, bilinear, its two threads; the sampling table is built before the
// timing starts, as it is between frames that keep their view.
// <case>/peer: ffmpeg's v360 filter in libavfilter (linked here, in the
// benchmark only), the same conversion from a planar 8-bit RGB frame (gbrp:
// the same bytes per pixel), bilinear (interp=line), the filter graph given
// two threads; its maps are built when the graph is configured, before the
// timing.
//   ptz: v360 input=fisheye (180 degrees), output=flat, 90 degrees across.
//   panorama: every azimuth across and 180 degrees down; v360 makes the
//     equirectangular picture of the lens turned to the pole (pitch -90),
//     ours the panorama band over the same spans.
//   ptz_steer: the PTZ view turned by one degree before every frame, as when
//     the user steers it: our table is rebuilt each frame, v360 gets a yaw
//     command that rebuilds its maps.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fisheye/fisheye_api.h"

#if VELO_HAVE_LIBAVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}
#endif

namespace {

constexpr int kSource = 1920;

// A picture with content everywhere (sampling cost does not depend on it, but
// nothing is left to short cuts on black).
struct Picture {
  int width = 0;
  int height = 0;
  size_t stride = 0;
  std::vector<uint8_t> bits;
  Picture(int w, int h) : width(w), height(h), stride((static_cast<size_t>(w) * 3 + 3) & ~size_t{3}), bits(stride * h) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &bits[static_cast<size_t>(y) * stride + x * 3];
        p[0] = static_cast<uint8_t>(x * 7 + y);
        p[1] = static_cast<uint8_t>(y * 3);
        p[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
      }
    }
  }
  FisheyeBitmapInfoHeader Header() const {
    FisheyeBitmapInfoHeader h{};
    h.biSize = 40;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biSizeImage = static_cast<uint32_t>(bits.size());
    return h;
  }
};

enum class Case { kPtz, kPanorama, kPtzSteer };

int OutWidth(Case c) { return c == Case::kPanorama ? 1920 : 1280; }
int OutHeight(Case c) { return c == Case::kPanorama ? 960 : 720; }
double PtzVerticalFov() { return 2 * std::atan(std::tan(M_PI / 4) * 720 / 1280) * 180 / M_PI; }

void Ours(benchmark::State& state, Case c) {
  const Picture source(kSource, kSource);
  Picture target(OutWidth(c), OutHeight(c));
  const FisheyeBitmapInfoHeader in = source.Header();
  const FisheyeBitmapInfoHeader out = target.Header();
  const int handle = Fisheye_NewObj();
  const int mode = c == Case::kPanorama ? 9 : 1;
  auto set = [&](int pan) {
    if (c == Case::kPanorama) {
      Fisheye_fisheye_get_proj_tran(handle, mode, 0, pan, 0, 0, 0, target.width, target.height, kSource / 2,
                                    kSource / 2, kSource, 0, 180, 360);
    } else {
      Fisheye_fisheye_dewrap_get_trans(handle, mode, pan, 30, 90.0f, 0, 0, 0, target.width, target.height,
                                       kSource / 2, kSource / 2, kSource, 0, 0, 0);
    }
  };
  set(0);
  Fisheye_fishEyeBmp_to_targetImg(handle, source.bits.data(), &in, target.bits.data(), &out, mode);  // the table
  int pan = 0;
  for (auto _ : state) {
    if (c == Case::kPtzSteer) set(++pan % 360);
    Fisheye_fishEyeBmp_to_targetImg(handle, source.bits.data(), &in, target.bits.data(), &out, mode);
    benchmark::DoNotOptimize(target.bits.data());
  }
  Fisheye_Free(handle);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

#if VELO_HAVE_LIBAVFILTER
// buffer -> v360 -> buffersink, two threads.
class V360Graph {
 public:
  V360Graph(const std::string& options) {
    graph_ = avfilter_graph_alloc();
    graph_->nb_threads = 2;
    char source[160];
    std::snprintf(source, sizeof source, "video_size=%dx%d:pix_fmt=%d:time_base=1/25:pixel_aspect=1/1", kSource,
                  kSource, static_cast<int>(AV_PIX_FMT_GBRP));
    ok_ = avfilter_graph_create_filter(&in_, avfilter_get_by_name("buffer"), "in", source, nullptr, graph_) >= 0 &&
          avfilter_graph_create_filter(&v360_, avfilter_get_by_name("v360"), "v360", options.c_str(), nullptr,
                                       graph_) >= 0 &&
          avfilter_graph_create_filter(&out_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph_) >=
              0 &&
          avfilter_link(in_, 0, v360_, 0) >= 0 && avfilter_link(v360_, 0, out_, 0) >= 0 &&
          avfilter_graph_config(graph_, nullptr) >= 0;
    frame_ = av_frame_alloc();
    frame_->format = AV_PIX_FMT_GBRP;
    frame_->width = kSource;
    frame_->height = kSource;
    ok_ = ok_ && av_frame_get_buffer(frame_, 32) >= 0;
    if (ok_) {
      for (int plane = 0; plane < 3; ++plane) {
        for (int y = 0; y < kSource; ++y) {
          for (int x = 0; x < kSource; ++x) {
            frame_->data[plane][static_cast<size_t>(y) * frame_->linesize[plane] + x] =
                static_cast<uint8_t>(x * (plane + 3) + y * plane);
          }
        }
      }
    }
    result_ = av_frame_alloc();
  }
  ~V360Graph() {
    av_frame_free(&frame_);
    av_frame_free(&result_);
    avfilter_graph_free(&graph_);
  }
  bool Ok() const { return ok_; }
  bool Frame() {
    frame_->pts = pts_++;
    if (av_buffersrc_add_frame_flags(in_, frame_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
    const bool got = av_buffersink_get_frame(out_, result_) >= 0;
    av_frame_unref(result_);
    return got;
  }
  bool Command(const char* name, const std::string& value) {
    char answer[64];
    return avfilter_graph_send_command(graph_, "v360", name, value.c_str(), answer, sizeof answer, 0) >= 0;
  }

 private:
  AVFilterGraph* graph_ = nullptr;
  AVFilterContext* in_ = nullptr;
  AVFilterContext* v360_ = nullptr;
  AVFilterContext* out_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVFrame* result_ = nullptr;
  int64_t pts_ = 0;
  bool ok_ = false;
};

void Peer(benchmark::State& state, Case c) {
  char options[256];
  if (c == Case::kPanorama) {
    std::snprintf(options, sizeof options,
                  "input=fisheye:ih_fov=180:iv_fov=180:output=e:pitch=-90:w=%d:h=%d:interp=line", OutWidth(c),
                  OutHeight(c));
  } else {
    std::snprintf(options, sizeof options,
                  "input=fisheye:ih_fov=180:iv_fov=180:output=flat:h_fov=90:v_fov=%.3f:pitch=30:w=%d:h=%d:"
                  "interp=line",
                  PtzVerticalFov(), OutWidth(c), OutHeight(c));
  }
  V360Graph graph(options);
  if (!graph.Ok() || !graph.Frame()) {
    state.SkipWithError("v360 could not be set up");
    return;
  }
  int yaw = 0;
  for (auto _ : state) {
    if (c == Case::kPtzSteer) graph.Command("yaw", std::to_string(++yaw % 180));
    if (!graph.Frame()) {
      state.SkipWithError("v360 gave no frame");
      return;
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
#endif

}  // namespace

BENCHMARK_CAPTURE(Ours, ptz, Case::kPtz)->Name("dewarp/ptz_1280x720/ours")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, panorama, Case::kPanorama)
    ->Name("dewarp/panorama_1920x960/ours")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, steer, Case::kPtzSteer)
    ->Name("dewarp/ptz_steer_1280x720/ours")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#if VELO_HAVE_LIBAVFILTER
BENCHMARK_CAPTURE(Peer, ptz, Case::kPtz)->Name("dewarp/ptz_1280x720/peer")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, panorama, Case::kPanorama)
    ->Name("dewarp/panorama_1920x960/peer")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Peer, steer, Case::kPtzSteer)
    ->Name("dewarp/ptz_steer_1280x720/peer")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif
