/*
 * Does the renderer's byte arithmetic and picks the instruction set that runs it. Blend modes
 * combine one source and one destination channel; the scalar loops define the bytes that faster
 * sets must match. Gather planning turns a list of source pixel indices into shuffle masks, or
 * declines and leaves the plan with zero windows. The kernel choice is one process-wide atomic,
 * initialised on first use, replaced by IESetRenderKernels and read again on each
 * IECurrentRenderKernels call.
 */
#include "imaging/bitmap/ierender.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/bitmap/kernels/ierender_kernels.h"
#include "platform/os/cpu.h"

namespace vellum {

// ---- Blend modes

namespace {

// Adding 127 before dividing rounds to nearest: 128 * 128 = 16384 gives 16511 / 255 = 64.
constexpr int Mul255(int a, int b) { return (a * b + 127) / 255; }

// Splitting at 128 keeps the doubled factor at 254 or less, so both branches stay within 0..255.
constexpr int HardLight(int s, int d) {
  return s < 128 ? Mul255(2 * s, d) : 255 - Mul255(2 * (255 - s), 255 - d);
}

// Soft light needs a square root; it is evaluated once per pair into a table so that rendering
// stays on integers.
struct TSoftLightTable {
  uint8_t v[256][256];
  TSoftLightTable() {
    for (int s = 0; s < 256; ++s)
      for (int d = 0; d < 256; ++d) {
        const double cs = s / 255.0, cd = d / 255.0;
        double r;
        if (cs <= 0.5) {
          r = cd - (1 - 2 * cs) * cd * (1 - cd);
        } else {
          // The cubic replaces the square root for dark destinations, where the root is too steep;
          // both give 0.5 at cd = 0.25, so the curve has no jump.
          const double dd = cd <= 0.25 ? ((16 * cd - 12) * cd + 4) * cd : std::sqrt(cd);
          r = cd + (2 * cs - 1) * (dd - cd);
        }
        v[s][d] = IERoundToByte(r * 255.0);
      }
  }
};

}  // namespace

uint8_t IEBlendChannel(TIERenderOperation Op, uint8_t S, uint8_t D) {
  const int s = S, d = D;
  int r;
  switch (Op) {
    case ielMultiply:
      r = Mul255(s, d);
      break;
    case ielScreen:
      r = s + d - Mul255(s, d);
      break;
    case ielOverlay:
      r = HardLight(d, s);
      break;
    case ielDarken:
      r = std::min(s, d);
      break;
    case ielLighten:
      r = std::max(s, d);
      break;
    case ielDifference:
      r = std::abs(s - d);
      break;
    case ielExclusion:
      r = s + d - 2 * Mul255(s, d);
      break;
    case ielHardLight:
      r = HardLight(s, d);
      break;
    case ielSoftLight: {
      // Built on the first soft-light call; C++ makes this initialisation safe when several
      // threads arrive together.
      static const TSoftLightTable table;
      r = table.v[s][d];
      break;
    }
    case ielColorDodge:
      // The order of the tests matters: black stays black even under s = 255, and the second test
      // keeps the divisor above zero. Half the divisor is added to round: s = 128, d = 64 gives
      // (16320 + 63) / 127 = 129.
      r = d == 0 ? 0 : s == 255 ? 255 : std::min(255, (d * 255 + (255 - s) / 2) / (255 - s));
      break;
    case ielColorBurn:
      r = d == 255 ? 255 : s == 0 ? 0 : 255 - std::min(255, ((255 - d) * 255 + s / 2) / s);
      break;
    case ielAdd:
      r = std::min(255, s + d);
      break;
    case ielSubtract:
      r = std::max(0, d - s);
      break;
    case ielNormal:
    default:
      r = s;
      break;
  }
  return static_cast<uint8_t>(r);
}

// ---- Scalar kernels: the reference formulas

namespace {

// The result mixes u and s into d; each byte of u is read before the same byte of d is written, so
// d may be u itself. Weights count in 256ths: k = 255 with s = 255 over 0 gives 65025 >> 8 = 254.
void Blend24Scalar(uint8_t* d, const uint8_t* u, const uint8_t* s, const uint8_t* k, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t kk = k[i];
    for (int c = 0; c < 3; ++c) {
      const int32_t dv = u[3 * i + c];
      // floor(k (s - d) / 256): an arithmetic shift floors toward minus infinity.
      d[3 * i + c] = static_cast<uint8_t>(dv + ((kk * (s[3 * i + c] - dv)) >> 8));
    }
  }
}

// The last parameter goes unused because exactly three bytes are read per pixel, never a fourth.
void Gather24Scalar(uint8_t* d, const uint8_t* s, const int32_t* xi, int32_t n, int32_t) {
  for (int32_t i = 0; i < n; ++i) std::memcpy(d + 3 * i, s + 3 * static_cast<int64_t>(xi[i]), 3);
}

void Gather8Scalar(uint8_t* d, const uint8_t* s, const int32_t* xi, int32_t n, int32_t) {
  for (int32_t i = 0; i < n; ++i) d[i] = s[xi[i]];
}

void Gray8ToRGB24Scalar(uint8_t* d, const uint8_t* g, int32_t n) {
  for (int32_t i = 0; i < n; ++i) d[3 * i] = d[3 * i + 1] = d[3 * i + 2] = g[i];
}

void RGBA32ToRGB24Scalar(uint8_t* d, uint8_t* a, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    std::memcpy(d + 3 * i, s + 4 * i, 3);
    if (a) a[i] = s[4 * i + 3];
  }
}

}  // namespace

const TIERenderKernelSet kRenderKernelsScalar = {
    Blend24Scalar, Gather24Scalar, Gray8ToRGB24Scalar, RGBA32ToRGB24Scalar, nullptr,
    Gather8Scalar, nullptr};

// Windows stays 0 on every early return while other fields may hold leftovers, so test it before
// using the plan.
void IEPlanGather(TIEGatherPlan& Plan, const int32_t* xi, int32_t n, int64_t Bytes,
                  int32_t PixelBytes) {
  constexpr int32_t kMaxWindows = 3;
  Plan.Windows = 0;
  const int32_t chunks = static_cast<int32_t>(PixelBytes * static_cast<int64_t>(n) / 16);
  if (chunks == 0) return;
  // The source byte of every output byte of the chunks, walked pixel by pixel.
  std::vector<int64_t> source(static_cast<size_t>(chunks) * 16);
  for (size_t j = 0, p = 0; j < source.size(); ++p)
    for (int c = 0; c < PixelBytes && j < source.size(); ++c, ++j)
      source[j] = PixelBytes * int64_t{xi[p]} + c;
  Plan.Base.resize(static_cast<size_t>(chunks));
  int64_t span = 0;
  for (int32_t c = 0; c < chunks; ++c) {
    // Minimum and maximum, not the first and last byte, since xi may run in any order.
    const auto [lo, hi] =
        std::minmax_element(source.begin() + 16 * c, source.begin() + 16 * c + 16);
    Plan.Base[c] = static_cast<int32_t>(*lo);
    span = std::max(span, *hi - *lo + 1);
  }
  // The widest chunk sets the window count for all. Taking every second 24-bit pixel, a chunk
  // spans 31 source bytes and needs 2 windows.
  const int32_t windows = static_cast<int32_t>((span + 15) / 16);
  if (windows > kMaxWindows || Bytes < 16 * windows) return;
  // A byte shuffle such as PSHUFB writes zero for 0x80, so each output byte comes from one window
  // and the windows' results can be ORed.
  Plan.Masks.assign(static_cast<size_t>(chunks) * 16 * windows, 0x80);
  for (int32_t c = 0; c < chunks; ++c) {
    // Windows never reach past the readable bytes: near the row's end they start earlier.
    const int64_t base = std::min<int64_t>(Plan.Base[c], Bytes - 16 * windows);
    Plan.Base[c] = static_cast<int32_t>(base);
    uint8_t* m = Plan.Masks.data() + static_cast<size_t>(c) * 16 * windows;
    for (int32_t j = 0; j < 16; ++j) {
      const int64_t off = source[16 * static_cast<size_t>(c) + j] - base;
      // Reached only when an index points at or past Bytes, since the base was moved back just far
      // enough to end there.
      if (off >= 16 * windows) return;
      m[16 * (off / 16) + j] = static_cast<uint8_t>(off % 16);
    }
  }
  Plan.Chunks = chunks;
  // Rounds down so that a pixel cut by the last chunk is redone whole: 10 pixels of 3 bytes make
  // one chunk, and the tail starts at pixel 5.
  Plan.TailStart = 16 * chunks / PixelBytes;
  Plan.Windows = windows;
}

// ---- Kernel choice

namespace {

TIERenderKernels ToKernels(TSimdLevel Level) {
  switch (Level) {
    case TSimdLevel::AVX2:
      return iekAVX2;
    case TSimdLevel::SSE2:
      return iekSSE2;
    default:
      return iekScalar;
  }
}

std::atomic<TIERenderKernels>& KernelChoice() {
  // Relaxed access suffices because the value guards no other data.
  static std::atomic<TIERenderKernels> choice{ToKernels(SimdLevel())};
  return choice;
}

}  // namespace

TIERenderKernels IEBestRenderKernels() { return ToKernels(CpuSimdLevel()); }

TIERenderKernels IERenderKernels() { return KernelChoice().load(std::memory_order_relaxed); }

void IESetRenderKernels(TIERenderKernels Value) {
  // The minimum relies on the enumerators rising from scalar to AVX2. The limit is the CPU's own
  // level, so a call can exceed an environment cap.
  KernelChoice().store(std::min(Value, IEBestRenderKernels()), std::memory_order_relaxed);
}

const TIERenderKernelSet& IECurrentRenderKernels() {
  return IEChosenKernels(kRenderKernelsScalar, kRenderKernelsSSE2, kRenderKernelsAVX2);
}

}  // namespace vellum
