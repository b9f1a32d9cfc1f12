// The SIMD kernels give exactly the bytes of the scalar ones and write nothing past a row: seeded
// random images, alphas, transparencies, opacities, rectangles and scales, rendered through every
// kernel set the CPU offers, compared byte by byte with guard bytes after each destination row.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/bitmap/kernels/ierender_kernels.h"
#include "imaging/imaging.h"

namespace vellum {
namespace {

// The same value fills the tail of both outputs, so comparing whole vectors checks the pixels and
// any write past them in one step.
constexpr uint8_t kGuard = 0xA5;

// The sets that may run on this CPU. AVX2 joins only when it is reported as best, because its
// instructions would fault on a CPU that lacks them.
std::vector<TIERenderKernels> SimdSets() {
  std::vector<TIERenderKernels> sets{iekSSE2};
  if (IEBestRenderKernels() == iekAVX2) sets.push_back(iekAVX2);
  return sets;
}

// Meant for the values SimdSets returns: anything but iekAVX2 maps to the SSE2 table, iekScalar
// included.
const TIERenderKernelSet& SetOf(TIERenderKernels k) {
  return k == iekAVX2 ? kRenderKernelsAVX2 : kRenderKernelsSSE2;
}

// RenderScene changes the kernel choice and leaves it changed, and the choice outlives a test. The
// destructor puts it back, also when a failed ASSERT returns early.
class KernelChoiceRestorer {
 public:
  KernelChoiceRestorer() : fSaved(IERenderKernels()) {}
  ~KernelChoiceRestorer() { IESetRenderKernels(fSaved); }

 private:
  TIERenderKernels fSaved;
};

// Takes the low byte of each draw. The data depend on the seed and on the order of the calls, so
// an added draw changes all data after it.
std::vector<uint8_t> Random(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Every kernel on every length up to a few blocks, outputs followed by guard bytes.
TEST(RenderKernels, EveryKernelMatchesTheScalarOneAndStaysInItsBuffer) {
  std::mt19937 rng(1234);
  const TIERenderKernelSet& ref = kRenderKernelsScalar;
  for (TIERenderKernels set : SimdSets()) {
    const TIERenderKernelSet& simd = SetOf(set);
    // Length 0 checks that an empty call writes nothing, and the consecutive lengths give each
    // possible remainder after the last full block.
    for (int32_t n = 0; n <= 140; ++n) {
      const size_t guard = 64;
      // Blend.
      auto d0 = Random(rng, 3 * n + guard);
      std::fill(d0.begin() + 3 * n, d0.end(), kGuard);
      // Copied before any kernel runs, since the blend works in place and overwrites its input.
      auto d1 = d0;
      const auto s = Random(rng, 3 * n);
      auto k = Random(rng, n);
      // Forces the two extreme alphas at regular places: k[0] is 0, k[7] is 255, k[14] is 0, and
      // so on.
      for (int32_t i = 0; i < n; i += 7) k[i] = static_cast<uint8_t>(i % 2 ? 255 : 0);
      // Random bytes would hardly ever give a long stretch of zero alphas, so up to 48 are laid
      // down here to reach whole blocks that leave the destination unchanged.
      if (n % 3 == 0) std::fill(k.begin(), k.begin() + std::min<int32_t>(n, 48), 0);  // a clear run
      ref.Blend24(d0.data(), d0.data(), s.data(), k.data(), n);
      simd.Blend24(d1.data(), d1.data(), s.data(), k.data(), n);
      EXPECT_EQ(d0, d1) << "Blend24 n=" << n << " set " << set;
      // Onto another row laid under the blend: the same bytes as blending in place onto a copy.
      const auto u = Random(rng, 3 * n);
      // e0 receives u as its content and is blended in place, while e1 keeps older pixels and
      // reads u separately. A pixel that the kernel leaves unwritten in e1 therefore differs.
      auto e0 = d0, e1 = d0;
      std::copy(u.begin(), u.end(), e0.begin());
      ref.Blend24(e0.data(), e0.data(), s.data(), k.data(), n);
      simd.Blend24(e1.data(), u.data(), s.data(), k.data(), n);
      EXPECT_EQ(e0, e1) << "Blend24 onto a row under it, n=" << n << " set " << set;
      // Gather, with the source row's 4-byte limit in the middle of the range of indices.
      const int32_t srcW = 1 + static_cast<int32_t>(rng() % 50);
      const auto row = Random(rng, 3 * srcW);
      std::vector<int32_t> xi(n);
      for (auto& x : xi) x = static_cast<int32_t>(rng() % srcW);
      // The last index whose 4-byte read stays in the row, that is 3 x + 4 <= 3 srcW. With srcW =
      // 10 it is 26 / 3 = 8, reading bytes 24 to 27 of 30. One pixel needs its own case: (3 - 4) /
      // 3 truncates to 0, which would permit a read of 4 bytes from 3.
      const int32_t safe = srcW >= 2 ? (3 * srcW - 4) / 3 : -1;
      std::vector<uint8_t> g0(3 * n + guard, kGuard), g1 = g0;
      ref.Gather24(g0.data(), row.data(), xi.data(), n, safe);
      simd.Gather24(g1.data(), row.data(), xi.data(), n, safe);
      EXPECT_EQ(g0, g1) << "Gather24 n=" << n << " set " << set;
      // The same indices into a row of srcW bytes.
      const int32_t safe8 = srcW - 4;
      std::vector<uint8_t> b0(n + guard, kGuard), b1 = b0;
      ref.Gather8(b0.data(), row.data(), xi.data(), n, safe8);
      simd.Gather8(b1.data(), row.data(), xi.data(), n, safe8);
      EXPECT_EQ(b0, b1) << "Gather8 n=" << n << " set " << set;
      // Gray and 32-bit conversions.
      const auto gray = Random(rng, n);
      std::vector<uint8_t> c0(3 * n + guard, kGuard), c1 = c0;
      ref.Gray8ToRGB24(c0.data(), gray.data(), n);
      simd.Gray8ToRGB24(c1.data(), gray.data(), n);
      EXPECT_EQ(c0, c1) << "Gray8ToRGB24 n=" << n << " set " << set;
      const auto rgba = Random(rng, 4 * n);
      // Colours and alphas go to separate buffers, each with its own guard bytes.
      std::vector<uint8_t> r0(3 * n + guard, kGuard), r1 = r0, a0(n + guard, kGuard), a1 = a0;
      ref.RGBA32ToRGB24(r0.data(), a0.data(), rgba.data(), n);
      simd.RGBA32ToRGB24(r1.data(), a1.data(), rgba.data(), n);
      EXPECT_EQ(r0, r1) << "RGBA32ToRGB24 n=" << n << " set " << set;
      EXPECT_EQ(a0, a1) << "RGBA32ToRGB24 alpha n=" << n << " set " << set;
    }
  }
}

// Planned gathers for the tables scaling produces (and a shuffled one that no plan fits).
TEST(RenderKernels, PlannedGathersMatchTheScalarGather) {
  // The AVX2 table is called directly below, past the kernel choice, so the test must not go on
  // without the CPU's support.
  if (IEBestRenderKernels() != iekAVX2) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(77);
  for (double scale : {0.34, 0.45, 0.5, 0.7, 1.0, 1.3, 2.0, 3.0, 7.5, -1.0}) {
    for (int32_t n = 1; n <= 120; ++n) {
      // One more than the truncated quotient, so the last index fits: 10 columns at scale 0.5 give
      // srcW = 21 and a last index of 18. The scale -1 stands for a table of random indices.
      const int32_t srcW = scale > 0 ? static_cast<int32_t>(n / scale) + 1 : n;
      const auto row = Random(rng, 3 * srcW + 4);
      std::vector<int32_t> xi(n);
      for (int32_t i = 0; i < n; ++i)
        xi[i] = scale > 0 ? std::min(srcW - 1, static_cast<int32_t>(i / scale))
                          : static_cast<int32_t>(rng() % srcW);
      TIEGatherPlan plan;
      IEPlanGather24(plan, xi.data(), n, 3 * srcW);  // the row's own bytes only
      const int32_t safe = srcW >= 2 ? (3 * srcW - 4) / 3 : -1;
      std::vector<uint8_t> g0(3 * n + 64, kGuard), g1 = g0;
      kRenderKernelsScalar.Gather24(g0.data(), row.data(), xi.data(), n, safe);
      kRenderKernelsAVX2.GatherPlanned24(g1.data(), row.data(), plan.View(), xi.data(), n, safe);
      EXPECT_EQ(g0, g1) << "scale " << scale << " n=" << n << " windows " << plan.Windows;
      // The same columns as bytes (alpha), planned within the row's srcW bytes.
      TIEGatherPlan plan8;
      IEPlanGather(plan8, xi.data(), n, srcW, 1);
      std::vector<uint8_t> b0(n + 64, kGuard), b1 = b0;
      kRenderKernelsScalar.Gather8(b0.data(), row.data(), xi.data(), n, srcW - 4);
      kRenderKernelsAVX2.GatherPlanned8(b1.data(), row.data(), plan8.View(), xi.data(), n,
                                        srcW - 4);
      EXPECT_EQ(b0, b1) << "bytes, scale " << scale << " n=" << n << " windows " << plan8.Windows;
    }
  }
}

// All that one render needs except the kernel set, so the same scene can be drawn again by each
// set. It owns the source image and can be moved but not copied.
struct Scene {
  std::unique_ptr<TIEBitmap> src;
  int32_t destW, destH;
  std::vector<uint8_t> destPixels;  // rows of 3 x destW bytes
  int32_t xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
  int32_t transparency;
  double opacity;
  bool solid;
};

// Draws a scene that may lie partly or wholly outside either image. The order of the draws is part
// of the seed's meaning: changing it changes all later scenes.
Scene RandomScene(std::mt19937& rng) {
  Scene s;
  // Both ends are included, so pick(0, 3) has four outcomes.
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); };
  // The 24-bit format is listed twice and so makes up about half of the scenes.
  const TIEPixelFormat formats[] = {ie24RGB, ie24RGB, ie32RGB, ie8g};
  const TIEPixelFormat f = formats[pick(0, 3)];
  const int32_t w = pick(1, 90), h = pick(1, 5);
  s.src = std::make_unique<TIEBitmap>(w, h, f);
  for (int32_t y = 0; y < h; ++y) {
    const auto bytes = Random(rng, static_cast<size_t>(s.src->RowLen()));
    std::memcpy(s.src->GetScanline(y), bytes.data(), bytes.size());
  }
  // One scene in four has no opacity of its own. Case 1 uses the fourth byte of a 32-bit image and
  // falls through to an alpha channel for the other formats.
  switch (pick(0, 3)) {
    case 0:
      break;  // no alpha channel
    case 1:
      if (f == ie32RGB) {
        s.src->fAlphaLocation = iaRGBA;
        break;
      }
      [[fallthrough]];
    default: {
      TIEBitmap* a = s.src->AlphaChannel();
      for (int32_t y = 0; y < h; ++y) {
        const auto bytes = Random(rng, static_cast<size_t>(w));
        std::memcpy(a->GetScanline(y), bytes.data(), bytes.size());
      }
      // About one channel in six is marked full although its samples are random, so the kernel
      // sets must also agree on how far the flag counts.
      a->fFull = pick(0, 5) == 0;
    }
  }
  s.destW = pick(1, 120);
  s.destH = pick(1, 6);
  s.destPixels = Random(rng, static_cast<size_t>(3 * s.destW * s.destH));
  s.dxSrc = pick(1, w);
  s.dySrc = pick(1, h);
  s.xSrc = pick(-3, w - 1);
  s.ySrc = pick(-1, h - 1);
  switch (pick(0, 3)) {  // 1:1, enlarged, reduced, anything
    case 0:
      s.dxDst = s.dxSrc;
      s.dyDst = s.dySrc;
      break;
    case 1:
      s.dxDst = s.dxSrc * pick(2, 3);
      s.dyDst = s.dySrc * 2;
      break;
    case 2:
      // Without the lower limit of 1, a source one pixel wide would halve to size 0 and nothing
      // would be drawn.
      s.dxDst = std::max(1, s.dxSrc / 2);
      s.dyDst = std::max(1, s.dySrc / 2);
      break;
    default:
      s.dxDst = pick(1, 200);
      s.dyDst = pick(1, 8);
      break;
  }
  s.xDst = pick(-20, s.destW);
  s.yDst = pick(-3, s.destH);
  // Two of three scenes use 255 and two of three use opacity 1.0, chosen independently, which
  // keeps the plain paths well covered beside the blended ones.
  s.transparency = pick(0, 2) ? 255 : pick(0, 255);
  s.opacity = pick(0, 2) ? 1.0 : pick(0, 100) / 100.0;
  s.solid = pick(0, 3) == 0;
  return s;
}

// The destination rows, padded to 64 bytes so that every row is followed by guard bytes.
std::vector<uint8_t> RenderScene(const Scene& s, TIERenderKernels set) {
  IESetRenderKernels(set);
  TIEBitmap dest;
  dest.SetLocation(ieMemory);
  // 512 bits are 64 bytes: a row of 5 pixels has 15 bytes of colour and 49 of padding to hold the
  // guard value.
  dest.SetBitAlignment(512);
  EXPECT_TRUE(dest.Allocate(s.destW, s.destH, ie24RGB));
  const size_t rowLen = static_cast<size_t>(dest.RowLen());
  for (int32_t y = 0; y < s.destH; ++y) {
    uint8_t* r = dest.GetScanline(y);
    // The whole row is marked first and the pixels are laid over its start, which leaves the guard
    // value in the padding.
    std::memset(r, kGuard, rowLen);
    std::memcpy(r, s.destPixels.data() + 3 * s.destW * y, 3 * s.destW);
  }
  int32_t* xl = nullptr;
  int32_t* yl = nullptr;
  // The true just before ielNormal keeps the built tables from being handed back, so xl and yl
  // need no delete here.
  s.src->RenderToTIEBitmap(&dest, xl, yl, nullptr, s.xDst, s.yDst, s.dxDst, s.dyDst, s.xSrc, s.ySrc,
                           s.dxSrc, s.dySrc, true, s.solid, s.transparency, rfNone, true, ielNormal,
                           s.opacity);
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < s.destH; ++y) {
    const uint8_t* r = dest.GetScanline(y);
    // The padding is returned too, so the caller's comparison covers it as well as the check
    // below.
    out.insert(out.end(), r, r + rowLen);
    for (size_t i = 3 * s.destW; i < rowLen; ++i)
      EXPECT_EQ(r[i], kGuard) << "guard byte " << i << " of row " << y << " set " << set;
  }
  return out;
}

// The scalar result of each scene is the reference. The ASSERT stops at the first scene that
// differs, and its number with the fixed seed leads back to it.
TEST(RenderKernels, RandomRendersAreByteExactAcrossKernelSets) {
  KernelChoiceRestorer restore;
  std::mt19937 rng(20261220);
  for (int iter = 0; iter < 600; ++iter) {
    const Scene s = RandomScene(rng);
    const auto expected = RenderScene(s, iekScalar);
    for (TIERenderKernels set : SimdSets())
      ASSERT_EQ(RenderScene(s, set), expected)
          << "scene " << iter << " set " << set << " format " << int(s.src->PixelFormat());
  }
}

// Nearest-neighbour blends through an alpha channel, enlarged (each source row drawn on four
// rows, each column on two) and reduced, on every kernel set: every pixel is
// d + floor(k (s - d) / 256) of its source pixel, k its alpha (times the opacity, truncated).
TEST(RenderKernels, ScaledAlphaBlendsFollowTheFormulaOnEveryKernelSet) {
  KernelChoiceRestorer restore;
  std::mt19937 rng(20261221);
  struct Case {
    int32_t srcW, srcH, destW, destH;
    double opacity;
  };
  const Case cases[] = {
      {37, 5, 74, 20, 1.0}, {37, 5, 74, 20, 0.5}, {72, 8, 36, 4, 1.0}, {72, 8, 36, 4, 0.3}};
  for (const Case& c : cases) {
    Scene s;
    s.src = std::make_unique<TIEBitmap>(c.srcW, c.srcH, ie24RGB);
    TIEBitmap* a = s.src->AlphaChannel();
    for (int32_t y = 0; y < c.srcH; ++y) {
      const auto rgb = Random(rng, static_cast<size_t>(3 * c.srcW));
      std::memcpy(s.src->GetScanline(y), rgb.data(), rgb.size());
      const auto alpha = Random(rng, static_cast<size_t>(c.srcW));
      std::memcpy(a->GetScanline(y), alpha.data(), alpha.size());
    }
    // Random alphas need the flag off: a channel marked full is copied without blending.
    a->fFull = false;
    s.destW = c.destW;
    s.destH = c.destH;
    s.destPixels = Random(rng, static_cast<size_t>(3 * c.destW * c.destH));
    s.xDst = s.yDst = s.xSrc = s.ySrc = 0;
    s.dxDst = c.destW;
    s.dyDst = c.destH;
    s.dxSrc = c.srcW;
    s.dySrc = c.srcH;
    s.transparency = 255;
    s.opacity = c.opacity;
    s.solid = false;
    // The scalar set is tested here as well, because the expectation comes from the formula and
    // not from another kernel.
    std::vector<TIERenderKernels> sets{iekScalar};
    for (TIERenderKernels set : SimdSets()) sets.push_back(set);
    for (TIERenderKernels set : sets) {
      const auto out = RenderScene(s, set);
      const size_t rowLen = out.size() / static_cast<size_t>(c.destH);
      for (int32_t y = 0; y < c.destH; ++y)
        for (int32_t x = 0; x < c.destW; ++x) {
          // Truncated mapping: destination column 3 of 74 takes source column 3 * 37 / 74 = 1.
          const int32_t sx = x * c.srcW / c.destW, sy = y * c.srcH / c.destH;
          const int32_t k = static_cast<int32_t>(a->GetScanline(sy)[sx] * c.opacity);
          for (int32_t ch = 0; ch < 3; ++ch) {
            const int32_t d = s.destPixels[3 * (y * c.destW + x) + ch];
            const int32_t v = s.src->GetScanline(sy)[3 * sx + ch];
            // The shift rounds towards minus infinity, unlike a division: k = 128 and v - d = -255
            // give -32640 >> 8 = -128, where / 256 would give -127.
            ASSERT_EQ(out[y * rowLen + 3 * x + ch], d + ((k * (v - d)) >> 8))
                << "set " << set << " " << c.destW << "x" << c.destH << " opacity " << c.opacity
                << " at " << x << "," << y;
          }
        }
    }
  }
}

}  // namespace
}  // namespace vellum
