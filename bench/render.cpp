// The renderer against its reference points, in one run: the 1:1 opaque copy against memcpy of the
// same rows, the 1:1 alpha blend against pixman's OVER (24-bit source with an 8-bit mask, and its
// fastest 32-bit path, premultiplied a8r8g8b8 over x8r8g8b8) and against memcpy of the destination
// rows, and nearest scaling by 2 and by 0.5 against pixman's nearest scaling of x8r8g8b8. Prints
// the ratios at the end.
//
// Every figure is taken warm (the buffers left in the caches by the previous iteration) and cold
// (the caches flushed by writing a buffer larger than the last-level cache before each
// iteration, outside the timing), and the library's copy and blend on 1 thread, 2 threads and all
// the processors available. A 1080p blend touches about what one core's share of the L3 holds, so
// warm figures swing with what else runs; the cold ones are the steady reference.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "imaging/imaging.h"
#include "platform/os/threadpool.h"

using namespace vellum;

namespace {

struct Size {
  int w, h;
};
const Size kSizes[] = {{679, 453}, {1920, 1080}, {3840, 2160}};

uint32_t gSeed = 2463534242u;
uint32_t Next() {
  gSeed ^= gSeed << 13;
  gSeed ^= gSeed >> 17;
  gSeed ^= gSeed << 5;
  return gSeed;
}
void FillRandom(uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(Next() >> 24);
}

std::unique_ptr<TIEBitmap> RandomImage(int w, int h, bool alpha) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->SetMinFileSize(int64_t(1) << 40);
  b->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y) FillRandom(b->GetScanline(y), static_cast<size_t>(b->RowLen()));
  if (alpha) {
    TIEBitmap* a = b->AlphaChannel();
    for (int y = 0; y < h; ++y) FillRandom(a->GetScanline(y), static_cast<size_t>(w));
    a->fFull = false;
  }
  return b;
}

struct PixmanImage {
  std::vector<uint32_t> bits;
  pixman_image_t* img = nullptr;
  PixmanImage(pixman_format_code_t f, int w, int h, int bpp) {
    const int stride = ((w * bpp + 31) / 32) * 4;
    bits.resize(static_cast<size_t>(stride) / 4 * h + 1);
    FillRandom(reinterpret_cast<uint8_t*>(bits.data()), bits.size() * 4);
    img = pixman_image_create_bits(f, w, h, bits.data(), stride);
  }
  ~PixmanImage() { pixman_image_unref(img); }
};

// Premultiplied: no colour above its alpha.
void Premultiply(PixmanImage& p) {
  for (uint32_t& v : p.bits) {
    const uint32_t a = v >> 24;
    uint32_t out = a << 24;
    for (int s = 0; s < 24; s += 8) out |= (((v >> s) & 255) * a / 255) << s;
    v = out;
  }
}

void CopyRows(TIEBitmap* from, TIEBitmap* to) {
  const size_t len = static_cast<size_t>(from->Width()) * 3;
  for (int y = 0; y < from->Height(); ++y)
    std::memcpy(to->GetScanline(y), from->GetScanline(y), len);
}

// The images of one size, shared by a measurement and its reference so that both touch the same
// memory.
struct Images {
  std::unique_ptr<TIEBitmap> src, alphaSrc, dest;
};
Images& ImagesOf(Size s) {
  static std::map<int, Images> cache;
  Images& i = cache[s.w];
  if (!i.src) {
    i.src = RandomImage(s.w, s.h, false);
    i.alphaSrc = RandomImage(s.w, s.h, true);
    i.dest = RandomImage(s.w, s.h, false);
  }
  return i;
}

std::string Name(const char* what, Size s) {
  return std::string(what) + "/" + std::to_string(s.w) + "x" + std::to_string(s.h);
}

// Other programs may share the machine: each figure is the best of several repetitions, the
// closest to what the code costs on its own.
void Register(const char* what, Size s, std::function<void(benchmark::State&)> fn) {
  benchmark::RegisterBenchmark(Name(what, s).c_str(), fn)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MinTime(0.1)
      ->Repetitions(7)
      ->ComputeStatistics(
          "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ReportAggregatesOnly(true);
}

// Runs fn once per iteration, cold (after Evict, outside the timing) or warm, on Threads threads.
template <class F>
void Loop(benchmark::State& st, bool Cold, int Threads, F fn) {
  TIEGlobalSettings* g = GetGlobalSettings();
  const int32_t saved = g->ThreadCount();
  g->SetThreadCount(Threads);
  vellum::bench::TimeFrames(st, Cold, fn);
  g->SetThreadCount(saved);
}

int AllThreads() { return AvailableCores(); }

std::string Variant(const char* what, bool cold, int threads = 1) {
  std::string n = what;
  if (threads > 1) n += threads == AllThreads() ? "_tall" : "_t" + std::to_string(threads);
  if (cold) n += "_cold";
  return n;
}

TIERenderKernels BestKernels() { return IEBestRenderKernels() == iekAVX2 ? iekAVX2 : iekSSE2; }

void RegisterAll() {
  std::vector<int> threadCounts{1, 2};
  if (AllThreads() > 2) threadCounts.push_back(AllThreads());
  for (Size s : kSizes) {
    for (bool cold : {false, true}) {
      for (int t : threadCounts) {
        Register(Variant("copy", cold, t).c_str(), s, [s, cold, t](benchmark::State& st) {
          Images& im = ImagesOf(s);
          Loop(st, cold, t,
               [&] { im.src->RenderToTIEBitmapEx(im.dest.get(), 0, 0, s.w, s.h, 0, 0, s.w, s.h); });
        });
        Register(Variant("blend", cold, t).c_str(), s, [s, cold, t](benchmark::State& st) {
          Images& im = ImagesOf(s);
          const TIERenderKernels saved = IERenderKernels();
          IESetRenderKernels(BestKernels());
          Loop(st, cold, t, [&] {
            im.alphaSrc->RenderToTIEBitmapEx(im.dest.get(), 0, 0, s.w, s.h, 0, 0, s.w, s.h);
          });
          IESetRenderKernels(saved);
        });
      }
      Register(Variant("memcpy_rows", cold).c_str(), s, [s, cold](benchmark::State& st) {
        Images& im = ImagesOf(s);
        Loop(st, cold, 1, [&] { CopyRows(im.src.get(), im.dest.get()); });
      });
      Register(Variant("pixman_over_r8g8b8_a8", cold).c_str(), s, [s, cold](benchmark::State& st) {
        PixmanImage src(PIXMAN_r8g8b8, s.w, s.h, 24), mask(PIXMAN_a8, s.w, s.h, 8),
            dst(PIXMAN_r8g8b8, s.w, s.h, 24);
        Loop(st, cold, 1, [&] {
          pixman_image_composite32(PIXMAN_OP_OVER, src.img, mask.img, dst.img, 0, 0, 0, 0, 0, 0,
                                   s.w, s.h);
        });
      });
      Register(Variant("pixman_over_a8r8g8b8_x8r8g8b8", cold).c_str(), s,
               [s, cold](benchmark::State& st) {
                 PixmanImage src(PIXMAN_a8r8g8b8, s.w, s.h, 32), dst(PIXMAN_x8r8g8b8, s.w, s.h, 32);
                 Premultiply(src);
                 Loop(st, cold, 1, [&] {
                   pixman_image_composite32(PIXMAN_OP_OVER, src.img, nullptr, dst.img, 0, 0, 0, 0,
                                            0, 0, s.w, s.h);
                 });
               });
      Register(Variant("memcpy_dest_rows", cold).c_str(), s, [s, cold](benchmark::State& st) {
        Images& im = ImagesOf(s);
        Loop(st, cold, 1, [&] { CopyRows(im.alphaSrc.get(), im.dest.get()); });
      });
    }
    for (TIERenderKernels k : {iekAVX2, iekSSE2, iekScalar}) {
      static const char* names[] = {"blend_scalar", "blend_sse2", "blend_avx2"};
      if (k > IEBestRenderKernels()) continue;
      Register(names[k], s, [s, k](benchmark::State& st) {
        Images& im = ImagesOf(s);
        const TIERenderKernels saved = IERenderKernels();
        IESetRenderKernels(k);
        Loop(st, false, 1, [&] {
          im.alphaSrc->RenderToTIEBitmapEx(im.dest.get(), 0, 0, s.w, s.h, 0, 0, s.w, s.h);
        });
        IESetRenderKernels(saved);
      });
    }
    for (int twice : {1, 0}) {
      const int dw = twice ? 2 * s.w : s.w / 2, dh = twice ? 2 * s.h : s.h / 2;
      for (TIERenderKernels k : {iekAVX2, iekSSE2}) {
        if (k > IEBestRenderKernels()) continue;
        std::string name = twice ? "nearest_2x" : "nearest_0.5x";
        if (k == iekSSE2) name += "_sse2";
        Register(name.c_str(), s, [s, dw, dh, k](benchmark::State& st) {
          auto src = RandomImage(s.w, s.h, false), dest = RandomImage(dw, dh, false);
          const TIERenderKernels saved = IERenderKernels();
          IESetRenderKernels(k);
          Loop(st, false, 1,
               [&] { src->RenderToTIEBitmapEx(dest.get(), 0, 0, dw, dh, 0, 0, s.w, s.h); });
          IESetRenderKernels(saved);
        });
      }
      Register(twice ? "pixman_nearest_2x" : "pixman_nearest_0.5x", s,
               [s, dw, dh](benchmark::State& st) {
                 PixmanImage src(PIXMAN_x8r8g8b8, s.w, s.h, 32), dst(PIXMAN_x8r8g8b8, dw, dh, 32);
                 pixman_transform_t t;
                 pixman_transform_init_scale(&t, pixman_double_to_fixed(double(s.w) / dw),
                                             pixman_double_to_fixed(double(s.h) / dh));
                 pixman_image_set_transform(src.img, &t);
                 pixman_image_set_filter(src.img, PIXMAN_FILTER_NEAREST, nullptr, 0);
                 for (auto _ : st)
                   pixman_image_composite32(PIXMAN_OP_SRC, src.img, nullptr, dst.img, 0, 0, 0, 0, 0,
                                            0, dw, dh);
               });
    }
  }
}

// Keeps the best real time per iteration of every benchmark, by name.
}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  // The shared images exist before the first measurement, so none of them pays for fresh pages.
  for (Size s : kSizes) ImagesOf(s);
  bench::TMinReporter c;
  benchmark::RunSpecifiedBenchmarks(&c);
  Size current = kSizes[0];
  auto t = [&](const char* what, Size s) { return c.Time(Name(what, s)); };
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
  std::printf(
      "\nRatios (goal in brackets; speed ratios are reference time / our time; blend on "
      "the %s kernels; warm / cold)\n",
      IEBestRenderKernels() == iekAVX2 ? "AVX2" : "SSE2");
  auto both = [&](const char* label, const char* ours, const char* ref, int threads, bool time,
                  const char* goal) {
    double v[2];
    for (int cold = 0; cold < 2; ++cold) {
      const double o = t(Variant(ours, cold, threads).c_str(), current),
                   r = t(Variant(ref, cold).c_str(), current);
      v[cold] = time ? ratio(o, r) : ratio(r, o);
    }
    std::printf("  %-52s %6.2f / %5.2f  [%s]\n", label, v[0], v[1], goal);
  };
  for (Size s : kSizes) {
    current = s;
    std::printf("%dx%d\n", s.w, s.h);
    both("copy 1:1 speed vs memcpy of the rows", "copy", "memcpy_rows", 1, false, ">= 0.9");
    both("blend speed vs pixman r8g8b8 + a8 OVER", "blend", "pixman_over_r8g8b8_a8", 1, false,
         ">= 3");
    both("blend speed vs pixman a8r8g8b8 OVER x8r8g8b8", "blend", "pixman_over_a8r8g8b8_x8r8g8b8",
         1, false, ">= 2.5");
    for (int threads : {2, AllThreads()}) {
      if (threads > AllThreads()) continue;
      const std::string label =
          "blend speed vs pixman a8r8g8b8 OVER, " + std::to_string(threads) + " threads";
      both(label.c_str(), "blend", "pixman_over_a8r8g8b8_x8r8g8b8", threads, false, ">= 1.5 at 4K");
      const std::string copyLabel =
          "copy 1:1 speed vs memcpy, " + std::to_string(threads) + " threads";
      both(copyLabel.c_str(), "copy", "memcpy_rows", threads, false, ">= 0.9");
    }
    both("blend time / memcpy of the destination rows", "blend", "memcpy_dest_rows", 1, true,
         "<= 4");
    std::printf("  blend SSE2 / scalar speed vs pixman r8g8b8 + a8 (warm) %.2f / %.2f\n",
                ratio(t("pixman_over_r8g8b8_a8", s), t("blend_sse2", s)),
                ratio(t("pixman_over_r8g8b8_a8", s), t("blend_scalar", s)));
    std::printf("  nearest 2x speed vs pixman x8r8g8b8 nearest (warm)     %6.2f  [>= 1]\n",
                ratio(t("pixman_nearest_2x", s), t("nearest_2x", s)));
    std::printf("  nearest 0.5x speed vs pixman x8r8g8b8 nearest (warm)   %6.2f  [>= 1]\n",
                ratio(t("pixman_nearest_0.5x", s), t("nearest_0.5x", s)));
  }
  benchmark::Shutdown();
  return 0;
}
