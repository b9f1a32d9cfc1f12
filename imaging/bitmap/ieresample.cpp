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

  void Add(int32_t f, const double* weights, int32_t n) {
    first.push_back(f);
    count.push_back(n);
    offset.push_back(static_cast<int64_t>(w.size()));
    w.insert(w.end(), weights, weights + n);
    maxCount = std::max(maxCount, n);
  }
};

TAxis IdentityAxis(int32_t n) {
  TAxis a;
  const double one = 1;
  for (int32_t d = 0; d < n; ++d) a.Add(d, &one, 1);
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

TAxis BuildAxis(int32_t srcN, int32_t dstN, const TFilterInfo& f) {
  if (srcN == dstN) return IdentityAxis(dstN);
  TAxis a;
  std::vector<std::pair<int32_t, double>> taps;
  const int64_t s = srcN, t = dstN;
  for (int64_t d = 0; d < t; ++d) {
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

template <class T>
void LoadSamples(const uint8_t* row, int64_t n, double* out) {
  for (int64_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, row + i * static_cast<int64_t>(sizeof(T)), sizeof(T));
    out[i] = static_cast<double>(v);
  }
}

template <class T>
T RoundClamp(double v, double lo, double hi) {
  return static_cast<T>(std::clamp(std::nearbyint(v), lo, hi));
}

template <class T>
void StoreSamples(const double* in, int64_t n, uint8_t* row) {
  for (int64_t i = 0; i < n; ++i) {
    T v;
    if constexpr (std::is_floating_point_v<T>)
      v = static_cast<T>(in[i]);
    else
      v = RoundClamp<T>(in[i], 0, static_cast<double>(std::numeric_limits<T>::max()));
    std::memcpy(row + i * static_cast<int64_t>(sizeof(T)), &v, sizeof(T));
  }
}

void LoadRow(const TLayout& l, const uint8_t* row, int32_t width, double* out) {
  const int64_t n = static_cast<int64_t>(width) * l.channels;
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
      for (int64_t x = 0; x < width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255.0 : 0.0;
      break;
  }
}

// in holds InChannels samples per pixel; a gray row going into ie24RGB is spread over b, g and r.
void StoreRow(const TLayout& l, int32_t InChannels, const double* in, int32_t width, uint8_t* row) {
  if (InChannels != l.channels) {
    for (int64_t x = 0; x < width; ++x)
      std::memset(row + x * 3, RoundClamp<uint8_t>(in[x], 0, 255), 3);
    return;
  }
  const int64_t n = static_cast<int64_t>(width) * l.channels;
  switch (l.kind) {
    case skU8:
      StoreSamples<uint8_t>(in, n, row);
      if (l.lab)
        for (int64_t x = 0; x < width; ++x) {
          row[x * 3 + 1] = static_cast<uint8_t>(RoundClamp<int8_t>(in[x * 3 + 1], -128, 127));
          row[x * 3 + 2] = static_cast<uint8_t>(RoundClamp<int8_t>(in[x * 3 + 2], -128, 127));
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
        if (std::nearbyint(in[x]) >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      break;
  }
}

// ---- The separable engine -------------------------------------------------------------------

enum TCombine { cbSum, cbMin, cbMax };

// One more tap into a running result: weighted sum, or the extreme for the projections.
inline double Fold(TCombine mode, double acc, double v, double w) {
  return mode == cbSum ? acc + v * w : mode == cbMin ? std::min(acc, v) : std::max(acc, v);
}

void Combine(TCombine mode, const double* const* rows, const double* w, int32_t n, int64_t count,
             double* out) {
  for (int64_t i = 0; i < count; ++i) {
    double acc = rows[0][i] * (mode == cbSum ? w[0] : 1.0);
    for (int32_t k = 1; k < n; ++k) acc = Fold(mode, acc, rows[k][i], w[k]);
    out[i] = acc;
  }
}

void Horizontal(TCombine mode, const TAxis& ax, int32_t ch, const double* src, double* out) {
  const int32_t dstW = static_cast<int32_t>(ax.first.size());
  for (int32_t x = 0; x < dstW; ++x) {
    const double* w = ax.w.data() + ax.offset[x];
    const double* s = src + static_cast<int64_t>(ax.first[x]) * ch;
    for (int32_t c = 0; c < ch; ++c) {
      double acc = s[c] * (mode == cbSum ? w[0] : 1.0);
      for (int32_t k = 1; k < ax.count[x]; ++k)
        acc = Fold(mode, acc, s[static_cast<int64_t>(k) * ch + c], w[k]);
      out[static_cast<int64_t>(x) * ch + c] = acc;
    }
  }
}

// Filters Src into Dst through the two axes. Source rows are read once each while the vertical
// windows move forward, which also makes Src == Dst safe when every window holds its own row and
// windows never move back (the blur): a row is overwritten only after its filtered copy is cached.
void RunSeparable(TIEBitmap* Src, TIEBitmap* Dst, const TAxis& ax, const TAxis& ay, TCombine mode) {
  TLayout in, out;
  LayoutOf(Src->PixelFormat(), in);
  LayoutOf(Dst->PixelFormat(), out);
  const int32_t ch = in.channels;
  const int32_t srcW = Src->Width();
  const int32_t dstW = static_cast<int32_t>(ax.first.size());
  const int32_t dstH = static_cast<int32_t>(ay.first.size());
  const int32_t ring = ay.maxCount;
  const int64_t midLen = static_cast<int64_t>(dstW) * ch;
  std::vector<double> srcRow(static_cast<size_t>(srcW) * ch);
  std::vector<double> cache(static_cast<size_t>(midLen) * ring);
  std::vector<int32_t> tag(static_cast<size_t>(ring), -1);
  std::vector<double> outRow(static_cast<size_t>(midLen));
  std::vector<const double*> rows(static_cast<size_t>(ring));
  for (int32_t y = 0; y < dstH; ++y) {
    const int32_t n = ay.count[y];
    for (int32_t k = 0; k < n; ++k) {
      const int32_t j = ay.first[y] + k;
      const int32_t slot = j % ring;
      double* mid = cache.data() + static_cast<int64_t>(slot) * midLen;
      if (tag[slot] != j) {
        LoadRow(in, Src->GetScanline(j), srcW, srcRow.data());
        Horizontal(mode, ax, ch, srcRow.data(), mid);
        tag[slot] = j;
      }
      rows[k] = mid;
    }
    Combine(mode, rows.data(), ay.w.data() + ay.offset[y], n, midLen, outRow.data());
    StoreRow(out, ch, outRow.data(), dstW, Dst->GetScanline(y));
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
  return a;
}

}  // namespace

bool IEResampleBitmap(TIEBitmap* Src, TIEBitmap* Dest, TResampleFilter Filter) {
  TFilterInfo info;
  if (!Src || !Dest || Src == Dest || Src->IsEmpty() || Dest->IsEmpty() ||
      !FilterInfo(Filter, info))
    return false;
  const TIEPixelFormat sf = Src->PixelFormat(), df = Dest->PixelFormat();
  TLayout layout;
  if (!LayoutOf(sf, layout)) return false;
  if (sf != df && !(sf == ie1g && (df == ie8g || df == ie24RGB))) return false;
  if (sf == ie8p) {
    info = {akNearest, nullptr, 0, false};
    Src->CopyPaletteTo(Dest);
  }
  const TAxis ax = BuildAxis(Src->Width(), Dest->Width(), info);
  const TAxis ay = BuildAxis(Src->Height(), Dest->Height(), info);
  const TCombine mode = info.kind == akMin ? cbMin : info.kind == akMax ? cbMax : cbSum;
  RunSeparable(Src, Dest, ax, ay, mode);
  Dest->fFull = Src->fFull;
  Dest->Changed();
  return true;
}

void IEGaussianBlur(TIEBitmap* Bitmap, double Radius) {
  if (!Bitmap || Bitmap->IsEmpty() || !(Radius > 0)) return;
  if (Radius > 1000000) throw EIEException("Blur radius out of range");
  TLayout layout;
  if (!LayoutOf(Bitmap->PixelFormat(), layout) || Bitmap->PixelFormat() == ie8p) return;
  const int64_t r = static_cast<int64_t>(std::ceil(3 * Radius));
  const TAxis ax = GaussianAxis(Bitmap->Width(), Radius, r);
  const TAxis ay = GaussianAxis(Bitmap->Height(), Radius, r);
  RunSeparable(Bitmap, Bitmap, ax, ay, cbSum);
  Bitmap->Changed();
}

}  // namespace vellum
