#include "imaging/bitmap/iezoomresample.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieparallel.h"
#include "imaging/bitmap/kernels/ierender_kernels.h"
#include "imaging/bitmap/kernels/iezoom_kernels.h"

namespace vellum {

static_assert(kFixedWeightOne == 1 << kZoomWeightBits);

namespace {

// 255 x 65536 / a, rounded: a premultiplied sample p divided back by its alpha a is
// (p kUnpremultiply[a] + 32768) >> 16, which gives 255 for p = a. In 32 bits: p <= 255.
constexpr std::array<uint32_t, 256> MakeUnpremultiply() {
  std::array<uint32_t, 256> t{};
  for (uint32_t a = 1; a < 256; ++a) t[a] = (255u * 65536u + a / 2) / a;
  return t;
}
constexpr std::array<uint32_t, 256> kUnpremultiply = MakeUnpremultiply();

// Blue, green and red of n pixels weighted by their alpha, each rounded to the nearest byte, and
// the alpha, as 4-byte pixels.
void Premultiply(uint8_t* d, const uint8_t* s, const uint8_t* a, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 4, s += 3) {
    const uint32_t k = a[i];
    for (int32_t c = 0; c < 3; ++c) {
      const uint32_t t = s[c] * k + 128;
      d[c] = static_cast<uint8_t>((t + (t >> 8)) >> 8);  // s[c] k / 255, rounded
    }
    d[3] = static_cast<uint8_t>(k);
  }
}

// 4-byte premultiplied pixels to 24-bit colour and alpha bytes.
void Unpremultiply(uint8_t* d, uint8_t* a, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 3, s += 4) {
    const uint32_t k = s[3], r = kUnpremultiply[k];
    for (int32_t c = 0; c < 3; ++c)
      d[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (s[c] * r + 32768) >> 16));
    a[i] = static_cast<uint8_t>(k);
  }
}

}  // namespace

bool IEZoomResampleServes(TIEBitmap* Src, TResampleFilter Filter) {
  if (!Src || Src->fIsVirtual || Src->IsEmpty() || Src->PixelFormat() != ie24RGB ||
      Src->AlphaLocation() == iaRGBA ||
      (Src->Location() != ieMemory && Src->Location() != ieTBitmap))
    return false;
  TIEFixedAxis probe;
  if (!IEFixedAxisWeights(Filter, 2, 1, 0, 1, probe)) return false;
  const TIEBitmap* alpha = Src->AlphaChannelOpt();
  return !alpha || (alpha->Width() == Src->Width() && alpha->Height() == Src->Height() &&
                    alpha->PixelFormat() == ie8g && alpha->Location() == ieMemory);
}

bool IEZoomResamplePart(TIEBitmap* Src, int32_t FullWidth, int32_t FullHeight, int32_t PartX,
                        int32_t PartY, TIEBitmap* Dest, TResampleFilter Filter, int32_t Threads) {
  if (!IEZoomResampleServes(Src, Filter) || !Dest || Dest == Src ||
      Dest->PixelFormat() != ie24RGB || Dest->IsEmpty() || PartX < 0 || PartY < 0 ||
      int64_t{PartX} + Dest->Width() > FullWidth || int64_t{PartY} + Dest->Height() > FullHeight)
    return false;
  const int32_t sw = Src->Width(), sh = Src->Height(), dw = Dest->Width(), dh = Dest->Height();
  TIEFixedAxis ax, ay;
  if (!IEFixedAxisWeights(Filter, sw, FullWidth, PartX, PartX + dw, ax) ||
      !IEFixedAxisWeights(Filter, sh, FullHeight, PartY, PartY + dh, ay))
    return false;
  TIEBitmap* alphaIn = Src->AlphaChannelOpt();
  if (alphaIn && alphaIn->Full()) alphaIn = nullptr;
  TIEBitmap* alphaOut = nullptr;
  if (alphaIn) {
    alphaOut = Dest->AlphaChannel();
    if (!alphaOut || alphaOut->Width() != dw || alphaOut->Height() != dh) return false;
  }
  // The source columns the part reads; an image with alpha is premultiplied over those only, into
  // 4-byte pixels numbered from the first.
  const int32_t lo = *std::min_element(ax.First.begin(), ax.First.end());
  const int32_t hi = *std::max_element(ax.First.begin(), ax.First.end()) + ax.Taps - 1;
  std::vector<int32_t> firstRel(ax.First);
  if (alphaIn)
    for (int32_t& f : firstRel) f -= lo;
  const int32_t safe = sw >= 2 ? (3 * sw - 4) / 3 : -1;
  const TIEZoomKernelSet& K = IECurrentZoomKernels();
  const TIERenderKernelSet& R = IECurrentRenderKernels();

  if (Threads <= 0) Threads = IEThreadsFor(int64_t{dw} * dh);
  if (!IERowsShareable(Src) || !IERowsShareable(Dest) || (alphaIn && !IERowsShareable(alphaIn)))
    Threads = 1;
  const int32_t ty = ay.Taps;
  // A row that cannot be had (a file-backed image whose read fails) ends the part unfinished.
  std::atomic<bool> failed{false};
  IEParallelRows(0, dh - 1, Threads, [&](int32_t r1, int32_t r2) {
    // The rows resampled across, kept in a ring of as many rows as the pass down reads: source row
    // y sits at y % ty, and the windows of successive output rows only move down.
    const size_t rowSamples = 4 * static_cast<size_t>(dw);
    std::vector<int16_t> ring(rowSamples * ty);
    std::vector<const int16_t*> rows(static_cast<size_t>(ty));
    std::vector<uint8_t> premultiplied(alphaIn ? 4 * static_cast<size_t>(hi - lo + 1) : 0);
    std::vector<uint8_t> out(rowSamples);
    int64_t next = -1;  // the next source row to resample across
    for (int32_t r = r1; r <= r2 && !failed; ++r) {
      const int32_t fy = ay.First[static_cast<size_t>(r)];
      next = std::max<int64_t>(next, fy);
      for (; next < int64_t{fy} + ty; ++next) {
        const auto y = static_cast<int32_t>(next);
        int16_t* d = ring.data() + rowSamples * static_cast<size_t>(y % ty);
        const uint8_t* s = Src->GetScanline(y);
        const uint8_t* sa = alphaIn ? alphaIn->GetScanline(y) : nullptr;
        if (!s || (alphaIn && !sa)) {
          failed = true;
          return;
        }
        if (alphaIn) {
          Premultiply(premultiplied.data(), s + 3 * int64_t{lo}, sa + lo, hi - lo + 1);
          K.Across(d, premultiplied.data(), 4, firstRel.data(), ax.W.data(), ax.Taps, dw, hi - lo);
        } else {
          K.Across(d, s, 3, ax.First.data(), ax.W.data(), ax.Taps, dw, safe);
        }
      }
      for (int32_t k = 0; k < ty; ++k)
        rows[static_cast<size_t>(k)] =
            ring.data() + rowSamples * static_cast<size_t>((fy + k) % ty);
      K.Down(out.data(), rows.data(), ay.W.data() + static_cast<size_t>(r) * ty, ty, dw);
      uint8_t* d = Dest->GetScanline(r);
      uint8_t* da = alphaOut ? alphaOut->GetScanline(r) : nullptr;
      if (!d || (alphaOut && !da)) {
        failed = true;
        return;
      }
      if (alphaOut)
        Unpremultiply(d, da, out.data(), dw);
      else
        R.RGBA32ToRGB24(d, nullptr, out.data(), dw);
    }
  });
  if (failed) return false;
  if (alphaOut) alphaOut->fFull = false;
  Dest->Changed();
  return true;
}

}  // namespace vellum
