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
  std::vector<uint8_t> Expected(TResampleFilter Filter, const TRect* Upd = nullptr) {
    TIEBitmap* b = view->IEBitmap();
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

}  // namespace
}  // namespace vellum
