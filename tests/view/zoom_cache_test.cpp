// The filtered zoom draws from a cache of the image resampled to its zoomed size: every paint shows
// exactly the whole image resampled to that size at the view's origin, whatever part is painted,
// after scrolls and re-exposes (which reuse the cache) and after an edit of the image (which
// replaces it).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "imaging/bitmap/ierender.h"
#include "imaging/bitmap/iezoomresample.h"
#include "imaging/view/iezoomcache.h"
#include "view/view_fixture.h"

namespace vellum {
namespace {

class ZoomCache : public ViewFixture {
 protected:
  // Without Update the view keeps the layout of the image before.
  void Fill(int32_t Width, int32_t Height, uint32_t Seed, bool Update = true) {
    TIEBitmap* b = view->IEBitmap();
    b->Allocate(Width, Height, ie24RGB, 0.0, 255);
    std::mt19937 rng(Seed);
    for (int32_t y = 0; y < Height; ++y) {
      uint8_t* row = b->GetScanline(y);
      for (int32_t i = 0; i < 3 * Width; ++i) row[i] = static_cast<uint8_t>(rng() % 7 * 40);
    }
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < Height; ++y) {
      uint8_t* row = a->GetScanline(y);
      for (int32_t x = 0; x < Width; ++x) row[x] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
    }
    a->fFull = false;
    b->Changed();
    if (!Update) return;
    view->Update();
    Application()->ProcessMessages();
  }
  void Settle() {
    HeadlessAdvanceTime(6 * 210);
    Application()->ProcessMessages();
    ASSERT_EQ(view->ViewStable(), 0);
  }
  // The view's composition onto a gray bitmap, without the background, within Upd or all of it.
  std::vector<uint8_t> Painted(const TRect* Upd = nullptr) {
    TIEBitmap dest(view->ClientWidth(), view->ClientHeight(), ie24RGB, 0.0, 255);
    dest.Fill(double{0x00808080});
    view->PaintToEx(&dest, Upd, false, false);
    return Rows(dest);
  }
  static std::vector<uint8_t> Rows(TIEBitmap& b) {
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < b.Height(); ++y)
      v.insert(v.end(), b.GetScanline(y), b.GetScanline(y) + 3 * b.Width());
    return v;
  }
  // What the paint must show: the whole image resampled premultiplied to the zoomed size, drawn
  // 1:1 from the view's origin, within Upd.
  std::vector<uint8_t> Expected(TResampleFilter Filter, const TRect* Upd = nullptr,
                                TIEBitmap* Source = nullptr) {
    TIEBitmap* b = Source ? Source : view->IEBitmap();
    const TIEViewAxis &ax = view->AxisX(), &ay = view->AxisY();
    TIEBitmap whole(ax.Zoomed, ay.Zoomed, ie24RGB);
    EXPECT_TRUE(IEZoomResamplePart(b, ax.Zoomed, ay.Zoomed, 0, 0, &whole, Filter, 1));
    TIEBitmap dest(view->ClientWidth(), view->ClientHeight(), ie24RGB, 0.0, 255);
    dest.Fill(double{0x00808080});
    const int32_t zx = std::max(0, ax.Snap(ax.View)), zy = std::max(0, ay.Snap(ay.View));
    TIERect upd{ax.Off, ay.Off, ax.Off + ax.R - 1, ay.Off + ay.R - 1};
    if (Upd) {
      upd.Left = std::max(upd.Left, Upd->Left);
      upd.Top = std::max(upd.Top, Upd->Top);
      upd.Right = std::min(upd.Right, Upd->Right);
      upd.Bottom = std::min(upd.Bottom, Upd->Bottom);
    }
    int32_t* xl = nullptr;
    int32_t* yl = nullptr;
    whole.RenderToTIEBitmap(&dest, xl, yl, &upd, ax.Off - zx, ay.Off - zy, whole.Width(),
                            whole.Height(), 0, 0, whole.Width(), whole.Height(), true, false, 255,
                            rfNone, true, ielNormal, 1.0);
    return Rows(dest);
  }
  int64_t Builds() {
    auto* layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
    return layer && layer->ZoomCache() ? layer->ZoomCache()->Builds() : 0;
  }
  // What Paint gives in a new form and view of that client size (the reference of a view that
  // never painted before); the fixture's form and view are back afterwards.
  std::vector<uint8_t> InAFreshView(int32_t ClientWidth, int32_t ClientHeight,
                                    const std::function<std::vector<uint8_t>()>& Paint) {
    std::unique_ptr<TForm> kept = std::move(form);
    TIEImageView* keptView = view;
    Open(ClientWidth, ClientHeight);
    std::vector<uint8_t> painted = Paint();
    form = std::move(kept);
    view = keptView;
    return painted;
  }
  // A 900 x 700 image from Seed shown with Filter at 50 %, settled and painted twice: what the
  // cache keeps is in use (the nearest pixels are kept from the second paint on).
  void ShowKept(TResampleFilter Filter, uint32_t Seed) {
    view->SetZoomFilter(Filter);
    Fill(900, 700, Seed);
    view->SetZoom(50);
    Settle();
    (void)Painted();
    (void)Painted();
  }
  // What a view that never painted before shows of Source's image with Filter at 50 %, settled.
  std::vector<uint8_t> FreshAt50(TIEImageView* Source, TResampleFilter Filter) {
    return InAFreshView(form->ClientWidth(), form->ClientHeight(), [&] {
      view->SetZoomFilter(Filter);
      view->IEBitmap()->Assign(Source->IEBitmap());
      view->Update();
      view->SetZoom(50);
      Settle();
      return Painted();
    });
  }
};

TEST_F(ZoomCache, AReductionShowsTheWholeResampledImageAndScrollsReuseIt) {
  view->SetZoomFilter(rfBilinear);
  Fill(1500, 1100, 1);
  view->SetZoom(50);
  Settle();
  EXPECT_EQ(Painted(), Expected(rfBilinear));
  const int64_t builds = Builds();
  EXPECT_GE(builds, 1);
  const TRect part = Rect(37, 51, 300, 200);
  EXPECT_EQ(Painted(&part), Expected(rfBilinear, &part));
  view->SetViewXY(41, 27);
  Settle();
  EXPECT_EQ(Painted(), Expected(rfBilinear));
  EXPECT_EQ(Builds(), builds);  // the zoomed image was kept whole: nothing resampled again
  // A recomposition for a setting of the view (its background), and a re-expose, resample nothing
  // either. (A plain Update does: AnUpdateShowsWhatWasWrittenWithoutChanged.)
  view->SetBackground(0x00336699);
  Application()->ProcessMessages();
  view->Invalidate();
  Application()->ProcessMessages();
  EXPECT_EQ(Builds(), builds);

  // An edit of the image replaces what is kept.
  view->IEBitmap()->FillRect(10, 10, 400, 300, double{0x00FF0000});
  view->Update();
  Application()->ProcessMessages();
  EXPECT_EQ(Painted(), Expected(rfBilinear));
  EXPECT_GT(Builds(), builds);
}

// A fully transparent pixel's colour is not part of the picture: white opaque pixels beside black
// transparent ones, zoomed with a filter over white, show white everywhere (colour and alpha
// resampled apart would darken the edge to 191).
TEST_F(ZoomCache, TransparentPixelsLendNoColourToAFilteredZoom) {
  TIEBitmap* b = view->IEBitmap();
  b->Allocate(64, 40, ie24RGB, 0.0, 255);
  TIEBitmap* a = b->AlphaChannel();
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      std::memset(b->GetScanline(y) + 3 * x, x < 32 ? 255 : 0, 3);
      a->GetScanline(y)[x] = x < 32 ? 255 : 0;
    }
  a->fFull = false;
  b->Changed();
  struct Case {
    TResampleFilter filter;
    double zoom;
  };
  for (Case c :
       {Case{rfBilinear, 50}, Case{rfBilinear, 250}, Case{rfWICFant, 33}, Case{rfLanczos3, 141}}) {
    view->SetZoomFilter(c.filter);
    view->Update();
    view->SetZoom(c.zoom);
    Settle();
    TIEBitmap dest(view->ClientWidth(), view->ClientHeight(), ie24RGB, 0.0, 255);
    dest.Fill(double{0x00FFFFFF});
    view->PaintToEx(&dest, nullptr, false, false);
    const std::vector<uint8_t> painted = Rows(dest);
    EXPECT_EQ(painted, std::vector<uint8_t>(painted.size(), 255))
        << "filter " << static_cast<int>(c.filter) << ", zoom " << c.zoom;
  }
}

TEST_F(ZoomCache, AStrongEnlargementKeepsAWindowAndResamplesWhenAScrollLeavesIt) {
  view->SetZoomFilter(rfLanczos3);
  Fill(1000, 800, 2);
  view->SetZoom(400);  // 4000 x 3200 zoomed: only a window of it is kept
  Settle();
  view->SetViewXY(1203, 998);
  Settle();
  EXPECT_EQ(Painted(), Expected(rfLanczos3));
  const int64_t builds = Builds();
  view->SetViewXY(1203 + 60, 998 - 40);  // inside the window's margin
  Settle();
  EXPECT_EQ(Painted(), Expected(rfLanczos3));
  EXPECT_EQ(Builds(), builds);
  view->SetViewXY(3000, 2500);  // far away
  Settle();
  const TRect part = Rect(100, 80, 260, 300);
  EXPECT_EQ(Painted(&part), Expected(rfLanczos3, &part));
  EXPECT_EQ(Builds(), builds + 1);
  EXPECT_EQ(Painted(), Expected(rfLanczos3));
}

// With no filter the view keeps the nearest pixels its tables pick, from its second paint at a zoom
// on (a wheel turning draws each new zoom through the tables): every paint from the cache shows
// byte for byte what a view draws through the tables, here a second view of the same image whose
// first paint at the zoom it is, for reductions and enlargements, odd zooms, several origins, part
// or whole, every kernel set and thread count. Scrolls within what is kept take nothing again.
TEST_F(ZoomCache, NearestPixelsKeptAreThoseTheTablesPick) {
  const double zooms[] = {50, 33.3, 66.7, 12.5, 87.5, 150, 250, 333.3};
  const TRect part = Rect(37, 51, 300, 200);
  std::vector<TIERenderKernels> sets{iekScalar, iekSSE2};
  if (IEBestRenderKernels() == iekAVX2) sets.push_back(iekAVX2);
  const TIERenderKernels saved = IERenderKernels();
  Fill(1500, 1100, 3);
  auto place = [](TIEImageView* v, double Zoom, int32_t Origin) {
    v->SetZoom(Zoom);
    v->SetViewXY(Origin, Origin / 2);
  };
  int32_t origin = 0;
  for (double zoom : zooms) {
    for (const TRect* upd : {static_cast<const TRect*>(nullptr), &part}) {
      origin += 37;
      // The reference: a view that has never painted at this zoom.
      TForm other(nullptr);
      other.SetClientWidth(form->ClientWidth());
      other.SetClientHeight(form->ClientHeight());
      auto* fresh = new TIEImageView(&other);
      fresh->SetBorderStyle(bsNone);
      fresh->SetAlign(alClient);
      fresh->SetParent(&other);
      other.Show();
      fresh->IEBitmap()->Assign(view->IEBitmap());
      fresh->Update();
      Application()->ProcessMessages();
      place(fresh, zoom, origin);
      TIEBitmap ref(fresh->ClientWidth(), fresh->ClientHeight(), ie24RGB, 0.0, 255);
      ref.Fill(double{0x00808080});
      fresh->PaintToEx(&ref, upd, false, false);
      const std::vector<uint8_t> direct = Rows(ref);
      auto* layer = dynamic_cast<TIEImageLayer*>(fresh->GetLayer(0));
      ASSERT_TRUE(layer && layer->ZoomCache());
      EXPECT_EQ(layer->ZoomCache()->Builds(), 0) << "zoom " << zoom;  // drawn through the tables

      place(view, zoom, origin);
      ASSERT_EQ(view->ViewX(), fresh->ViewX());
      ASSERT_EQ(view->ViewY(), fresh->ViewY());
      (void)Painted(upd);  // the first paint at the zoom: through the tables
      for (TIERenderKernels k : sets) {
        IESetRenderKernels(k);
        for (int32_t threads : {1, 4}) {
          GetGlobalSettings()->SetThreadCount(threads);
          EXPECT_TRUE(Painted(upd) == direct) << "zoom " << zoom << ", kernels " << k << ", "
                                              << threads << " threads" << (upd ? ", part" : "");
        }
      }
      EXPECT_GT(Builds(), 0);
      IESetRenderKernels(saved);
      GetGlobalSettings()->SetThreadCount(0);
    }
  }
  // Scrolls within the kept image and repaints take nothing again.
  place(view, 50, 10);
  (void)Painted();
  (void)Painted();
  const int64_t builds = Builds();
  view->SetViewXY(view->ViewX() + 13, view->ViewY() - 29);
  (void)Painted();
  view->Update();
  Application()->ProcessMessages();
  EXPECT_EQ(Builds(), builds);
}

// Small images at zooms whose clipping trims a column or row at the edge, painted into destinations
// smaller than the client, of its size and larger, over the chessboard and without a background,
// and the view fuzzer's finding: an image given a new size without an Update, so that the view
// still has the zoomed size of the one before while its tables reach over the new one. Every paint
// from the kept nearest pixels gives the bytes of a view with the same history painting through its
// tables, and the kept pixels are used where they can be.
TEST_F(ZoomCache, KeptNearestPixelsCoverExactlyTheSpanTheTablesDraw) {
  struct Case {
    int32_t w, h;
    double zoom;
    int32_t clientW, clientH;
  };
  const Case cases[] = {{1, 29, 108, 62, 40},   {1, 29, 107, 50, 62},   {5, 1, 1020, 79, 60},
                        {8, 40, 107, 89, 33},   {39, 1, 300, 100, 1},   {39, 1, 300, 49, 43},
                        {17, 13, 33.3, 60, 60}, {250, 7, 66.7, 64, 64}, {3, 3, 250, 17, 2}};
  // The client, image, zoom and origin of a case; without an Update after the image (stale), the
  // layout of a 1 x 1 image stays.
  auto prepare = [this](const Case& c, bool stale, int32_t origin) {
    form->SetClientWidth(c.clientW);
    form->SetClientHeight(c.clientH);
    view->SetBackgroundStyle(iebsChessboard);
    if (stale) {
      view->SetZoom(c.zoom);
      Fill(1, 1, 5);
    }
    Fill(c.w, c.h, static_cast<uint32_t>(c.w * 31 + c.h), !stale);
    // No messages are pumped after these: the window has not been painted at the zoom.
    if (!stale) view->SetZoom(c.zoom);
    if (!stale) view->SetViewXY(origin, origin);
  };
  int64_t used = 0;
  for (const Case& c : cases) {
    for (bool stale : {false, true}) {
      // A scroll lays the view out again: a stale layout is painted at the origin only.
      for (int32_t origin : stale ? std::vector<int32_t>{0} : std::vector<int32_t>{0, 1, 7, 1000}) {
        prepare(c, stale, origin);
        const int32_t cw = view->ClientWidth(), ch = view->ClientHeight();
        for (const auto& [w, h] :
             {std::pair{cw, ch}, std::pair{std::max(cw - 13, 1), std::max(ch - 7, 1)},
              std::pair{cw + 29, ch + 11}, std::pair{62, 62}}) {
          for (bool background : {false, true}) {
            // The reference: a view with the same history, painting for the first time.
            const std::vector<uint8_t> ref = InAFreshView(c.clientW, c.clientH, [&] {
              prepare(c, stale, origin);
              TIEBitmap fresh(w, h, ie24RGB, 90.0);
              view->PaintToEx(&fresh, nullptr, background, false);
              EXPECT_EQ(Builds(), 0);
              return Rows(fresh);
            });

            TIEBitmap a(w, h, ie24RGB, 90.0);
            const int64_t before = Builds();
            view->PaintToEx(&a, nullptr, background, false);
            used += Builds() - before;
            EXPECT_TRUE(Rows(a) == ref)
                << c.w << "x" << c.h << " at " << c.zoom << " %, client " << cw << "x" << ch
                << ", origin " << origin << ", destination " << w << "x" << h
                << (background ? ", chessboard" : "") << (stale ? ", without an Update" : "");
          }
        }
      }
    }
  }
  EXPECT_GT(used, 0);
}

// The design's bitmap-level operations that skip Changed (SetTransparentColors on a 24-bit image,
// pixels written through GetScanline) are made visible by the view's Update: what the zoom cache
// keeps must not outlive it. Each row: the filter and whether the change goes to the alpha
// channel or to the colours.
TEST_F(ZoomCache, AnUpdateShowsWhatWasWrittenWithoutChanged) {
  for (TResampleFilter filter : {rfNone, rfBilinear}) {
    for (bool alphaOnly : {true, false}) {
      ShowKept(filter, 7);
      TIEBitmap* b = view->IEBitmap();
      if (alphaOnly) {
        b->SetTransparentColors(TRGB{0, 0, 0}, TRGB{120, 120, 120}, 0);
      } else {
        for (int32_t y = 0; y < b->Height(); ++y) std::memset(b->GetScanline(y), 200, 3 * 300);
      }
      view->Update();
      Application()->ProcessMessages();
      Settle();
      const std::vector<uint8_t> after = Painted();

      const std::vector<uint8_t> fresh = FreshAt50(view, filter);  // never painted it before
      EXPECT_TRUE(after == fresh) << "filter " << filter << (alphaOnly ? ", alpha" : ", colours");
    }
  }
}

// What is kept of the zoomed image belongs to the filter that made it: after a change of the
// filter, a paint at the same zoom and origin shows, pixel for pixel, what a view that only ever
// had the new filter shows. Each row: the filter before and after.
TEST_F(ZoomCache, AFilterChangeShowsTheImageResampledWithTheNewFilter) {
  const std::pair<TResampleFilter, TResampleFilter> changes[] = {{rfBilinear, rfLanczos3},
                                                                 {rfLanczos3, rfBilinear},
                                                                 {rfNone, rfBilinear},
                                                                 {rfBilinear, rfNone}};
  for (const auto& [before, after] : changes) {
    ShowKept(before, 9);
    ASSERT_GT(Builds(), 0) << "filter " << int{before};
    view->SetZoomFilter(after);
    const std::vector<uint8_t> changed = Painted();
    EXPECT_TRUE(changed == FreshAt50(view, after))
        << "filter " << int{before} << " then " << int{after};
  }
}

// Level K of the box pyramid of a 24-bit image with alpha, as its definition says: each pixel the
// alpha-weighted average of the 2 x 2 below it (the last column and row counted twice when odd),
// alpha the rounded mean.
std::unique_ptr<TIEBitmap> BoxLevel(TIEBitmap* b, int32_t K) {
  auto level = std::make_unique<TIEBitmap>(b);
  for (int32_t k = 0; k < K; ++k) {
    TIEBitmap* s = level.get();
    const int32_t sw = s->Width(), sh = s->Height(), w = (sw + 1) / 2, h = (sh + 1) / 2;
    auto d = std::make_unique<TIEBitmap>(w, h, ie24RGB);
    TIEBitmap* sa = s->AlphaChannel();
    TIEBitmap* da = d->AlphaChannel();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t xs[2] = {2 * x, std::min(2 * x + 1, sw - 1)};
        const int32_t ys[2] = {2 * y, std::min(2 * y + 1, sh - 1)};
        int64_t sum = 0, c[3] = {0, 0, 0};
        for (int32_t yy : ys)
          for (int32_t xx : xs) {
            const int64_t a = sa->GetScanline(yy)[xx];
            sum += a;
            for (int32_t i = 0; i < 3; ++i) c[i] += a * s->GetScanline(yy)[3 * xx + i];
          }
        da->GetScanline(y)[x] = static_cast<uint8_t>((sum + 2) / 4);
        for (int32_t i = 0; i < 3; ++i)
          d->GetScanline(y)[3 * x + i] = static_cast<uint8_t>(sum ? (c[i] + sum / 2) / sum : 0);
      }
    da->fFull = false;
    level = std::move(d);
  }
  return level;
}

// Tiles and pyramid levels give exactly the frame of a whole-window resample of the same filter
// from the same source: the image, or for the area average at half size and below the pyramid
// level just above the zoomed size. Every paint of a walk of scrolls at each zoom is compared;
// each row: filter, zoom, pyramid level the cache must read, and the places the view goes to.
TEST_F(ZoomCache, TilesAndPyramidLevelsGiveTheFrameOfAWholeResample) {
  Fill(1300, 1000, 11);
  struct Case {
    TResampleFilter filter;
    double zoom;
    int32_t level;
  };
  const Case cases[] = {{rfBilinear, 250, 0}, {rfBilinear, 141, 0},  {rfWICFant, 75, 0},
                        {rfWICFant, 50, 1},   {rfWICFant, 33.3, 1},  {rfWICFant, 20, 2},
                        {rfWICFant, 11, 3},   {rfLanczos3, 33.3, 0}, {rfBilinear, 50, 0}};
  const TPoint walk[] = {{0, 0}, {50, 0}, {50, 50}, {333, 129}, {20, 700}, {1900, 1500}};
  for (const Case& c : cases) {
    view->SetZoomFilter(c.filter);
    view->Update();
    view->SetZoom(c.zoom);
    Settle();
    auto* layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
    std::unique_ptr<TIEBitmap> source = BoxLevel(view->IEBitmap(), c.level);
    for (const TPoint& p : walk) {
      view->SetViewXY(p.X, p.Y);
      Settle();
      ASSERT_EQ(Painted(), Expected(c.filter, nullptr, source.get()))
          << "filter " << c.filter << ", zoom " << c.zoom << ", at " << p.X << ", " << p.Y;
      ASSERT_TRUE(layer && layer->ZoomCache());
      EXPECT_EQ(layer->ZoomCache()->Level(), c.level) << "zoom " << c.zoom;
    }
  }
}

// The first frame at a zoom resamples only the tiles under the view; the rest of the area around
// it is filled while idle, so that a scroll of a few pixels then resamples nothing; past the
// memory budget the farthest tiles go, and the frame stays right.
TEST_F(ZoomCache, TheFirstFrameResamplesWhatShowsAndTheRestFollowsWhileIdle) {
  Fill(1300, 1000, 12);
  TIEBitmap* b = view->IEBitmap();
  {
    // The cache by itself: a 400 x 300 frame of the image zoomed to 3900 x 3000.
    TIEZoomCache cache;
    TIEBitmap dest(400, 300, ie24RGB);
    auto paint = [&](int32_t X, int32_t Y) {
      return cache.Paint(b, &dest, nullptr, 0, 0, 400, 300, 3900, 3000, X, Y, true, false, 255, 1,
                         rfBilinear);
    };
    ASSERT_TRUE(paint(1000, 1000));
    const int64_t under =
        int64_t{(400 / kZoomTile + 2) * (300 / kZoomTile + 2)} * kZoomTile * kZoomTile;
    EXPECT_LE(cache.TilePixels(), under);
    EXPECT_TRUE(cache.HasIdleWork());
    int32_t steps = 0;
    while (cache.FillIdle(int64_t{1} << 16) && steps < 1000) ++steps;
    EXPECT_FALSE(cache.HasIdleWork());
    EXPECT_GE(cache.TilePixels(), int64_t{800} * 600);  // half a frame on every side
    const int64_t builds = cache.Builds(), pixels = cache.TilePixels();
    ASSERT_TRUE(paint(1000 + 50, 1000 - 30));
    ASSERT_TRUE(paint(1000 - 150, 1000 + 130));
    EXPECT_EQ(cache.Builds(), builds);
    EXPECT_EQ(cache.TilePixels(), pixels);
  }
  // In the view the idle steps run as posted messages: a settled frame and its scroll.
  view->SetZoomFilter(rfBilinear);
  view->SetZoom(300);
  view->SetViewXY(1000, 1000);
  Settle();
  Application()->ProcessMessages();
  auto* layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
  ASSERT_TRUE(layer && layer->ZoomCache());
  TIEZoomCache* cache = layer->ZoomCache();
  EXPECT_FALSE(cache->HasIdleWork());
  const int64_t builds = cache->Builds();
  view->SetViewXY(1000 + 50, 1000 - 30);
  Settle();
  EXPECT_EQ(Painted(), Expected(rfBilinear));
  EXPECT_EQ(cache->Builds(), builds);
  const int64_t tilesAcross = (view->ClientWidth() + kZoomTile - 1) / kZoomTile + 1;
  const int64_t tilesDown = (view->ClientHeight() + kZoomTile - 1) / kZoomTile + 1;

  // A budget of one megabyte keeps the tiles of the last paint and those nearest it.
  view->SetZoomCacheMegabytes(1);
  view->SetViewXY(2500, 1800);
  Settle();
  EXPECT_EQ(Painted(), Expected(rfBilinear));
  const int64_t frameBytes = (tilesAcross + 1) * (tilesDown + 1) * kZoomTile * kZoomTile * 4;
  EXPECT_LE(cache->TileBytes(), std::max<int64_t>(int64_t{1} << 20, frameBytes));
  view->SetViewXY(100, 100);
  Settle();
  EXPECT_EQ(Painted(), Expected(rfBilinear));
}

// An edit reported with Changed(Box, Since) drops only the tiles and pyramid pixels over the box:
// the next frame equals that of a fresh resample, having resampled only a little. Each row: filter,
// zoom, pyramid level, and the box written.
TEST_F(ZoomCache, AnEditDropsOnlyWhatLiesOverTheBoxItChanged) {
  struct Case {
    TResampleFilter filter;
    double zoom;
    int32_t level;
    TRect box;
  };
  const Case cases[] = {{rfBilinear, 141, 0, Rect(100, 80, 160, 130)},
                        {rfWICFant, 33.3, 1, Rect(301, 207, 377, 250)},
                        {rfWICFant, 20, 2, Rect(0, 0, 3, 997)},
                        {rfLanczos3, 75, 0, Rect(640, 500, 641, 501)}};
  for (const Case& c : cases) {
    Fill(1300, 1000, 13);
    view->SetZoomFilter(c.filter);
    view->Update();
    view->SetZoom(c.zoom);
    Settle();
    (void)Painted();
    auto* layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
    ASSERT_TRUE(layer && layer->ZoomCache());
    TIEZoomCache* cache = layer->ZoomCache();
    const int64_t before = cache->TilePixels();
    TIEBitmap* b = view->IEBitmap();
    const uint64_t since = b->ChangeStamp();
    for (int32_t y = c.box.Top; y < c.box.Bottom; ++y)
      for (int32_t x = c.box.Left; x < c.box.Right; ++x) {
        uint8_t* p = b->GetScanline(y) + 3 * x;
        p[0] = static_cast<uint8_t>(x);
        p[1] = 255;
        p[2] = static_cast<uint8_t>(y);
        b->AlphaChannel()->GetScanline(y)[x] = static_cast<uint8_t>(x * y);
      }
    b->Changed(c.box, since);
    const std::vector<uint8_t> after = Painted();
    std::unique_ptr<TIEBitmap> source = BoxLevel(b, c.level);
    EXPECT_EQ(after, Expected(c.filter, nullptr, source.get())) << "zoom " << c.zoom;
    const int64_t redone = cache->TilePixels() - before;
    EXPECT_GT(redone, 0) << "zoom " << c.zoom;
    EXPECT_LT(redone, int64_t{view->ClientWidth()} * view->ClientHeight() / 2) << "zoom " << c.zoom;
  }
}

// An edit that gives an opaque image an alpha channel and one that takes it away again (a pick
// and its undo), both reported with their box, give the frames of a view that resamples all anew:
// after the undo no pyramid level keeps the removed alpha, and no kept tile an alpha channel,
// opaque now, that would have the frame blended instead of copied. The tiles are all made again
// between the two, so that every one of them carries the alpha.
TEST_F(ZoomCache, AnEditThatTakesTheAlphaChannelAwayShowsTheOpaqueImage) {
  struct Case {
    TResampleFilter filter;
    double zoom;
  };
  const TRect box = Rect(200, 150, 700, 520);
  for (const Case& c : {Case{rfWICFant, 33.3}, Case{rfBilinear, 141}}) {
    Fill(1300, 1000, 14);
    TIEBitmap* b = view->IEBitmap();
    b->RemoveAlphaChannel(false, 0);
    view->SetZoomFilter(c.filter);
    view->Update();
    view->SetZoom(c.zoom);
    Settle();
    const std::vector<uint8_t> opaque = Painted();
    auto* layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
    ASSERT_TRUE(layer && layer->ZoomCache());
    uint64_t since = b->ChangeStamp();
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = box.Top; y < box.Bottom; ++y)
      std::memset(a->GetScanline(y) + box.Left, 0, static_cast<size_t>(box.Width()));
    a->fFull = false;
    b->Changed(box, since);
    const std::vector<uint8_t> picked = Painted();
    EXPECT_NE(picked, opaque) << "zoom " << c.zoom;
    layer->ZoomCache()->Clear();
    EXPECT_EQ(Painted(), picked) << "zoom " << c.zoom;
    since = b->ChangeStamp();
    b->RemoveAlphaChannel(false, 0);
    b->Changed(box, since);
    EXPECT_EQ(Painted(), opaque) << "zoom " << c.zoom;
  }
}

// Other formats show premultiplied too, through their conversion to 24 bits: each gives the frame
// of the same picture made as a 24-bit image with an alpha channel, and a transparent black half
// beside an opaque white one shows no grey over white.
TEST_F(ZoomCache, OtherFormatsShowPremultipliedAsTheir24BitPicture) {
  constexpr int32_t kW = 301, kH = 203;
  // Sample v of pixel (x, y): its grey level; the alpha: 0 on the right half, else a ramp.
  auto grey = [](int32_t x, int32_t y) {
    return static_cast<uint8_t>(x < kW / 2 ? 255 : (x * 7 + y) % 200);
  };
  auto alpha = [](int32_t x, int32_t y) {
    return static_cast<uint8_t>(x < kW / 2 ? 255 - (y % 9) : 0);
  };
  auto picture = [&](TIEPixelFormat f, TIEBitmap* b) {
    b->Allocate(kW, kH, f);
    if (f == ie8p) {
      for (int32_t i = 0; i < 256; ++i)
        b->SetPalette(
            i, TRGB{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i)});
      b->SetPaletteUsed(256);
    }
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        uint8_t* p = b->GetScanline(y);
        const uint8_t v = grey(x, y);
        switch (f) {
          case ie8g:
          case ie8p:
            p[x] = v;
            break;
          case ie48RGB:
            for (int32_t i = 0; i < 3; ++i) reinterpret_cast<uint16_t*>(p)[3 * x + i] = v * 257;
            break;
          case ie32RGB:
            std::memset(p + 4 * x, v, 3);
            p[4 * x + 3] = alpha(x, y);
            break;
          default:
            std::memset(p + 3 * x, v, 3);
        }
      }
    if (f == ie32RGB) {
      b->SetAlphaLocation(iaRGBA);
    } else {
      TIEBitmap* a = b->AlphaChannel();
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) a->GetScanline(y)[x] = alpha(x, y);
      a->fFull = false;
    }
    b->Changed();
  };
  auto frame = [&](TIEPixelFormat f, TResampleFilter Filter, double Zoom) {
    picture(f, view->IEBitmap());
    view->SetZoomFilter(Filter);
    view->Update();
    view->SetZoom(Zoom);
    Settle();
    TIEBitmap dest(view->ClientWidth(), view->ClientHeight(), ie24RGB, 0.0, 255);
    dest.Fill(double{0x00FFFFFF});
    view->PaintToEx(&dest, nullptr, false, false);
    return Rows(dest);
  };
  struct Zoom {
    TResampleFilter filter;
    double zoom;
  };
  for (Zoom z : {Zoom{rfBilinear, 250}, Zoom{rfWICFant, 33.3}, Zoom{rfBilinear, 50}}) {
    const std::vector<uint8_t> reference = frame(ie24RGB, z.filter, z.zoom);
    const std::vector<uint8_t> white(reference.size(), 255);
    for (TIEPixelFormat f : {ie8g, ie8p, ie48RGB, ie32RGB}) {
      auto* layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
      const int64_t builds = layer && layer->ZoomCache() ? layer->ZoomCache()->Builds() : 0;
      EXPECT_TRUE(frame(f, z.filter, z.zoom) == reference) << "format " << f << ", zoom " << z.zoom;
      layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
      ASSERT_TRUE(layer && layer->ZoomCache());
      EXPECT_GT(layer->ZoomCache()->Builds(), builds) << "format " << f;  // drawn from tiles
    }
    // The transparent half lends nothing: the right side shows the white page.
    for (int32_t y = 0; y < view->ClientHeight() && y < 20; ++y)
      for (int32_t x = view->ClientWidth() - 10; x < view->ClientWidth(); ++x)
        EXPECT_EQ(reference[3 * (static_cast<size_t>(y) * view->ClientWidth() + x)], 255);
    (void)white;
  }
}

}  // namespace
}  // namespace vellum
