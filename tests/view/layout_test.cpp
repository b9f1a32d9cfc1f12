// Where the image lies in the client area, which part of it is drawn, the coordinate tables and
// the conversions, for ordinary and for extreme zooms and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "view_fixture.h"

namespace vellum {
namespace {

struct TRender {
  int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
  bool operator==(const TRender&) const = default;
};

TRender Render(TIEImageView* v) {
  TRender r{};
  v->GetRenderRectangles(r.xd, r.yd, r.dxd, r.dyd, r.xs, r.ys, r.dxs, r.dys);
  return r;
}

using Layout = ViewFixture;

TEST_F(Layout, ImageSmallerByThirtyTwoSitsSixteenFromEveryEdge) {
  SetImage(view->ClientWidth() - 32, view->ClientHeight() - 32);
  EXPECT_EQ(view->ClientWidth(), 679);
  EXPECT_EQ(view->ClientHeight(), 453);
  EXPECT_EQ(view->OffsetX(), 16);
  EXPECT_EQ(view->OffsetY(), 16);
  EXPECT_EQ(view->ExtentX(), 647);
  EXPECT_EQ(view->ExtentY(), 421);
  int32_t mx = -1, my = -1;
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 0);
  EXPECT_EQ(my, 0);
  EXPECT_EQ(view->CurrentScrollBars(), ssNone);
  EXPECT_FALSE(view->ScrollBar(SB_HORZ).Visible);
  EXPECT_FALSE(view->ScrollBar(SB_VERT).Visible);
  EXPECT_EQ(Render(view), (TRender{16, 16, 647, 421, 0, 0, 647, 421}));
  // Client points map onto image pixels and back.
  EXPECT_EQ(view->XScr2Bmp(16), 0);
  EXPECT_EQ(view->YScr2Bmp(16 + 420), 420);
  EXPECT_EQ(view->XBmp2Scr(0), 16);
  EXPECT_EQ(view->YBmp2Scr(10), 26);
}

TEST_F(Layout, ResizingTheFormLaysTheImageOutAgain) {
  SetImage(647, 421);
  form->SetClientWidth(800);
  form->SetClientHeight(600);
  Application()->ProcessMessages();
  EXPECT_EQ(view->ClientWidth(), 800);
  EXPECT_EQ(view->OffsetX(), (800 - 647) / 2);
  EXPECT_EQ(view->OffsetY(), (600 - 421) / 2);
  form->SetClientWidth(600);  // narrower than the image: a horizontal bar, the image at the left
  Application()->ProcessMessages();
  EXPECT_EQ(view->CurrentScrollBars(), ssHorizontal);
  EXPECT_EQ(view->OffsetX(), 0);
  EXPECT_EQ(view->OffsetY(), (600 - 17 - 421) / 2);
  EXPECT_EQ(view->ExtentX(), 600);
}

TEST_F(Layout, LargeImageGetsBothBarsAndTheMaximumOriginShrinksTheViewport) {
  view->IEBitmap()->Allocate(1000, 800, ie24RGB, 0.0, 255);
  Render(view);  // takes the new image's size into the layout, as a paint would
  int32_t mx, my;
  // One extra image pixel of room, the bars not shown yet.
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 322);
  EXPECT_EQ(my, 348);
  view->Update();
  Application()->ProcessMessages();
  EXPECT_EQ(view->CurrentScrollBars(), ssBoth);
  EXPECT_EQ(view->ClientWidth(), 679 - 17);
  EXPECT_EQ(view->ClientHeight(), 453 - 17);
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 1001 - 662);
  EXPECT_EQ(my, 801 - 436);
  const TScrollBarState& h = view->ScrollBar(SB_HORZ);
  EXPECT_TRUE(h.Visible);
  EXPECT_TRUE(h.Enabled);
  EXPECT_EQ(h.Min, 0);
  EXPECT_EQ(h.Max, 65535);
  // page = viewport / ((viewport + max) / 65535)
  EXPECT_EQ(h.Page, static_cast<uint32_t>(662 / ((662.0 + 339) / 65535)));
  EXPECT_EQ(h.Pos, 0);

  const std::array<std::array<int32_t, 4>, 3> cases = {{
      {5000, 5000, 339, 365},
      {-10, -10, 0, 0},
      {100, 50, 100, 50},
  }};
  for (const auto& c : cases) {
    view->SetViewXY(c[0], c[1]);
    EXPECT_EQ(view->ViewX(), c[2]) << c[0];
    EXPECT_EQ(view->ViewY(), c[3]) << c[1];
  }
  EXPECT_EQ(view->ScrollBar(SB_HORZ).Pos, static_cast<int32_t>(100 / view->RXScroll()));
  EXPECT_EQ(Render(view), (TRender{0, 0, 662, 436, 100, 50, 662, 436}));
  EXPECT_EQ(view->XScr2Bmp(0), 100);
  EXPECT_EQ(view->XBmp2Scr(100), 0);
}

TEST_F(Layout, ZoomedTablesMapEachClientPixelToItsImagePixel) {
  SetImage(1000, 800);
  struct TCase {
    double zoom;
    int32_t viewX;
    int32_t client, image;  // a client column and the image column shown there
  };
  const TCase cases[] = {
      {200, 0, 0, 0}, {200, 0, 1, 0}, {200, 0, 2, 1},  {200, 51, 0, 25},
      {250, 0, 4, 1}, {250, 0, 5, 2}, {50, 0, 10, 20}, {50, 0, 11, 22},
      {33, 0, 1, 4},  {33, 0, 2, 7},  {800, 8, 0, 1},  {800, 13, 0, 1},
  };
  for (const TCase& c : cases) {
    view->SetZoom(c.zoom);
    view->SetViewXY(c.viewX, 0);
    Render(view);
    EXPECT_EQ(view->XScr2Bmp(view->OffsetX() + c.client), c.image)
        << "zoom " << c.zoom << " origin " << c.viewX << " column " << c.client;
  }
}

// Moving the origin moves the conversions with it at once, before any paint: OnViewChange's
// handlers and the code after the call find the image pixel that the next paint shows there.
TEST_F(Layout, ConversionsFollowTheOriginAtOnce) {
  SetImage(1000, 800);
  using TPixel = std::pair<int32_t, int32_t>;
  const auto pixel = [&] { return TPixel{view->XScr2Bmp(10), view->YScr2Bmp(20)}; };
  TPixel seen;
  view->SetOnViewChange([&](TObject*, int32_t) { seen = pixel(); });
  struct TCase {
    double zoom;
    int32_t viewX, viewY;
    int32_t imageX, imageY;  // the image pixel at client point 10, 20
  };
  const TCase cases[] = {
      {100, 100, 50, 110, 70}, {100, 0, 0, 10, 20}, {200, 51, 9, 30, 14}, {80, 30, 40, 50, 75}};
  for (const TCase& c : cases) {
    view->SetZoom(c.zoom);
    Application()->ProcessMessages();
    seen = {-1, -1};
    view->SetViewXY(c.viewX, c.viewY);
    ASSERT_EQ(view->ViewX(), c.viewX);
    ASSERT_EQ(view->ViewY(), c.viewY);
    const TPixel expected{c.imageX, c.imageY};
    EXPECT_EQ(seen, expected) << "zoom " << c.zoom;
    EXPECT_EQ(pixel(), expected) << "zoom " << c.zoom;
    Render(view);  // as a paint lays it out
    EXPECT_EQ(pixel(), expected) << "zoom " << c.zoom;
  }
}

TEST_F(Layout, SnappedOriginStartsAtAnImagePixelBoundary) {
  SetImage(300, 200);
  view->SetZoom(300);
  view->SetViewXY(31, 0);  // inside image column 10, which starts at zoomed column 30
  const TRender r = Render(view);
  EXPECT_EQ(view->SnapViewX(31), 30);
  EXPECT_EQ(r.xs, 10);
  EXPECT_EQ(view->XScr2Bmp(0), 10);
  EXPECT_EQ(view->XBmp2Scr(11), 3);
}

// Zoomed out, with the two zooms apart, the origin may go one zoomed pixel past the image's end:
// the extra image pixel of room that lets the last one scroll fully into view. The source
// rectangle then reaches a column past the image; the tables name the last column there, so
// nothing is read outside the image.
TEST_F(Layout, ZoomedOutTheOriginMayPassTheImageEndByOneZoomedPixel) {
  Open(60, 60);
  TIEBitmap* image = view->IEBitmap();
  image->Allocate(107, 10, ie24RGB, 0.0, 255);
  for (int32_t y = 0; y < 10; ++y) {
    uint8_t* row = image->GetScanline(y);
    for (int32_t x = 0; x < 107; ++x) std::fill_n(row + 3 * x, 3, x == 106 ? 200 : 50);
  }
  view->SetZoomX(92);  // 107 columns take Round(98.44) = 98 zoomed ones
  view->SetViewXY(1000, 0);
  Application()->ProcessMessages();
  ASSERT_EQ(view->ClientWidth(), 60);
  EXPECT_EQ(view->ViewX(), 99 - 60);  // Trunc((107 + 1) x 0.92) - 60
  const TRender r = Render(view);
  EXPECT_EQ(r.xs, 43);   // Round(39 x 107 / 98)
  EXPECT_EQ(r.dxs, 65);  // Round(60 x 107 / 98) - 1: to column 107, one past the image
  TIEBitmap out;
  out.Allocate(60, view->ClientHeight(), ie24RGB, 0.0, 255);
  view->PaintToEx(&out, nullptr, true, true);
  const uint8_t* row = out.GetScanline(r.yd + 5);
  // Zoomed columns 97 and 98 (client 58 and 59) show image column 106.
  for (int32_t x = 0; x < 60; ++x) EXPECT_EQ(row[3 * x], x >= 58 ? 200 : 50) << "column " << x;
}

TEST_F(Layout, ScrollingRefillsTheTablesWithoutRebuildingThem) {
  SetImage(3000, 2000);
  view->SetZoom(137);
  Render(view);
  const int64_t built = view->CoordTableRebuilds();
  EXPECT_GE(built, 1);
  const int32_t* table = view->XScr2BmpTable();
  for (int i = 0; i < 100; ++i) {
    Scroll(i % 2 ? WM_VSCROLL : WM_HSCROLL, SB_LINEDOWN);
    Render(view);
  }
  EXPECT_GT(view->ViewX(), 0);
  EXPECT_GT(view->ViewY(), 0);
  EXPECT_EQ(view->CoordTableRebuilds(), built);
  EXPECT_EQ(view->XScr2BmpTable(), table);
  EXPECT_EQ(view->XScr2BmpTable()[0], view->XScr2Bmp(view->OffsetX()));
}

TEST_F(Layout, HugeZoomsAndImagesKeepTheLayoutInRangeAndTheTablesSmall) {
  struct TCase {
    int32_t w, h;
    double zoom;
  };
  const TCase cases[] = {{1000, 800, 1e6}, {3, 2, 1e9}, {30000, 30000, 1000}, {30000, 30000, 0.01}};
  for (const TCase& c : cases) {
    ASSERT_TRUE(view->IEBitmap()->Allocate(c.w, c.h, ie1g, -1.0, 255));
    view->Update();
    view->SetZoom(c.zoom);
    view->SetViewXY(1 << 29, 1 << 29);
    const TRender r = Render(view);
    EXPECT_GE(r.dxd, 0);
    // Past the image (the origin's extra pixel) nothing is drawn.
    EXPECT_TRUE(r.dxs == 0 || r.xs + r.dxs <= c.w) << r.xs << " + " << r.dxs;
    EXPECT_TRUE(r.dys == 0 || r.ys + r.dys <= c.h) << r.ys << " + " << r.dys;
    EXPECT_GE(view->ViewX(), 0);
    EXPECT_LE(view->XScr2BmpTableLength(), view->ClientWidth());
    EXPECT_LE(view->YScr2BmpTableLength(), view->ClientHeight());
    for (int32_t i = 0; i < view->XScr2BmpTableLength(); ++i) {
      ASSERT_GE(view->XScr2BmpTable()[i], 0);
      ASSERT_LT(view->XScr2BmpTable()[i], c.w);
    }
  }
}

TEST(LayoutAlone, WithoutParentOrClientNothingDividesByZero) {
  TIEImageView lone(nullptr);
  EXPECT_EQ(lone.ClientWidth(), 50);
  EXPECT_EQ(lone.ClientHeight(), 50);
  lone.IEBitmap()->Allocate(80, 60, ie24RGB, 0.0, 255);
  lone.Update();
  lone.SetZoom(250);
  int32_t a, b, c, d, e, f, g, h;
  lone.GetRenderRectangles(a, b, c, d, e, f, g, h);
  EXPECT_EQ(lone.ViewportWidth(), 50);

  TForm form(nullptr);
  form.SetClientWidth(0);
  form.SetClientHeight(0);
  auto* view = new TIEImageView(&form);
  view->SetBorderStyle(bsNone);
  view->SetAlign(alClient);
  view->SetParent(&form);
  form.Show();
  Application()->ProcessMessages();
  view->IEBitmap()->Allocate(10, 10, ie24RGB, 0.0, 255);
  view->Update();
  view->SetZoom(300);
  view->GetRenderRectangles(a, b, c, d, e, f, g, h);
  EXPECT_EQ(view->ViewportWidth(), 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(view->XScr2Bmp(5), 1);
  int32_t mx, my;
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 33);  // the zoomed image and its extra pixel, all of it beyond the empty client
  EXPECT_EQ(my, 33);
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// The windows the painter reads hold exactly the entries of the whole-image tables, which are
// filled from the last column down as the layout defines them: checked here against a literal
// fill of those tables, for zooms on both sides of 100 and several origins.
TEST(CoordAxis, WindowsHoldTheEntriesOfTheWholeImageTables) {
  struct TCase {
    double zoom;
    int32_t image, dest;
  };
  const TCase cases[] = {{100, 50, 40},   {137, 300, 200}, {350, 120, 400}, {1000, 7, 70},
                         {66.6, 500, 90}, {12.5, 900, 80}, {1, 3000, 30},   {333.33, 45, 150}};
  for (const TCase& c : cases) {
    const double z = c.zoom / 100, iz = 100 / c.zoom;
    const int32_t zoomed = IERound(c.image * z);
    const int64_t nx = zoomed + c.dest, lx = static_cast<int64_t>((nx + 1) * iz);
    std::vector<int32_t> s2b(nx + 2, 0), b2s(lx + 2, 0);
    const int32_t last = std::max(c.image - 1, 0);
    if (c.zoom > 100) {
      for (int64_t i = nx; i >= 0; --i) {
        const int64_t col = static_cast<int64_t>(i * iz);
        b2s[col] = static_cast<int32_t>(i);
        s2b[i] = static_cast<int32_t>(std::min<int64_t>(col, last));
      }
    } else {
      for (int64_t u = lx; u >= 0; --u) {
        const int64_t col = static_cast<int64_t>(u * z);
        b2s[u] = static_cast<int32_t>(col);
        if (col < nx + 2) s2b[col] = static_cast<int32_t>(std::min<int64_t>(u, last));
      }
    }
    TIECoordAxis axis;
    axis.Build(zoomed, c.dest, c.image, c.zoom, z, iz, c.dest);
    for (int32_t origin : {0, 1, 5, zoomed / 3, zoomed - 1}) {
      if (origin < 0) continue;
      const int32_t sc = s2b[origin];
      axis.Position(origin, sc);
      for (int32_t d = 0; d < axis.WinScr2BmpSize(); ++d)
        ASSERT_EQ(axis.WinScr2Bmp(d), s2b[origin + d]) << c.zoom << " " << origin << " " << d;
      for (int32_t d = 0; d < axis.WinBmp2ScrSize(); ++d)
        ASSERT_EQ(axis.WinBmp2Scr(d), d < lx + 2 ? b2s[d] : 0)
            << c.zoom << " " << origin << " " << d;
    }
  }
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// An image just larger than the viewport that a margin leaves scrolls to its last pixel.
TEST_F(Layout, EveryPixelIsReachableWhateverTheMargin) {
  struct TCase {
    int32_t margin, w, h;
  };
  const TCase cases[] = {{10, 390, 290}, {20, 365, 265}, {0, 401, 301}};
  for (const TCase& c : cases) {
    Open(400, 300);
    view->SetOuterMargin(c.margin);
    SetImage(c.w, c.h);
    EXPECT_EQ(view->CurrentScrollBars(), ssBoth) << c.margin;
    view->SetViewXY(c.w, c.h);
    const TRender r = Render(view);
    EXPECT_EQ(r.xs + r.dxs, c.w) << c.margin;
    EXPECT_EQ(r.ys + r.dys, c.h) << c.margin;
  }
}

TEST_F(Layout, BoundsAtTheEndOfTheRangeSaturate) {
  view->SetAlign(alNone);
  view->SetBounds(2147483487, 31, 647, 161);
  EXPECT_EQ(view->Width(), 647);
  EXPECT_EQ(view->BoundsRect(), Rect(2147483487, 31, INT32_MAX, 192));
}

}  // namespace
}  // namespace vellum
