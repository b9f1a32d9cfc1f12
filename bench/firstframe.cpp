// The first filtered frame at a new zoom: a 1920 x 1080 view over an opaque 24-bit image of 24 MP
// (6000 x 4000) and 100 MP (12240 x 8160), at 250 % and 141 % (bilinear) and 50 %, 33 % and fitted
// (the area average), against pixman scaling the same image bilinear into the same frame on one
// thread (x8r8g8b8, its fastest layout). Ours as the display resampler alone (the frame's pixels)
// and through the view's zoom cache from empty (which resamples the window it keeps around the
// frame, and draws the frame), on one thread and on all. Ratios: our time / pixman's, so below 1
// is faster than pixman.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "imaging/bitmap/iezoomresample.h"
#include "imaging/imaging.h"
#include "imaging/view/iezoomcache.h"
#include "platform/os/threadpool.h"

using namespace vellum;

namespace {

constexpr int32_t kVW = 1920, kVH = 1080;

struct TImage {
  int32_t w, h;
  std::unique_ptr<TIEBitmap> ours;
  std::vector<uint32_t> peer;  // x8r8g8b8
  TImage(int32_t W, int32_t H) : w(W), h(H), ours(std::make_unique<TIEBitmap>()) {
    ours->SetLocation(ieMemory);
    ours->SetMinFileSize(int64_t{1} << 62);
    ours->Allocate(W, H, ie24RGB);
    peer.resize(size_t{1} * W * H);
    uint32_t seed = 2463534242u;
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* row = ours->GetScanline(y);
      for (int32_t x = 0; x < W; ++x) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        const uint8_t b = static_cast<uint8_t>(x * 255 / W + (seed & 7)),
                      g = static_cast<uint8_t>(y * 255 / H), r = static_cast<uint8_t>(x + y);
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
        peer[size_t{1} * y * W + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
      }
    }
  }
};

TImage& Image(int Mp) {
  static std::unique_ptr<TImage> small, large;
  auto& p = Mp == 24 ? small : large;
  if (!p)
    p = Mp == 24 ? std::make_unique<TImage>(6000, 4000) : std::make_unique<TImage>(12240, 8160);
  return *p;
}

struct TCase {
  const char* name;
  double zoom;  // 0: fitted
};
const TCase kCases[] = {{"z250", 250}, {"z141", 141}, {"z50", 50}, {"z33", 100.0 / 3}, {"fit", 0}};

// The zoomed size and the frame's place in it (centred).
void Place(const TImage& im, double Zoom, int32_t& zw, int32_t& zh, int32_t& px, int32_t& py) {
  if (Zoom == 0) Zoom = 100 * std::min(double(kVW) / im.w, double(kVH) / im.h);
  zw = static_cast<int32_t>(std::lround(im.w * Zoom / 100));
  zh = static_cast<int32_t>(std::lround(im.h * Zoom / 100));
  px = std::max(0, (zw - kVW) / 2);
  py = std::max(0, (zh - kVH) / 2);
}

TResampleFilter FilterFor(double Zoom) { return Zoom > 0 && Zoom > 100 ? rfBilinear : rfWICFant; }

void Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
  benchmark::RegisterBenchmark(name.c_str(), fn)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.3);
}

vellum::bench::TRatios gRatios;
// Google Benchmark names a case with its options.
const std::string kSuffix = "/min_time:0.300/real_time";

void RegisterAll() {
  for (int mp : {24, 100}) {
    for (const TCase& c : kCases) {
      const std::string base = std::to_string(mp) + "mp/" + c.name;
      Register("pixman_bilinear/" + base, [mp, c](benchmark::State& st) {
        TImage& im = Image(mp);
        int32_t zw, zh, px, py;
        Place(im, c.zoom, zw, zh, px, py);
        std::vector<uint32_t> dest(size_t{1} * kVW * kVH);
        pixman_image_t* src =
            pixman_image_create_bits(PIXMAN_x8r8g8b8, im.w, im.h, im.peer.data(), 4 * im.w);
        pixman_image_t* dst =
            pixman_image_create_bits(PIXMAN_x8r8g8b8, kVW, kVH, dest.data(), 4 * kVW);
        pixman_transform_t t;
        pixman_transform_init_identity(&t);
        const double sx = double(im.w) / zw, sy = double(im.h) / zh;
        pixman_transform_scale(&t, nullptr, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
        pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(px * sx),
                                   pixman_double_to_fixed(py * sy));
        pixman_image_set_transform(src, &t);
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        for (auto _ : st) {
          pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kVW, kVH);
          benchmark::ClobberMemory();
        }
        pixman_image_unref(src);
        pixman_image_unref(dst);
      });
      for (int threads : {1, AvailableCores()}) {
        const std::string t = threads == 1 ? "/t1" : "/tall";
        Register("resampler/" + base + t, [mp, c, threads](benchmark::State& st) {
          TImage& im = Image(mp);
          int32_t zw, zh, px, py;
          Place(im, c.zoom, zw, zh, px, py);
          TIEBitmap dest(std::min(kVW, zw), std::min(kVH, zh), ie24RGB);
          for (auto _ : st) {
            IEZoomResamplePart(im.ours.get(), zw, zh, px, py, &dest, FilterFor(c.zoom), threads);
            benchmark::ClobberMemory();
          }
        });
        Register("view_cache/" + base + t, [mp, c, threads](benchmark::State& st) {
          TImage& im = Image(mp);
          int32_t zw, zh, px, py;
          Place(im, c.zoom, zw, zh, px, py);
          TIEBitmap dest(kVW, kVH, ie24RGB);
          TIEZoomCache cache;
          GetGlobalSettings()->SetThreadCount(threads);
          // The pyramid is made once per image change (the first round); each round then starts
          // with no tiles.
          for (auto _ : st) {
            cache.Clear();
            cache.Paint(im.ours.get(), &dest, nullptr, 0, 0, kVW, kVH, zw, zh, px, py, false, false,
                        255, 1.0, FilterFor(c.zoom));
            benchmark::ClobberMemory();
          }
          GetGlobalSettings()->SetThreadCount(0);
        });
        gRatios.push_back({"resampler/" + base + t + kSuffix, "pixman_bilinear/" + base + kSuffix});
        gRatios.push_back(
            {"view_cache/" + base + t + kSuffix, "pixman_bilinear/" + base + kSuffix});
      }
    }
  }
  // The pyramid of the 100 MP image for a fitted frame (levels 1 to 3), made from scratch, against
  // a memcpy of the image's bytes; on one thread and on all.
  for (int threads : {1, AvailableCores()}) {
    const std::string t = threads == 1 ? "/t1" : "/tall";
    Register("pyramid_build/100mp" + t, [threads](benchmark::State& st) {
      TImage& im = Image(100);
      int32_t zw, zh, px, py;
      Place(im, 0, zw, zh, px, py);
      GetGlobalSettings()->SetThreadCount(threads);
      for (auto _ : st) {
        TIEZoomCache cache;
        cache.PreparePyramid(im.ours.get(), zw, zh, rfWICFant);
        benchmark::ClobberMemory();
      }
      GetGlobalSettings()->SetThreadCount(0);
    });
    gRatios.push_back({"pyramid_build/100mp" + t + kSuffix, "memcpy/100mp" + kSuffix});
  }
  Register("memcpy/100mp", [](benchmark::State& st) {
    TImage& im = Image(100);
    const size_t row = 3 * size_t(im.w);
    std::vector<uint8_t> copy(row * im.h);
    for (auto _ : st) {
      for (int32_t y = 0; y < im.h; ++y)
        std::memcpy(copy.data() + row * y, im.ours->GetScanline(y), row);
      benchmark::ClobberMemory();
    }
  });
  // A pan of 30 steps of 50 pixels across at 50 % over the 100 MP image, from a frame painted at
  // the start with no idle filling between the steps: the time of its worst step (each paints the
  // whole frame from the tiles, resampling only the strip uncovered), against pixman's frame.
  for (int threads : {1, AvailableCores()}) {
    const std::string t = threads == 1 ? "/t1" : "/tall";
    benchmark::RegisterBenchmark(
        ("pan_worst_step/100mp/z50" + t).c_str(),
        [threads](benchmark::State& st) {
          TImage& im = Image(100);
          int32_t zw, zh, px, py;
          Place(im, 50, zw, zh, px, py);
          TIEBitmap dest(kVW, kVH, ie24RGB);
          TIEZoomCache cache;
          GetGlobalSettings()->SetThreadCount(threads);
          for (auto _ : st) {
            cache.Clear();
            cache.Paint(im.ours.get(), &dest, nullptr, 0, 0, kVW, kVH, zw, zh, px, py, false, false,
                        255, 1.0, rfWICFant);
            double worst = 0;
            for (int i = 1; i <= 30; ++i) {
              const auto a = std::chrono::steady_clock::now();
              cache.Paint(im.ours.get(), &dest, nullptr, 0, 0, kVW, kVH, zw, zh, px + 50 * i, py,
                          false, false, 255, 1.0, rfWICFant);
              const auto b = std::chrono::steady_clock::now();
              worst = std::max(worst, std::chrono::duration<double>(b - a).count());
            }
            st.SetIterationTime(worst);
          }
          GetGlobalSettings()->SetThreadCount(0);
        })
        ->Unit(benchmark::kMillisecond)
        ->UseManualTime()
        ->MinTime(0.3);
    gRatios.push_back({"pan_worst_step/100mp/z50" + t + "/min_time:0.300/manual_time",
                       "pixman_bilinear/100mp/z50" + kSuffix});
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  return vellum::bench::RunWithRatios(argc, argv, gRatios);
}
