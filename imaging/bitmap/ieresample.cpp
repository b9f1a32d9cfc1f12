#include "imaging/bitmap/ieresample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <numbers>
#include <type_traits>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iebytes.h"
#include "imaging/bitmap/ieexception.h"
#include "imaging/bitmap/ieparallel.h"

namespace vellum {

namespace {

// ---- Kernels ------------------------------------------------------------------------------------

double Hermite(double x) {
  x = std::fabs(x);
  return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
}

double Bell(double x) {
  x = std::fabs(x);
  if (x < 0.5) return 0.75 - x * x;
  if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
  return 0;
}

double BSpline(double x) {
  x = std::fabs(x);
  if (x < 1) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
  if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6.0;
  return 0;
}

double Sinc(double x) {
  if (x == 0) return 1;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double Lanczos3(double x) { return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0; }

double Mitchell(double x) {
  constexpr double B = 1.0 / 3.0, C = 1.0 / 3.0;
  x = std::fabs(x);
  if (x < 1)
    return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
  if (x < 2)
    return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x +
            (8 * B + 24 * C)) /
           6;
  return 0;
}

double Keys(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x <= 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
  if (x < 2) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
  return 0;
}

double Triangle(double x) {
  x = std::fabs(x);
  return x < 1 ? 1 - x : 0;
}

enum TAxisKind { akNearest, akKernel, akArea, akMin, akMax };

struct TFilterInfo {
  TAxisKind kind;
  double (*kernel)(double);
  double support;
  bool widen;  // the kernel stretches by the reduction factor when reducing
};

// Indexed by TResampleFilter.
constexpr TFilterInfo kFilters[] = {
    {akNearest, nullptr, 0, false},  // rfNone
    {akKernel, Triangle, 1, true},   // rfTriangle
    {akKernel, Hermite, 1, true},    // rfHermite
    {akKernel, Bell, 1.5, true},     // rfBell
    {akKernel, BSpline, 2, true},    // rfBSpline
    {akKernel, Lanczos3, 3, true},   // rfLanczos3
    {akKernel, Mitchell, 2, true},   // rfMitchell
    {akNearest, nullptr, 0, false},  // rfNearest
    {akKernel, Triangle, 1, true},   // rfLinear
    {akKernel, Triangle, 1, false},  // rfFastLinear
    {akKernel, Triangle, 1, true},   // rfBilinear
    {akKernel, Keys, 2, true},       // rfBicubic
    {akMin, nullptr, 0, false},      // rfProjectBW
    {akMax, nullptr, 0, false},      // rfProjectWB
    {akNearest, nullptr, 0, false},  // rfWICNearestNeighbor
    {akKernel, Triangle, 1, true},   // rfWICLinear
    {akKernel, Keys, 2, true},       // rfWICCubic
    {akArea, nullptr, 0, false},     // rfWICFant
    {akKernel, Keys, 2, true},       // rfWICCubicHQ
};
static_assert(std::size(kFilters) == rfWICCubicHQ + 1);

bool FilterInfo(TResampleFilter f, TFilterInfo& info) {
  if (static_cast<size_t>(f) >= std::size(kFilters)) return false;
  info = kFilters[f];
  return true;
}

// ---- Weights of one axis ------------------------------------------------------------------------

// Destination index d reads source indices first[d] .. first[d] + count[d] - 1 with the weights at
// w[offset[d]..]; all indices lie inside the source.
struct TAxis {
  std::vector<int32_t> first, count;
  std::vector<int64_t> offset;
  std::vector<double> w;
  int32_t maxCount = 0;
  // Destination indices runLo .. runHi - 1 read consecutive windows with the same weights (the
  // inside of a blur, or of any 1:1 axis): there the filter is one convolution along the row.
  int32_t runLo = 0, runHi = 0;

  void FindRun() {
    const int32_t n = static_cast<int32_t>(first.size());
    auto same = [&](int32_t a, int32_t b) {
      return first[b] == first[a] + (b - a) && count[b] == count[a] &&
             std::equal(w.begin() + offset[a], w.begin() + offset[a] + count[a],
                        w.begin() + offset[b]);
    };
    for (int32_t lo = 0; lo < n;) {
      int32_t hi = lo + 1;
      while (hi < n && same(hi - 1, hi)) ++hi;
      if (hi - lo > runHi - runLo) {
        runLo = lo;
        runHi = hi;
      }
      lo = hi;
    }
  }

  void Add(int32_t f, const double* weights, int32_t n) {
    first.push_back(f);
    count.push_back(n);
    offset.push_back(static_cast<int64_t>(w.size()));
    w.insert(w.end(), weights, weights + n);
    maxCount = std::max(maxCount, n);
  }
};

// Destination indices d0 .. d1 - 1 of a 1:1 axis, renumbered from 0.
TAxis IdentityAxis(int32_t d0, int32_t d1) {
  TAxis a;
  const double one = 1;
  for (int32_t d = d0; d < d1; ++d) a.Add(d, &one, 1);
  a.runLo = 0;
  a.runHi = d1 - d0;
  return a;
}

// Weights per source index gathered into a dense window and normalised by Sum (skipped when 0).
void AddWindow(TAxis& a, const std::vector<std::pair<int32_t, double>>& taps, double Sum) {
  int32_t lo = taps.front().first, hi = lo;
  for (const auto& t : taps) {
    lo = std::min(lo, t.first);
    hi = std::max(hi, t.first);
  }
  std::vector<double> dense(static_cast<size_t>(hi - lo + 1), 0.0);
  for (const auto& t : taps)
    dense[static_cast<size_t>(t.first - lo)] += Sum != 0 ? t.second / Sum : t.second;
  a.Add(lo, dense.data(), static_cast<int32_t>(dense.size()));
}

// The weights of destination indices d0 .. d1 - 1 (renumbered from 0) of a srcN -> dstN axis; each
// index's weights depend on that index alone, so a part of an axis is the slice of the whole.
TAxis BuildAxis(int32_t srcN, int32_t dstN, const TFilterInfo& f, int32_t d0, int32_t d1) {
  if (srcN == dstN) return IdentityAxis(d0, d1);
  TAxis a;
  std::vector<std::pair<int32_t, double>> taps;
  const int64_t s = srcN, t = dstN;
  for (int64_t d = d0; d < d1; ++d) {
    taps.clear();
    switch (f.kind) {
      case akNearest: {
        // Centre of destination pixel d, (d + 0.5) * s / t, in exact integer arithmetic.
        const int64_t j = std::min((2 * d + 1) * s / (2 * t), s - 1);
        taps.push_back({static_cast<int32_t>(j), 1.0});
        AddWindow(a, taps, 0);
        break;
      }
      case akArea:
      case akMin:
      case akMax: {
        // In units of 1/t source pixels, destination pixel d spans [d*s, (d+1)*s) and source pixel
        // j spans [j*t, (j+1)*t): overlaps are exact integers that sum to s.
        const int64_t b0 = d * s, b1 = (d + 1) * s;
        for (int64_t j = b0 / t; j * t < b1 && j < s; ++j) {
          const int64_t overlap = std::min(b1, (j + 1) * t) - std::max(b0, j * t);
          if (overlap > 0) taps.push_back({static_cast<int32_t>(j), static_cast<double>(overlap)});
        }
        AddWindow(a, taps, f.kind == akArea ? static_cast<double>(s) : 0);
        break;
      }
      case akKernel: {
        const double scale = static_cast<double>(s) / static_cast<double>(t);
        const double stretch = f.widen ? std::max(1.0, scale) : 1.0;
        const double support = f.support * stretch;
        const double centre = (static_cast<double>(d) + 0.5) * scale - 0.5;
        const int64_t lo = static_cast<int64_t>(std::ceil(centre - support));
        const int64_t hi = static_cast<int64_t>(std::floor(centre + support));
        double sum = 0;
        for (int64_t j = lo; j <= hi; ++j) {
          const double wt = f.kernel((static_cast<double>(j) - centre) / stretch);
          if (wt == 0) continue;
          taps.push_back({static_cast<int32_t>(std::clamp<int64_t>(j, 0, s - 1)), wt});
          sum += wt;
        }
        if (taps.empty() || sum == 0) {  // cannot happen for these kernels; nearest as a fallback
          taps.assign(
              1, {static_cast<int32_t>(std::clamp<int64_t>(std::llround(centre), 0, s - 1)), 1.0});
          sum = 0;
        }
        AddWindow(a, taps, sum);
        break;
      }
    }
  }
  a.FindRun();
  return a;
}

// ---- Sample layouts -----------------------------------------------------------------------------

enum TSampleKind { skU8, skU16, skF32, skBit };

struct TLayout {
  TSampleKind kind = skU8;
  int32_t channels = 0;
  bool lab = false;  // channels 1 and 2 are signed bytes
};

// Indexed by TIEPixelFormat; ieNull has no samples. ie8p indices travel as bytes (nearest only).
constexpr TLayout kLayouts[kPixelFormatCount] = {
    {skU8, 0, false},   // ieNull
    {skBit, 1, false},  // ie1g
    {skU8, 1, false},   // ie8p
    {skU8, 1, false},   // ie8g
    {skU16, 1, false},  // ie16g
    {skU8, 3, false},   // ie24RGB
    {skF32, 1, false},  // ie32f
    {skU8, 4, false},   // ieCMYK
    {skU16, 3, false},  // ie48RGB
    {skU8, 3, true},    // ieCIELab
    {skU8, 4, false},   // ie32RGB
};

bool LayoutOf(TIEPixelFormat f, TLayout& l) {
  if (static_cast<unsigned>(f) >= kPixelFormatCount || kLayouts[f].channels == 0) return false;
  l = kLayouts[f];
  return true;
}

// Round half to even without a library call: adding and taking away 1.5 x 2^mantissa leaves the
// value rounded by the FPU's default mode. Valid for |v| < 2^22 (float) or 2^51 (double), which the
// clamped sample ranges are.
template <class A>
inline A RoundEven(A v) {
  constexpr A magic = sizeof(A) == 4 ? A(12582912.0) : A(6755399441055744.0);
  // Without -ffast-math the compiler keeps both steps; on x86-64 each is rounded to A.
  return (v + magic) - magic;
}

template <class A, class T>
inline T RoundClamp(A v, A lo, A hi) {
  return static_cast<T>(RoundEven<A>(std::clamp(v, lo, hi)));
}

template <class T, class A>
void LoadSamples(const uint8_t* row, int64_t n, A* out) {
  for (int64_t i = 0; i < n; ++i) {
    out[i] = static_cast<A>(IELoad<T>(row + i * static_cast<int64_t>(sizeof(T))));
  }
}

template <class T, class A>
void StoreSamples(const A* in, int64_t n, uint8_t* row) {
  for (int64_t i = 0; i < n; ++i) {
    T v;
    if constexpr (std::is_floating_point_v<T>)
      v = static_cast<T>(in[i]);
    else
      v = RoundClamp<A, T>(in[i], 0, static_cast<A>(std::numeric_limits<T>::max()));
    IEStore(row + i * static_cast<int64_t>(sizeof(T)), v);
  }
}

// Loads width pixels of a row starting at pixel x0.
template <class A>
void LoadRow(const TLayout& l, const uint8_t* row, int32_t x0, int32_t width, A* out) {
  const int64_t n = static_cast<int64_t>(width) * l.channels;
  if (l.kind != skBit) {
    static constexpr int32_t kBytes[] = {1, 2, 4, 0};
    row += static_cast<int64_t>(x0) * l.channels * kBytes[l.kind];
  }
  switch (l.kind) {
    case skU8:
      LoadSamples<uint8_t>(row, n, out);
      if (l.lab)
        for (int64_t x = 0; x < width; ++x) {
          out[x * 3 + 1] = static_cast<int8_t>(row[x * 3 + 1]);
          out[x * 3 + 2] = static_cast<int8_t>(row[x * 3 + 2]);
        }
      break;
    case skU16:
      LoadSamples<uint16_t>(row, n, out);
      break;
    case skF32:
      LoadSamples<float>(row, n, out);
      break;
    case skBit:
      for (int64_t x = 0; x < width; ++x) out[x] = IEGetBit(row, x0 + x) ? 255 : 0;
      break;
  }
}

// in holds InChannels samples per pixel; a gray row going into ie24RGB is spread over b, g and r.
template <class A>
void StoreRow(const TLayout& l, int32_t InChannels, const A* in, int32_t width, uint8_t* row) {
  if (InChannels != l.channels) {
    for (int64_t x = 0; x < width; ++x)
      std::memset(row + x * 3, RoundClamp<A, uint8_t>(in[x], 0, 255), 3);
    return;
  }
  const int64_t n = static_cast<int64_t>(width) * l.channels;
  switch (l.kind) {
    case skU8:
      StoreSamples<uint8_t>(in, n, row);
      if (l.lab)
        for (int64_t x = 0; x < width; ++x) {
          row[x * 3 + 1] = static_cast<uint8_t>(RoundClamp<A, int8_t>(in[x * 3 + 1], -128, 127));
          row[x * 3 + 2] = static_cast<uint8_t>(RoundClamp<A, int8_t>(in[x * 3 + 2], -128, 127));
        }
      break;
    case skU16:
      StoreSamples<uint16_t>(in, n, row);
      break;
    case skF32:
      StoreSamples<float>(in, n, row);
      break;
    case skBit:
      std::memset(row, 0, static_cast<size_t>((width + 7) / 8));
      for (int64_t x = 0; x < width; ++x)
        if (RoundEven<A>(in[x]) >= 128) IESetBit(row, x);
      break;
  }
}

// ---- The separable engine -----------------------------------------------------------------------

enum TCombine { cbSum, cbMin, cbMax };

// One more tap into a running result: weighted sum, or the extreme for the projections.
template <TCombine M, class A>
inline A Fold(A acc, A v, A w) {
  if constexpr (M == cbSum) return acc + v * w;
  if constexpr (M == cbMin) return std::min(acc, v);
  return std::max(acc, v);
}

template <TCombine M, class A>
inline A First(A v, A w) {
  if constexpr (M == cbSum) return v * w;
  return v;
}

// Row by row so that the inner loop runs along contiguous samples and vectorises.
template <TCombine M, class A>
void Vertical(const A* const* rows, const A* w, int32_t n, int64_t count, A* out) {
  for (int64_t i = 0; i < count; ++i) out[i] = First<M>(rows[0][i], w[0]);
  for (int32_t k = 1; k < n; ++k) {
    const A* r = rows[k];
    const A wk = w[k];
    for (int64_t i = 0; i < count; ++i) out[i] = Fold<M>(out[i], r[i], wk);
  }
}

// CH channels known at compile time for the common counts; 0 reads the count from ch.
template <TCombine M, class A, int CH>
void Horizontal(const TAxis& ax, const std::vector<A>& weights, int32_t ch, const A* src, A* out) {
  const int32_t channels = CH > 0 ? CH : ch;
  const int32_t dstW = static_cast<int32_t>(ax.first.size());
  if (ax.runHi > ax.runLo) {
    const int32_t n = ax.count[ax.runLo];
    const A* w = weights.data() + ax.offset[ax.runLo];
    const A* s = src + static_cast<int64_t>(ax.first[ax.runLo]) * channels;
    A* o = out + static_cast<int64_t>(ax.runLo) * channels;
    const int64_t len = static_cast<int64_t>(ax.runHi - ax.runLo) * channels;
    for (int64_t i = 0; i < len; ++i) o[i] = First<M>(s[i], w[0]);
    for (int32_t k = 1; k < n; ++k) {
      const A* sk = s + static_cast<int64_t>(k) * channels;
      const A wk = w[k];
      for (int64_t i = 0; i < len; ++i) o[i] = Fold<M>(o[i], sk[i], wk);
    }
  }
  for (int32_t x = 0; x < dstW; ++x) {
    if (x == ax.runLo && ax.runHi > ax.runLo) {
      x = ax.runHi - 1;
      continue;
    }
    const A* w = weights.data() + ax.offset[x];
    const A* s = src + static_cast<int64_t>(ax.first[x]) * channels;
    const int32_t n = ax.count[x];
    A* o = out + static_cast<int64_t>(x) * channels;
    for (int32_t c = 0; c < channels; ++c) o[c] = First<M>(s[c], w[0]);
    for (int32_t k = 1; k < n; ++k) {
      const A* sk = s + static_cast<int64_t>(k) * channels;
      for (int32_t c = 0; c < channels; ++c) o[c] = Fold<M>(o[c], sk[c], w[k]);
    }
  }
}

// Filters Src into Dst through the two axes, whose indices are columns and rows of Src, with
// samples of type A (float for integer samples, double for float ones, whose range has no
// rounding to hide errors in). Only the source columns the axis reads are loaded. Source rows are
// read once each while the vertical windows move forward, which also makes Src == Dst safe when
// every window holds its own row and windows never move back (the blur): a row is overwritten only
// after its filtered copy is cached. Between two images, bands of destination rows go to the
// worker threads; every row is computed the same way in any band, so the bytes do not depend on
// the thread count.
template <TCombine M, class A>
void RunSeparable(TIEBitmap* Src, TIEBitmap* Dst, const TAxis& axIn, const TAxis& ay) {
  TLayout in, out;
  LayoutOf(Src->PixelFormat(), in);
  LayoutOf(Dst->PixelFormat(), out);
  const int32_t ch = in.channels;
  const int32_t dstW = static_cast<int32_t>(axIn.first.size());
  const int32_t dstH = static_cast<int32_t>(ay.first.size());
  if (dstW == 0 || dstH == 0) return;
  int32_t c0 = axIn.first[0], c1 = c0;
  for (int32_t x = 0; x < dstW; ++x) {
    c0 = std::min(c0, axIn.first[x]);
    c1 = std::max(c1, axIn.first[x] + axIn.count[x] - 1);
  }
  TAxis ax = axIn;
  for (int32_t& f : ax.first) f -= c0;
  const int32_t loadW = c1 - c0 + 1;
  const int32_t ring = ay.maxCount;
  const int64_t midLen = static_cast<int64_t>(dstW) * ch;
  const std::vector<A> wx(ax.w.begin(), ax.w.end()), wy(ay.w.begin(), ay.w.end());
  auto horizontal = ch == 1   ? Horizontal<M, A, 1>
                    : ch == 3 ? Horizontal<M, A, 3>
                    : ch == 4 ? Horizontal<M, A, 4>
                              : Horizontal<M, A, 0>;
  auto band = [&](int32_t y0, int32_t y1) {
    std::vector<A> srcRow(static_cast<size_t>(loadW) * ch);
    std::vector<A> cache(static_cast<size_t>(midLen) * ring);
    std::vector<int32_t> tag(static_cast<size_t>(ring), -1);
    std::vector<A> outRow(static_cast<size_t>(midLen));
    std::vector<const A*> rows(static_cast<size_t>(ring));
    for (int32_t y = y0; y <= y1; ++y) {
      const int32_t n = ay.count[y];
      for (int32_t k = 0; k < n; ++k) {
        const int32_t j = ay.first[y] + k;
        const int32_t slot = j % ring;
        A* mid = cache.data() + static_cast<int64_t>(slot) * midLen;
        if (tag[slot] != j) {
          // A source row that cannot be had (see FileError) weighs in as zeros.
          if (const uint8_t* s = Src->GetScanline(j))
            LoadRow(in, s, c0, loadW, srcRow.data());
          else
            std::fill(srcRow.begin(), srcRow.end(), A());
          horizontal(ax, wx, ch, srcRow.data(), mid);
          tag[slot] = j;
        }
        rows[k] = mid;
      }
      Vertical<M>(rows.data(), wy.data() + ay.offset[y], n, midLen, outRow.data());
      if (uint8_t* d = Dst->GetScanline(y)) StoreRow(out, ch, outRow.data(), dstW, d);
    }
  };
  int32_t threads = IEThreadsFor(static_cast<int64_t>(dstW) * dstH);
  if (Src == Dst || !IERowsShareable(Src) || !IERowsShareable(Dst)) threads = 1;
  IEParallelRows(0, dstH - 1, threads, band);
}

template <TCombine M>
void RunSeparable(TIEBitmap* Src, TIEBitmap* Dst, const TAxis& ax, const TAxis& ay) {
  if (Src->PixelFormat() == ie32f)
    RunSeparable<M, double>(Src, Dst, ax, ay);
  else
    RunSeparable<M, float>(Src, Dst, ax, ay);
}

// Nearest pixel between images of one format: whole pixels copied, no arithmetic.
void NearestCopy(TIEBitmap* Src, TIEBitmap* Dst, const TAxis& ax, const TAxis& ay) {
  const int32_t bytes = Src->BitCount() / 8;
  const int32_t dstW = static_cast<int32_t>(ax.first.size());
  for (int32_t y = 0; y < static_cast<int32_t>(ay.first.size()); ++y) {
    const uint8_t* s = Src->GetScanline(ay.first[y]);
    uint8_t* d = Dst->GetScanline(y);
    if (!s || !d) continue;  // a file row that cannot be had, see FileError
    if (bytes == 0) {        // ie1g
      std::memset(d, 0, static_cast<size_t>((dstW + 7) / 8));
      for (int32_t x = 0; x < dstW; ++x) {
        if (IEGetBit(s, ax.first[x])) IESetBit(d, x);
      }
      continue;
    }
    auto copy = [&]<int N>() {
      for (int32_t x = 0; x < dstW; ++x)
        std::memcpy(d + static_cast<int64_t>(x) * N, s + static_cast<int64_t>(ax.first[x]) * N, N);
    };
    switch (bytes) {
      case 1:
        copy.template operator()<1>();
        break;
      case 2:
        copy.template operator()<2>();
        break;
      case 3:
        copy.template operator()<3>();
        break;
      case 4:
        copy.template operator()<4>();
        break;
      case 6:
        copy.template operator()<6>();
        break;
      default:
        for (int32_t x = 0; x < dstW; ++x)
          std::memcpy(d + static_cast<int64_t>(x) * bytes,
                      s + static_cast<int64_t>(ax.first[x]) * bytes, static_cast<size_t>(bytes));
    }
  }
}

// Gaussian weights over n pixels with half-width r, positions past an edge folded onto it.
TAxis GaussianAxis(int32_t n, double sigma, int64_t r) {
  const int64_t known = std::min<int64_t>(r, n);
  std::vector<double> g(static_cast<size_t>(known) + 1);
  for (int64_t t = 0; t <= known; ++t)
    g[t] = std::exp(-static_cast<double>(t * t) / (2 * sigma * sigma));
  double half = 0;  // sum of g(1) .. g(r)
  for (int64_t t = r; t >= 1; --t)
    half += t <= known ? g[t] : std::exp(-static_cast<double>(t) * t / (2 * sigma * sigma));
  const double total = 2 * half + 1;
  // tail[i] = sum of g(t) for t in i+1 .. r: the weight of positions more than i pixels away.
  std::vector<double> tail(static_cast<size_t>(n) + 1, 0.0);
  double acc = half;
  for (int64_t i = 0; i <= n; ++i) {
    if (i >= 1 && i <= known) acc -= g[i];
    tail[i] = i < r ? std::max(acc, 0.0) : 0.0;
  }
  TAxis a;
  std::vector<double> w;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t lo = std::max<int64_t>(0, i - r), hi = std::min<int64_t>(n - 1, i + r);
    w.assign(static_cast<size_t>(hi - lo + 1), 0.0);
    for (int64_t j = lo; j <= hi; ++j)
      w[j - lo] = g[std::min<int64_t>(j > i ? j - i : i - j, known)] / total;
    if (i - r < 0) w.front() += tail[i] / total;
    if (i + r > n - 1) w.back() += tail[n - 1 - i] / total;
    a.Add(static_cast<int32_t>(lo), w.data(), static_cast<int32_t>(w.size()));
  }
  a.FindRun();
  return a;
}

}  // namespace

bool IEFixedAxisWeights(TResampleFilter Filter, int32_t SrcN, int32_t DstN, int32_t D0, int32_t D1,
                        TIEFixedAxis& Axis) {
  TFilterInfo info;
  Axis = TIEFixedAxis{};
  if (!FilterInfo(Filter, info) || (info.kind != akKernel && info.kind != akArea) || SrcN <= 0 ||
      DstN <= 0 || D0 < 0 || D1 <= D0 || D1 > DstN)
    return false;
  const TAxis a = BuildAxis(SrcN, DstN, info, D0, D1);
  const int32_t n = D1 - D0, taps = a.maxCount;
  if (taps <= 0 || taps > SrcN) return false;
  Axis.Taps = taps;
  Axis.First.resize(static_cast<size_t>(n));
  Axis.W.assign(static_cast<size_t>(n) * taps, 0);
  std::vector<int32_t> q(static_cast<size_t>(taps));
  for (int32_t d = 0; d < n; ++d) {
    const int32_t count = a.count[d];
    // The window moved left to keep all Taps inside the source; the taps added weigh 0.
    const int32_t first = std::min(a.first[d], SrcN - taps), skip = a.first[d] - first;
    int32_t sum = 0, largest = 0, magnitude = 0;
    for (int32_t k = 0; k < count; ++k) {
      const double w = a.w[static_cast<size_t>(a.offset[d] + k)];
      q[k] = static_cast<int32_t>(std::lround(w * kFixedWeightOne));
      sum += q[k];
      if (std::abs(q[k]) > std::abs(q[largest])) largest = k;
    }
    // The rounding's remainder goes to the largest tap: every index's weights sum to exactly 1.
    q[largest] += kFixedWeightOne - sum;
    for (int32_t k = 0; k < count; ++k) {
      if (q[k] < -32767 || q[k] > 32767) return false;
      magnitude += std::abs(q[k]);
      Axis.W[static_cast<size_t>(d) * taps + skip + k] = static_cast<int16_t>(q[k]);
    }
    // Bounds the fixed-point sums of the kernels inside 32 bits.
    if (magnitude > 65000) return false;
    Axis.First[static_cast<size_t>(d)] = first;
  }
  return true;
}

// IEResampleRectPart without the translation of the standard library's exceptions.
static bool ResampleRectPart(TIEBitmap* Src, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                             int32_t SrcHeight, int32_t FullWidth, int32_t FullHeight,
                             int32_t PartX, int32_t PartY, TIEBitmap* Dest,
                             TResampleFilter Filter) {
  TFilterInfo info;
  if (!Src || !Dest || Src == Dest || Src->IsEmpty() || Dest->IsEmpty() ||
      !FilterInfo(Filter, info))
    return false;
  if (SrcX < 0 || SrcY < 0 || SrcWidth <= 0 || SrcHeight <= 0 ||
      static_cast<int64_t>(SrcX) + SrcWidth > Src->Width() ||
      static_cast<int64_t>(SrcY) + SrcHeight > Src->Height())
    return false;
  if (PartX < 0 || PartY < 0 || static_cast<int64_t>(PartX) + Dest->Width() > FullWidth ||
      static_cast<int64_t>(PartY) + Dest->Height() > FullHeight)
    return false;
  const TIEPixelFormat sf = Src->PixelFormat(), df = Dest->PixelFormat();
  TLayout layout;
  if (!LayoutOf(sf, layout)) return false;
  if (sf != df && !(sf == ie1g && (df == ie8g || df == ie24RGB))) return false;
  if (sf == ie8p) {
    info = {akNearest, nullptr, 0, false};
    Src->CopyPaletteTo(Dest);
  }
  TAxis ax = BuildAxis(SrcWidth, FullWidth, info, PartX, PartX + Dest->Width());
  TAxis ay = BuildAxis(SrcHeight, FullHeight, info, PartY, PartY + Dest->Height());
  for (int32_t& f : ax.first) f += SrcX;
  for (int32_t& f : ay.first) f += SrcY;
  if (info.kind == akNearest && sf == df) {
    NearestCopy(Src, Dest, ax, ay);
  } else {
    switch (info.kind) {
      case akMin:
        RunSeparable<cbMin>(Src, Dest, ax, ay);
        break;
      case akMax:
        RunSeparable<cbMax>(Src, Dest, ax, ay);
        break;
      default:
        RunSeparable<cbSum>(Src, Dest, ax, ay);
        break;
    }
  }
  Dest->fFull = Src->fFull;
  Dest->Changed();
  return true;
}

bool IEResampleRectPart(TIEBitmap* Src, int32_t SrcX, int32_t SrcY, int32_t SrcWidth,
                        int32_t SrcHeight, int32_t FullWidth, int32_t FullHeight, int32_t PartX,
                        int32_t PartY, TIEBitmap* Dest, TResampleFilter Filter) try {
  return ResampleRectPart(Src, SrcX, SrcY, SrcWidth, SrcHeight, FullWidth, FullHeight, PartX, PartY,
                          Dest, Filter);
} catch (...) {
  IEStandardErrorReason();  // no memory for the weights or the rows: false
  return false;
}

bool IEResampleRect(TIEBitmap* Src, int32_t SrcX, int32_t SrcY, int32_t SrcWidth, int32_t SrcHeight,
                    TIEBitmap* Dest, TResampleFilter Filter) {
  if (!Dest || Dest->IsEmpty()) return false;
  return IEResampleRectPart(Src, SrcX, SrcY, SrcWidth, SrcHeight, Dest->Width(), Dest->Height(), 0,
                            0, Dest, Filter);
}

bool IEResampleBitmap(TIEBitmap* Src, TIEBitmap* Dest, TResampleFilter Filter) {
  if (!Src || Src->IsEmpty()) return false;
  return IEResampleRect(Src, 0, 0, Src->Width(), Src->Height(), Dest, Filter);
}

void IEGaussianBlur(TIEBitmap* Bitmap, double Radius) try {
  if (!Bitmap || Bitmap->IsEmpty() || !(Radius > 0)) return;
  if (Radius > 1000000) throw EIEException("Blur radius out of range");
  TLayout layout;
  if (!LayoutOf(Bitmap->PixelFormat(), layout) || Bitmap->PixelFormat() == ie8p) return;
  const int64_t r = static_cast<int64_t>(std::ceil(3 * Radius));
  const TAxis ax = GaussianAxis(Bitmap->Width(), Radius, r);
  const TAxis ay = GaussianAxis(Bitmap->Height(), Radius, r);
  RunSeparable<cbSum>(Bitmap, Bitmap, ax, ay);
  Bitmap->Changed();
} catch (...) {
  // The weights and the row buffers are all had before the first row is written: the image is
  // unchanged.
  throw EIEException("Cannot blur the image: " + IEStandardErrorReason());
}

}  // namespace vellum
