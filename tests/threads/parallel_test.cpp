// The worker threads of the pixel loops: the pool runs every item once, also when called from an
// item or when bodies throw; and every loop that uses it (renderer, resampler, transparent colours,
// format conversion) gives the bytes of one thread on every kernel set, whatever the thread count,
// the rows' order in memory and the part of the image painted. Images are above a megapixel, so
// that the loops do split.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include "imaging/bitmap/ieparallel.h"
#include "imaging/bitmap/kernels/ierender_kernels.h"
#include "imaging/imaging.h"
#include "imaging/view/iezoomcache.h"
#include "platform/drawing/tbitmap.h"
#include "platform/drawing/tcanvas.h"
#include "platform/os/threadpool.h"

namespace vellum {
namespace {

constexpr int32_t kW = 1283, kH = 901;  // above a megapixel, odd sizes

class ThreadCountRestorer {
 public:
  ThreadCountRestorer()
      : fThreads(GetGlobalSettings()->ThreadCount()), fKernels(IERenderKernels()) {}
  ~ThreadCountRestorer() {
    GetGlobalSettings()->SetThreadCount(fThreads);
    IESetRenderKernels(fKernels);
  }

 private:
  int32_t fThreads;
  TIERenderKernels fKernels;
};

std::vector<int32_t> ThreadCounts() {
  std::vector<int32_t> v{2, 3};
  if (AvailableCores() > 3) v.push_back(AvailableCores());
  return v;
}

std::vector<TIERenderKernels> KernelSets() {
#ifdef __SANITIZE_THREAD__
  // Under ThreadSanitizer, which is after races and not after bytes, one set is enough.
  return {IEBestRenderKernels()};
#endif
  std::vector<TIERenderKernels> v{iekScalar};
  for (TIERenderKernels k : {iekSSE2, iekAVX2})
    if (k <= IEBestRenderKernels()) v.push_back(k);
  return v;
}

void FillRandom(TIEBitmap& b, std::mt19937& rng) {
  const int64_t bytes = (int64_t{b.Width()} * b.BitCount() + 7) / 8;
  uint64_t x = rng() | 1;
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < bytes; ++i) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      row[i] = static_cast<uint8_t>(x >> 32);
    }
  }
}

std::unique_ptr<TIEBitmap> RandomImage(int32_t w, int32_t h, TIEPixelFormat f, bool alpha,
                                       uint32_t seed) {
  std::mt19937 rng(seed);
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->SetMinFileSize(int64_t{1} << 40);
  EXPECT_TRUE(b->Allocate(w, h, f));
  FillRandom(*b, rng);
  if (alpha) {
    TIEBitmap* a = b->AlphaChannel();
    FillRandom(*a, rng);
    // Runs of clear and opaque pixels, which the kernels treat apart.
    for (int32_t y = 0; y < h; y += 3) std::fill_n(a->GetScanline(y), std::min(w, 100), 0);
    for (int32_t y = 1; y < h; y += 3) std::fill_n(a->GetScanline(y), std::min(w, 77), 255);
    a->fFull = false;
  }
  return b;
}

std::vector<uint8_t> Bytes(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const int64_t len = (int64_t{b.Width()} * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    out.insert(out.end(), row, row + len);
  }
  return out;
}

TEST(ThreadPool, RunsEveryItemOnceAlsoNestedAndRethrowsTheFirstError) {
  for (int32_t threads : {1, 2, 4, 16}) {
    std::vector<std::atomic<int>> seen(1000);
    ParallelFor(1000, threads, [&](int32_t i) {
      ++seen[i];
      // An item that hands out work of its own runs it itself.
      if (i % 100 == 0) ParallelFor(3, threads, [&](int32_t) { ++seen[i]; });
    });
    for (int32_t i = 0; i < 1000; ++i) EXPECT_EQ(seen[i].load(), i % 100 == 0 ? 4 : 1) << i;
    std::atomic<int> ran{0};
    EXPECT_THROW(ParallelFor(50, threads,
                             [&](int32_t i) {
                               ++ran;
                               if (i % 7 == 3) throw std::runtime_error("item");
                             }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 50);
  }
  ParallelFor(0, 4, [](int32_t) { FAIL(); });
}

TEST(ThreadPool, ThreadCountSettingDefaultsToTheCoresAndBelowOneRestoresIt) {
  ThreadCountRestorer restore;
  TIEGlobalSettings* g = GetGlobalSettings();
  g->SetThreadCount(0);
  EXPECT_EQ(g->ThreadCount(), AvailableCores());
  g->SetThreadCount(1);
  EXPECT_EQ(g->ThreadCount(), 1);
}

// One render call as a test case: where it draws, how, and onto what.
struct RenderCase {
  const char* name;
  TIEPixelFormat format;
  bool alpha;
  int32_t xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
  int32_t transparency;
  TResampleFilter filter;
  bool solid;    // SolidBackground, over a destination that is not solid
  bool topLeft;  // the destination's rows top-down in memory
  bool updRect;  // paint only a band of rows and columns
};

const RenderCase kRenderCases[] = {
    {"copy 1:1", ie24RGB, false, 0, 0, kW, kH, 0, 0, kW, kH, 255, rfNone, false, false, false},
    {"copy 1:1 top-down", ie24RGB, false, 3, -2, kW, kH, 0, 0, kW, kH, 255, rfNone, false, true,
     false},
    {"blend 1:1", ie24RGB, true, 0, 0, kW, kH, 0, 0, kW, kH, 255, rfNone, false, false, false},
    {"blend 1:1 top-down, part", ie24RGB, true, -5, 7, kW, kH, 0, 0, kW, kH, 200, rfNone, false,
     true, true},
    {"blend nearest 0.5", ie24RGB, true, 0, 0, kW, kH, 0, 0, 2 * kW, 2 * kH, 255, rfNone, false,
     false, false},
    {"blend nearest 2.5", ie24RGB, true, -100, -50, 5 * kW / 2, 5 * kH / 2, 0, 0, kW, kH, 255,
     rfNone, false, false, false},
    {"blend nearest 2.5, solid background", ie24RGB, true, -100, -50, 5 * kW / 2, 5 * kH / 2, 0, 0,
     kW, kH, 255, rfNone, true, false, false},
    {"copy nearest 3", ie24RGB, false, 0, 0, 3 * kW, 3 * kH, 0, 0, kW, kH, 255, rfNone, false,
     false, false},
    {"RGBA32 blend", ie32RGB, false, 0, 0, kW, kH, 0, 0, kW, kH, 255, rfNone, false, false, false},
    {"CMYK copy", ieCMYK, false, 0, 0, kW, kH, 0, 0, kW, kH, 255, rfNone, false, false, false},
    {"gray blend transparency", ie8g, false, 0, 0, kW, kH, 0, 0, kW, kH, 90, rfNone, true, false,
     false},
    {"bilinear 0.5", ie24RGB, true, 0, 0, kW, kH, 0, 0, 2 * kW, 2 * kH, 255, rfBilinear, false,
     false, false},
    {"bilinear 0.5, part", ie24RGB, true, 0, 0, kW, kH, 0, 0, 2 * kW, 2 * kH, 255, rfBilinear,
     false, false, true},
    {"fast linear 2.5, part", ie24RGB, true, -300, -200, 5 * kW / 2, 5 * kH / 2, 0, 0, kW, kH, 255,
     rfFastLinear, false, false, true},
    {"lanczos 1.7", ie24RGB, false, -10, -10, 17 * kW / 10, 17 * kH / 10, 0, 0, kW, kH, 255,
     rfLanczos3, false, false, false},
};

// Draws a case onto a fresh destination of random pixels.
std::vector<uint8_t> Draw(const RenderCase& c, TIEBitmap& src, bool updRect) {
  auto dest = RandomImage(kW + 17, kH + 9, ie24RGB, false, 99);
  if (c.topLeft) dest->SetOrigin(ieboTOPLEFT);
  const TIERect upd{211, 97, 1100, 640};
  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  src.RenderToTIEBitmap(dest.get(), xlut, ylut, updRect ? &upd : nullptr, c.xDst, c.yDst, c.dxDst,
                        c.dyDst, c.xSrc, c.ySrc, c.dxSrc, c.dySrc, true, c.solid, c.transparency,
                        c.filter, true, ielNormal, 1.0);
  return Bytes(*dest);
}

TEST(ParallelRender, EveryThreadCountGivesTheBytesOfOneThreadOnEveryKernelSet) {
  ThreadCountRestorer restore;
  for (const RenderCase& c : kRenderCases) {
    auto src = RandomImage(c.dxSrc, c.dySrc, c.format, c.alpha, 7);
    if (c.format == ie32RGB) src->SetAlphaLocation(iaRGBA);
    for (TIERenderKernels k : KernelSets()) {
      IESetRenderKernels(k);
      GetGlobalSettings()->SetThreadCount(1);
      const std::vector<uint8_t> one = Draw(c, *src, c.updRect);
      for (int32_t t : ThreadCounts()) {
        GetGlobalSettings()->SetThreadCount(t);
        EXPECT_TRUE(Draw(c, *src, c.updRect) == one)
            << c.name << ", kernels " << int(k) << ", " << t << " threads";
      }
    }
  }
}

// A straight 1:1 copy, which only moves bytes, goes to the workers from its own, larger size on:
// a 1080p frame stays on the calling thread, a 4K one is split and gives the bytes of one thread.
TEST(ParallelRender, AStraightCopyGoesToTheWorkersFromItsOwnSize) {
  ThreadCountRestorer restore;
  GetGlobalSettings()->SetThreadCount(4);
  EXPECT_EQ(IEThreadsFor(int64_t{1920} * 1080, TIEWork::Copy), 1);
  EXPECT_EQ(IEThreadsFor(int64_t{1920} * 1080), 4);
  EXPECT_EQ(IEThreadsFor(int64_t{3840} * 2160, TIEWork::Copy), 4);
  constexpr int32_t w = 3840, h = 2160;
  auto src = RandomImage(w, h, ie24RGB, false, 5);
  auto copy = [&](int32_t threads) {
    GetGlobalSettings()->SetThreadCount(threads);
    auto dest = RandomImage(w + 3, h + 2, ie24RGB, false, 6);
    src->RenderToTIEBitmapEx(dest.get(), 2, 1, w, h, 0, 0, w, h);
    return Bytes(*dest);
  };
  const std::vector<uint8_t> one = copy(1);
  for (int32_t t : ThreadCounts()) EXPECT_TRUE(copy(t) == one) << t << " threads";
}

// A background laid under a blend row by row (TIEBackgroundScope) gives, on every thread count,
// the bytes of painting it into the destination first and blending over it on one thread; the
// blend takes it once and reports the rectangle it filled.
TEST(ParallelRender, ABackgroundLaidUnderABlendGivesTheBytesOfPaintingItFirst) {
  ThreadCountRestorer restore;
  auto src = RandomImage(kW, kH, ie24RGB, true, 12);
  const int32_t dw = kW + 40, dh = kH + 30, period = 16;
  const std::vector<uint8_t> board = Bytes(*RandomImage(dw, period, ie24RGB, false, 13));
  TIEBitmap dest(dw, dh, ie24RGB);
  auto draw = [&](bool fused, TIEBackgroundRows* rows) {
    for (int32_t y = 0; y < dh; ++y) {
      uint8_t* row = dest.GetScanline(y);
      if (fused)
        std::memset(row, 0x5A, static_cast<size_t>(3 * dw));
      else
        std::memcpy(row, &board[static_cast<size_t>(3 * dw) * (y % period)],
                    static_cast<size_t>(3 * dw));
    }
    std::unique_ptr<TIEBackgroundScope> scope;
    if (fused) scope = std::make_unique<TIEBackgroundScope>(rows);
    src->RenderToTIEBitmapEx(&dest, 20, 10, kW, kH, 0, 0, kW, kH);
    return Bytes(dest);
  };
  GetGlobalSettings()->SetThreadCount(1);
  const std::vector<uint8_t> first = draw(false, nullptr);
  for (int32_t t : ThreadCounts()) {
    GetGlobalSettings()->SetThreadCount(t);
    TIEBackgroundRows rows;
    rows.Dest = &dest;
    rows.Width = dw;
    for (int32_t y = 0; y < period; ++y)
      rows.Rows.push_back(&board[static_cast<size_t>(3 * dw) * y]);
    const std::vector<uint8_t> got = draw(true, &rows);
    EXPECT_TRUE(rows.FilledOnce()) << t << " threads";
    EXPECT_EQ(rows.Filled.Left, 20);
    EXPECT_EQ(rows.Filled.Top, 10);
    EXPECT_EQ(rows.Filled.Right, 20 + kW - 1);
    EXPECT_EQ(rows.Filled.Bottom, 10 + kH - 1);
    // Inside the filled rectangle the bytes are those of the background painted first.
    for (int32_t y = 10; y < 10 + kH; ++y) {
      const size_t at = static_cast<size_t>(3 * dw) * y + 3 * 20;
      ASSERT_TRUE(std::equal(got.begin() + at, got.begin() + at + 3 * kW, first.begin() + at))
          << "row " << y << ", " << t << " threads";
    }
  }
}

// A filtered paint of a part of the destination shows, there, exactly the pixels of the whole
// paint: the part is resampled alone, from the pixels it needs.
TEST(ParallelRender, FilteredPaintOfAPartMatchesTheWholeThere) {
  ThreadCountRestorer restore;
  for (const RenderCase& c : kRenderCases) {
    if (c.filter == rfNone || !c.updRect) continue;
    auto src = RandomImage(c.dxSrc, c.dySrc, c.format, c.alpha, 8);
    const std::vector<uint8_t> whole = Draw(c, *src, false), part = Draw(c, *src, true);
    const std::vector<uint8_t> none = Bytes(*RandomImage(kW + 17, kH + 9, ie24RGB, false, 99));
    const int64_t row = int64_t{kW + 17} * 3;
    for (int32_t y = 0; y < kH + 9; ++y)
      for (int32_t x = 0; x < kW + 17; ++x) {
        const bool inside = x >= 211 && x <= 1100 && y >= 97 && y <= 640;
        const std::vector<uint8_t>& expected = inside ? whole : none;
        for (int ch = 0; ch < 3; ++ch) {
          const int64_t i = y * row + 3 * x + ch;
          ASSERT_EQ(part[i], expected[i]) << c.name << " at " << x << "," << y;
        }
      }
  }
}

TEST(ParallelResample, APartHasTheValuesOfTheWholeAtEveryThreadCount) {
  ThreadCountRestorer restore;
  auto src = RandomImage(kW, kH, ie24RGB, false, 11);
  for (TResampleFilter f : {rfTriangle, rfFastLinear, rfLanczos3, rfWICFant, rfProjectBW}) {
    for (const auto& [w, h] : {std::pair{kW / 3, kH / 3}, std::pair{2 * kW + 1, 2 * kH - 1}}) {
      GetGlobalSettings()->SetThreadCount(1);
      TIEBitmap whole(w, h, ie24RGB);
      ASSERT_TRUE(IEResampleRect(src.get(), 5, 3, kW - 9, kH - 4, &whole, f));
      const int32_t px = w / 3, py = h / 4, pw = w / 2, ph = h / 2;
      for (int32_t t : {1, AvailableCores()}) {
        GetGlobalSettings()->SetThreadCount(t);
        TIEBitmap part(pw, ph, ie24RGB);
        ASSERT_TRUE(IEResampleRectPart(src.get(), 5, 3, kW - 9, kH - 4, w, h, px, py, &part, f));
        for (int32_t y = 0; y < ph; ++y)
          ASSERT_EQ(0, std::memcmp(part.GetScanline(y), whole.GetScanline(py + y) + 3 * px,
                                   static_cast<size_t>(pw) * 3))
              << "filter " << int(f) << ", " << w << "x" << h << ", row " << y;
        TIEBitmap threaded(w, h, ie24RGB);
        ASSERT_TRUE(IEResampleRect(src.get(), 5, 3, kW - 9, kH - 4, &threaded, f));
        EXPECT_TRUE(Bytes(threaded) == Bytes(whole)) << "filter " << int(f) << ", " << t;
      }
      TIEBitmap outside(10, 10, ie24RGB);
      EXPECT_FALSE(IEResampleRectPart(src.get(), 0, 0, kW, kH, w, h, w - 5, 0, &outside, f));
    }
  }
}

TEST(ParallelPixels, TransparentColoursAndConversionsGiveTheBytesOfOneThread) {
  ThreadCountRestorer restore;
  auto run = [](int32_t threads, std::vector<int32_t>& progress) {
    GetGlobalSettings()->SetThreadCount(threads);
    auto b = RandomImage(kW, kH, ie24RGB, false, 21);
    // Coarse colours, so that many pixels fall into the range.
    for (int32_t y = 0; y < kH; ++y) {
      uint8_t* row = b->GetScanline(y);
      for (int32_t i = 0; i < 3 * kW; ++i) row[i] &= 0xC0;
    }
    b->SetTransparentColorsRect(TRGB(0, 0, 0), TRGB(64, 64, 200), 17, 3, 5, kW - 2, kH - 1, nullptr,
                                [&](TObject*, int32_t v) { progress.push_back(v); });
    std::vector<uint8_t> out = Bytes(*b->AlphaChannel());
    for (TIEPixelFormat f : {ieCMYK, ie48RGB, ie32RGB, ieCIELab, ie16g, ie24RGB}) {
      b->SetPixelFormat(f);
      const std::vector<uint8_t> bytes = Bytes(*b);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
  };
  std::vector<int32_t> progressOne;
  const std::vector<uint8_t> one = run(1, progressOne);
  for (int32_t t : ThreadCounts()) {
    std::vector<int32_t> progress;
    EXPECT_TRUE(run(t, progress) == one) << t << " threads";
    EXPECT_EQ(progress, progressOne) << t << " threads";
  }
}

// A large pattern fill (the view's chessboard) copies its rows in bands on the worker threads:
// every pixel is the pattern's pixel from the brush origin, at every thread count.
TEST(ParallelPixels, LargePatternFillsTileThePatternAtEveryThreadCount) {
  ThreadCountRestorer restore;
  constexpr int32_t pw = 5, ph = 7, ax = 1, ay = 3;  // canvas (0, 0) is bitmap (0, 0)
  std::mt19937 rng(7);
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    TBitmap pattern;
    pattern.SetPixelFormat(format);
    pattern.SetSize(pw, ph);
    for (int32_t y = 0; y < ph; ++y)
      for (int32_t x = 0; x < pw; ++x)
        pattern.Canvas()->SetPixels(x, y, static_cast<TColor>(rng() & 0x00FFFFFF));
    const int32_t bpp = format == pf24bit ? 3 : 4;
    auto fill = [&](int32_t threads) {
      GetGlobalSettings()->SetThreadCount(threads);
      TBitmap b;
      b.SetPixelFormat(format);
      b.SetSize(kW, kH);
      TCanvas* c = b.Canvas();
      c->SetBrushOrigin(Point(ax, ay));
      c->Brush()->SetBitmap(&pattern);
      c->FillRect(Rect(2, 1, kW - 1, kH - 2));
      c->Brush()->SetBitmap(nullptr);
      std::vector<uint8_t> out;
      for (int32_t y = 0; y < kH; ++y)
        out.insert(out.end(), b.ScanLine(y), b.ScanLine(y) + kW * bpp);
      return out;
    };
    const std::vector<uint8_t> one = fill(1);
    const std::vector<uint8_t> zero(static_cast<size_t>(bpp), 0);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const uint8_t* got = one.data() + (int64_t{y} * kW + x) * bpp;
        const bool inside = x >= 2 && x < kW - 1 && y >= 1 && y < kH - 2;
        const uint8_t* want =
            inside ? pattern.ScanLine(((y - ay) % ph + ph) % ph) + ((x - ax) % pw + pw) % pw * bpp
                   : zero.data();
        ASSERT_EQ(std::memcmp(got, want, 3), 0) << format << " at " << x << "," << y;
      }
    for (int32_t t : ThreadCounts()) EXPECT_TRUE(fill(t) == one) << t << " threads";
  }
}

// The filtered zoom's tiles, made on the worker threads, and the pyramid levels, halved in bands,
// give the frame of one thread: an enlargement from the image and a reduction from level 2, each
// from empty and again after an edit that reports its box.
TEST(ParallelZoomTiles, TilesAndPyramidLevelsGiveTheBytesOfOneThread) {
  ThreadCountRestorer restore;
  std::unique_ptr<TIEBitmap> image = RandomImage(kW, kH, ie24RGB, true, 41);
  struct Case {
    TResampleFilter filter;
    int32_t zw, zh, x, y;
  };
  const Case cases[] = {{rfBilinear, 3200, 2250, 700, 500}, {rfWICFant, 300, 210, 0, 0}};
  auto frames = [&](int32_t Threads) {
    GetGlobalSettings()->SetThreadCount(Threads);
    std::vector<uint8_t> out;
    for (const Case& c : cases) {
      TIEZoomCache cache;
      TIEBitmap dest(1200, 900, ie24RGB, 0.0, 255);
      for (int round = 0; round < 2; ++round) {
        if (round == 1) {
          const uint64_t since = image->ChangeStamp();
          for (int32_t y = 100; y < 400; ++y) std::memset(image->GetScanline(y) + 300, 9, 600);
          image->Changed(Rect(100, 100, 300, 400), since);
        }
        EXPECT_TRUE(cache.Paint(image.get(), &dest, nullptr, 0, 0, 1200, 900, c.zw, c.zh, c.x, c.y,
                                true, false, 255, 1.0, c.filter));
        while (cache.FillIdle(int64_t{1} << 20)) {
        }
        const std::vector<uint8_t> b = Bytes(dest);
        out.insert(out.end(), b.begin(), b.end());
      }
      if (c.filter == rfWICFant) {
        EXPECT_EQ(cache.Level(), 2);
      }
    }
    return out;
  };
  std::unique_ptr<TIEBitmap> original = std::make_unique<TIEBitmap>(image.get());
  const std::vector<uint8_t> one = frames(1);
  for (int32_t threads : ThreadCounts()) {
    image->Assign(original.get());
    EXPECT_TRUE(frames(threads) == one) << threads << " threads";
  }
}

}  // namespace
}  // namespace vellum
