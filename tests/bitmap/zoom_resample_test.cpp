// The display resampler: its SIMD loops give exactly the bytes of the plain ones; its pixels lie
// within rounding of the same resample in real numbers, premultiplied by alpha; and a part of the
// zoomed image has exactly the pixels of the whole at that place, whatever the thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imaging/bitmap/iezoompyramid.h"
#include "imaging/bitmap/iezoomresample.h"
#include "imaging/bitmap/kernels/iezoom_kernels.h"
#include "imaging/bitmap/kernels/iezoomhalve_kernels.h"
#include "imaging/imaging.h"
#include "platform/os/memory.h"

namespace vellum {
namespace {

std::vector<const TIEZoomKernelSet*> SimdSets() {
  std::vector<const TIEZoomKernelSet*> sets{&kZoomKernelsSSE2};
  if (IEBestRenderKernels() == iekAVX2) sets.push_back(&kZoomKernelsAVX2);
  return sets;
}

// The SIMD halving gives the plain loop's bytes for random rows of every width up to 130, odd and
// even, one row or two, with and without alpha, over spans that start and end anywhere, and writes
// nothing past the span.
TEST(ZoomKernels, HalvingMatchesThePlainLoopAndStaysInItsSpan) {
  std::vector<const TIEHalveKernelSet*> sets{&kHalveKernelsSSE2};
  if (IEBestRenderKernels() == iekAVX2) sets.push_back(&kHalveKernelsAVX2);
  std::mt19937 rng(91);
  constexpr uint8_t kGuard = 0xC3;
  constexpr size_t kPad = 16;
  for (const TIEHalveKernelSet* simd : sets)
    for (int32_t sw = 1; sw <= 130; ++sw)
      for (bool alpha : {false, true})
        for (bool oneRow : {false, true}) {
          const int32_t dw = (sw + 1) / 2;
          // The source rows exactly as long as their pixels: reads past them show under ASan.
          std::vector<uint8_t> s0(3 * static_cast<size_t>(sw)), s1(s0.size());
          std::vector<uint8_t> a0(static_cast<size_t>(sw)), a1(a0.size());
          for (auto* v : {&s0, &s1, &a0, &a1})
            for (auto& b : *v) b = static_cast<uint8_t>(rng());
          // Runs of full and of no alpha, as edges of a pick leave them.
          for (size_t i = 0; i < a0.size(); ++i) {
            if (i % 7 == 1) a0[i] = 0;
            if (i % 5 == 2) a1[i] = 255;
          }
          const uint8_t* r1 = oneRow ? s0.data() : s1.data();
          const uint8_t* ra1 = oneRow ? a0.data() : a1.data();
          const int32_t x1 = dw > 1 ? static_cast<int32_t>(rng() % 3) % dw : 0;
          for (int32_t x2 : {dw - 1, x1 + static_cast<int32_t>(rng() % (dw - x1))}) {
            std::vector<uint8_t> d0(3 * static_cast<size_t>(dw) + kPad, kGuard), d1 = d0;
            std::vector<uint8_t> da0(static_cast<size_t>(dw) + kPad, kGuard), da1 = da0;
            kHalveKernelsScalar.Row(d0.data(), alpha ? da0.data() : nullptr, s0.data(), r1,
                                    alpha ? a0.data() : nullptr, alpha ? ra1 : nullptr, sw, x1, x2);
            simd->Row(d1.data(), alpha ? da1.data() : nullptr, s0.data(), r1,
                      alpha ? a0.data() : nullptr, alpha ? ra1 : nullptr, sw, x1, x2);
            ASSERT_EQ(d0, d1) << "width " << sw << ", alpha " << alpha << ", x " << x1 << ".."
                              << x2;
            ASSERT_EQ(da0, da1) << "width " << sw << ", alpha " << alpha;
            for (size_t i = 0; i < d1.size(); ++i)
              if (i < 3 * static_cast<size_t>(x1) || i >= 3 * static_cast<size_t>(x2 + 1)) {
                ASSERT_EQ(d1[i], kGuard) << "width " << sw << ", byte " << i;
              }
            for (size_t i = 0; i < da1.size(); ++i)
              if (i < static_cast<size_t>(x1) || i > static_cast<size_t>(x2) || !alpha) {
                ASSERT_EQ(da1[i], kGuard) << "width " << sw << ", alpha byte " << i;
              }
          }
        }
}

TEST(ZoomKernels, AcrossAndDownMatchThePlainLoopsAndStayInTheirBuffers) {
  std::mt19937 rng(77);
  constexpr int16_t kGuard = 0x5A5A;
  for (const TIEZoomKernelSet* simd : SimdSets()) {
    for (int32_t p : {3, 4}) {
      for (int32_t taps = 1; taps <= 9; ++taps) {
        for (int32_t n = 0; n <= 37; n += 1 + n / 5) {
          const int32_t width = taps + n + 3;  // source pixels
          std::vector<uint8_t> src(static_cast<size_t>(width) * p);
          for (auto& b : src) b = static_cast<uint8_t>(rng());
          std::vector<int32_t> first(static_cast<size_t>(n));
          std::vector<int16_t> w(static_cast<size_t>(n) * taps);
          for (int32_t i = 0; i < n; ++i) {
            // Windows that reach the row's last pixel, and weights of either sign that sum to
            // at most 65000 in magnitude, as the weight builder allows.
            first[i] = i % 4 == 3 ? width - taps : static_cast<int32_t>(rng() % (width - taps + 1));
            for (int32_t k = 0; k < taps; ++k)
              w[i * taps + k] = static_cast<int16_t>(static_cast<int32_t>(rng() % 14000) - 4000);
          }
          const int32_t safe = (p * width - 4) / p;
          std::vector<int16_t> d0(4 * static_cast<size_t>(n) + 8, kGuard), d1 = d0;
          kZoomKernelsScalar.Across(d0.data(), src.data(), p, first.data(), w.data(), taps, n,
                                    safe);
          simd->Across(d1.data(), src.data(), p, first.data(), w.data(), taps, n, safe);
          ASSERT_EQ(d0, d1) << "across, P " << p << ", taps " << taps << ", n " << n;
          for (size_t i = 4 * static_cast<size_t>(n); i < d1.size(); ++i) ASSERT_EQ(d1[i], kGuard);

          // Down over rows of samples of any 16-bit value.
          std::vector<std::vector<int16_t>> rows(static_cast<size_t>(taps));
          std::vector<const int16_t*> ptrs;
          for (auto& r : rows) {
            r.resize(4 * static_cast<size_t>(n) + 1);
            for (auto& v : r) v = static_cast<int16_t>(rng());
            ptrs.push_back(r.data());
          }
          std::vector<int16_t> wy(static_cast<size_t>(taps));
          for (auto& v : wy) v = static_cast<int16_t>(static_cast<int32_t>(rng() % 16000) - 3000);
          std::vector<uint8_t> o0(4 * static_cast<size_t>(n) + 16, 0xA5), o1 = o0;
          kZoomKernelsScalar.Down(o0.data(), ptrs.data(), wy.data(), taps, n);
          simd->Down(o1.data(), ptrs.data(), wy.data(), taps, n);
          ASSERT_EQ(o0, o1) << "down, taps " << taps << ", n " << n;
        }
      }
    }
  }
}

// The weights the test computes itself, in real numbers: the triangle of an enlargement and the
// area average of a reduction.
std::vector<std::vector<std::pair<int32_t, double>>> Weights(TResampleFilter f, int32_t s,
                                                             int32_t t) {
  std::vector<std::vector<std::pair<int32_t, double>>> all(static_cast<size_t>(t));
  for (int32_t d = 0; d < t; ++d) {
    auto& taps = all[static_cast<size_t>(d)];
    if (f == rfWICFant) {
      const double b0 = double(d) * s / t, b1 = double(d + 1) * s / t;
      for (int32_t j = 0; j < s; ++j) {
        const double o = std::min(b1, j + 1.0) - std::max(b0, double(j));
        if (o > 0) taps.push_back({j, o / (b1 - b0)});
      }
    } else {
      const double c = (d + 0.5) * s / t - 0.5;
      const double j0 = std::floor(c), frac = c - j0;
      auto at = [&](double j) { return static_cast<int32_t>(std::clamp<double>(j, 0, s - 1)); };
      taps.push_back({at(j0), 1 - frac});
      taps.push_back({at(j0 + 1), frac});
    }
  }
  return all;
}

TEST(ZoomResample, PixelsLieWithinRoundingOfTheResampleInRealNumbers) {
  struct Case {
    TResampleFilter filter;
    int32_t width, height, zoomedWidth, zoomedHeight;
    bool alpha;
  };
  const Case cases[] = {
      {rfBilinear, 61, 47, 153, 118, false}, {rfBilinear, 61, 47, 86, 66, true},
      {rfWICFant, 61, 47, 20, 16, false},    {rfWICFant, 61, 47, 29, 9, true},
      {rfWICFant, 240, 160, 26, 17, false},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(c.width * 31 + c.zoomedWidth);
    TIEBitmap src(c.width, c.height, ie24RGB);
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t i = 0; i < 3 * c.width; ++i) src.GetScanline(y)[i] = static_cast<uint8_t>(rng());
    if (c.alpha) {
      TIEBitmap* a = src.AlphaChannel();
      for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x)
          a->GetScanline(y)[x] = static_cast<uint8_t>(x % 5 == 0 ? 0 : rng());
      a->fFull = false;
    }
    TIEBitmap dest(c.zoomedWidth, c.zoomedHeight, ie24RGB);
    ASSERT_TRUE(IEZoomResamplePart(&src, c.zoomedWidth, c.zoomedHeight, 0, 0, &dest, c.filter));
    const auto wx = Weights(c.filter, c.width, c.zoomedWidth);
    const auto wy = Weights(c.filter, c.height, c.zoomedHeight);
    double worst = 0;
    for (int32_t y = 0; y < c.zoomedHeight; ++y) {
      for (int32_t x = 0; x < c.zoomedWidth; ++x) {
        double sum[4] = {0, 0, 0, 0};
        for (const auto& [sy, vy] : wy[y])
          for (const auto& [sx, vx] : wx[x]) {
            const uint8_t* p = src.GetScanline(sy) + 3 * sx;
            const double a = c.alpha ? src.AlphaChannel()->GetScanline(sy)[sx] : 255;
            for (int32_t k = 0; k < 3; ++k) sum[k] += vx * vy * p[k] * a / 255;
            sum[3] += vx * vy * a;
          }
        const uint8_t* q = dest.GetScanline(y) + 3 * x;
        const double a = c.alpha ? dest.AlphaChannel()->GetScanline(y)[x] : 255;
        // Compared premultiplied: a colour divided by a small alpha is imprecise, but it is shown
        // multiplied by that alpha again.
        for (int32_t k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(q[k] * a / 255 - sum[k]));
        worst = std::max(worst, std::fabs(a - sum[3]));
      }
    }
    // Opaque: the one rounding to bytes and the 14-bit weights; with alpha, also the premultiplied
    // bytes going in and the division coming out.
    EXPECT_LE(worst, c.alpha ? 1.5 : 1.0)
        << "filter " << static_cast<int>(c.filter) << ", " << c.zoomedWidth;
  }
}

TEST(ZoomResample, APartHasThePixelsOfTheWholeAtEveryThreadCount) {
  std::mt19937 rng(5);
  TIEBitmap src(97, 83, ie24RGB);
  for (int32_t y = 0; y < src.Height(); ++y)
    for (int32_t i = 0; i < 3 * src.Width(); ++i)
      src.GetScanline(y)[i] = static_cast<uint8_t>(rng());
  TIEBitmap* a = src.AlphaChannel();
  for (int32_t y = 0; y < src.Height(); ++y)
    for (int32_t x = 0; x < src.Width(); ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(rng());
  a->fFull = false;
  struct Size {
    int32_t w, h;
  };
  for (TResampleFilter f : {rfBilinear, rfWICFant, rfLanczos3, rfMitchell}) {
    for (Size z : {Size{243, 208}, Size{137, 117}, Size{32, 27}, Size{97, 40}}) {
      TIEBitmap whole(z.w, z.h, ie24RGB);
      ASSERT_TRUE(IEZoomResamplePart(&src, z.w, z.h, 0, 0, &whole, f, 1));
      for (int32_t threads = 1; threads <= 4; ++threads) {
        const int32_t px = static_cast<int32_t>(rng() % (z.w / 2)),
                      py = static_cast<int32_t>(rng() % (z.h / 2));
        const int32_t pw = 1 + static_cast<int32_t>(rng() % (z.w - px)),
                      ph = 1 + static_cast<int32_t>(rng() % (z.h - py));
        TIEBitmap part(pw, ph, ie24RGB);
        ASSERT_TRUE(IEZoomResamplePart(&src, z.w, z.h, px, py, &part, f, threads));
        for (int32_t y = 0; y < ph; ++y) {
          ASSERT_EQ(0, std::memcmp(part.GetScanline(y), whole.GetScanline(py + y) + 3 * px,
                                   3 * static_cast<size_t>(pw)))
              << "filter " << static_cast<int>(f) << ", row " << y;
          ASSERT_EQ(0, std::memcmp(part.AlphaChannel()->GetScanline(y),
                                   whole.AlphaChannel()->GetScanline(py + y) + px,
                                   static_cast<size_t>(pw)));
        }
      }
    }
  }
}

TEST(ZoomResample, RefusesWhatItDoesNotServe) {
  TIEBitmap gray(10, 10, ie8g), rgb(10, 10, ie24RGB), out(5, 5, ie24RGB);
  EXPECT_FALSE(IEZoomResamplePart(&gray, 5, 5, 0, 0, &out, rfBilinear));
  EXPECT_FALSE(IEZoomResamplePart(&rgb, 5, 5, 0, 0, &out, rfNone));
  EXPECT_FALSE(IEZoomResamplePart(&rgb, 5, 5, 0, 0, &out, rfProjectBW));
  EXPECT_FALSE(IEZoomResamplePart(&rgb, 5, 5, 1, 0, &out, rfBilinear));  // past the full size
  EXPECT_FALSE(IEZoomResamplePart(&rgb, 5, 5, 0, 0, &rgb, rfBilinear));
  EXPECT_TRUE(IEZoomResamplePart(&rgb, 5, 5, 0, 0, &out, rfBilinear));
}

// A file-backed image whose rows cannot be had (each row read allocates a row buffer, which fails
// from the second on) ends the part with false, source or destination, colour or alpha, instead
// of a write through a null row.
TEST(ZoomResample, RowsThatCannotBeHadEndThePartWithFalse) {
  struct Case {
    const char* Name;
    bool FileSource, FileDest, Alpha;
  };
  const Case cases[] = {
      {"source", true, false, false},
      {"source with alpha", true, false, true},
      {"destination", false, true, false},
      {"destination's alpha", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap src, dest;
    src.SetMinFileSize(c.FileSource ? 0 : int64_t{1} << 62);
    dest.SetMinFileSize(c.FileDest ? 0 : int64_t{1} << 62);
    ASSERT_TRUE(src.Allocate(1001, 6, ie24RGB, 0.0, 255));
    ASSERT_TRUE(dest.Allocate(700, 4, ie24RGB, 0.0, 255));
    if (c.Alpha) {
      src.AlphaChannel()->Fill(128);
      if (c.FileDest) {
        TIEBitmap* a = dest.AlphaChannel();
        a->SetMinFileSize(0);
        ASSERT_TRUE(a->Allocate(700, 4, ie8g, 0.0, 255));
        ASSERT_EQ(a->Location(), ieFile);
      }
    }
    TIEBitmap* filed = c.FileSource ? &src : c.Alpha ? dest.AlphaChannel() : &dest;
    ASSERT_EQ(filed->Location(), ieFile);
    const size_t rowBytes = size_t(filed->RowLen());
    auto seen = std::make_shared<int>(0);
    SetAllocationFailureHook(
        [rowBytes, seen](TAllocKind, size_t n) { return n == rowBytes && ++*seen > 1; });
    const bool done = IEZoomResamplePart(&src, 700, 4, 0, 0, &dest, rfBilinear, 1);
    SetAllocationFailureHook(nullptr);
    EXPECT_FALSE(done);
  }
}

// A pyramid level halved from a file-backed image (and alpha channel), which maps one row at a
// time, has the bytes of the same level halved from memory.
TEST(ZoomPyramid, HalvingAFileBackedImageGivesTheLevelOfOneInMemory) {
  auto Make = [](bool File) {
    auto b = std::make_unique<TIEBitmap>();
    b->SetMinFileSize(File ? 0 : int64_t{1} << 62);
    EXPECT_TRUE(b->Allocate(37, 23, ie24RGB, 0.0, 255));
    TIEBitmap* a = b->AlphaChannel();
    a->SetMinFileSize(File ? 0 : int64_t{1} << 62);
    EXPECT_TRUE(a->Allocate(37, 23, ie8g, 0.0, 255));
    EXPECT_EQ(b->Location(), File ? ieFile : ieMemory);
    EXPECT_EQ(a->Location(), File ? ieFile : ieMemory);
    for (int32_t y = 0; y < 23; ++y)
      for (int32_t x = 0; x < 37; ++x) {
        b->SetPixels_ie24RGB(x, y, TRGB(uint8_t(x * 7), uint8_t(y * 11), uint8_t(x * y)));
        a->SetPixels_ie8(x, y, uint8_t((x + 3 * y) * 5));
      }
    a->SetFull(false);
    return b;
  };
  std::vector<uint8_t> levels[2];
  for (bool file : {false, true}) {
    auto src = Make(file);
    TIEBitmap level(19, 12, ie24RGB, 0.0, 255);
    level.AlphaChannel()->Fill(0);
    IEHalveBox(src.get(), &level, 0, 0, 18, 11, 1);
    for (int32_t y = 0; y < 12; ++y) {
      levels[file].insert(levels[file].end(), level.GetScanline(y), level.GetScanline(y) + 19 * 3);
      const uint8_t* a = level.AlphaChannel()->GetScanline(y);
      levels[file].insert(levels[file].end(), a, a + 19);
    }
  }
  EXPECT_EQ(levels[1], levels[0]);
}

}  // namespace
}  // namespace vellum
