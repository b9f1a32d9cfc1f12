// The platform canvas: fills with solid and hatched brushes, outlines, edges, clipping, pixels,
// the two-vertex gradient and the bitmap copies, read back pixel by pixel from the bitmap itself.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/drawing/tbitmap.h"
#include "platform/drawing/tcanvas.h"

namespace vellum {
namespace {

constexpr TColor kMarker = 0x00123456;

// A 24-bit bitmap whose every pixel is Fill.
std::unique_ptr<TBitmap> Surface(int32_t w, int32_t h, TColor Fill = kMarker,
                                 TPixelFormat Format = pf24bit) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(Format);
  b->SetSize(w, h);
  TCanvas c(b.get());
  c.Brush()->SetColor(Fill);
  c.FillRect(Rect(0, 0, w, h));
  return b;
}

// The colour stored at (x, y) of a 24- or 32-bit bitmap, read without the canvas.
TColor At(TBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = b->ScanLine(y) + int64_t{x} * (b->BitsPerPixel() / 8);
  return p[2] | (p[1] << 8) | (p[0] << 16);
}

// The bitmap as text, one character per pixel from Legend (colour -> character), '?' otherwise.
std::string Picture(TBitmap* b, const std::vector<std::pair<TColor, char>>& Legend) {
  std::string s;
  for (int32_t y = 0; y < b->Height(); ++y) {
    for (int32_t x = 0; x < b->Width(); ++x) {
      char ch = '?';
      for (auto [c, l] : Legend)
        if (At(b, x, y) == c) ch = l;
      s += ch;
    }
    s += '\n';
  }
  return s;
}

// Rectangles near the ends of the coordinate range clip instead of wrapping round.
TEST(Rect, IntersectionOffsetAndSaturationAtTheEndsOfTheRange) {
  constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;
  EXPECT_EQ(Rect(0, 0, 10, 10).Intersect(Rect(5, -5, 20, 8)), Rect(5, 0, 10, 8));
  EXPECT_EQ(Rect(0, 0, 10, 10).Intersect(Rect(10, 0, 20, 10)), TRect{});  // edges only touch
  EXPECT_EQ(Rect(0, 0, 10, 10).Intersect(Rect(20, 20, 30, 30)), TRect{});
  EXPECT_EQ(Rect(kMax - 5, 0, kMax, 3).Offset(10, -1), Rect(kMax, -1, kMax, 2));
  EXPECT_EQ(Rect(kMin + 1, kMin, 0, 0).Offset(int64_t{kMin}, -3), Rect(kMin, kMin, kMin, -3));
  EXPECT_EQ(TRect::Saturated(int64_t{kMax} + 1, -5, int64_t{kMin} - 7, int64_t{1} << 40),
            Rect(kMax, -5, kMin, kMax));
  EXPECT_EQ(SaturateInt32(int64_t{kMin} - 1), kMin);
  EXPECT_EQ(SaturateInt32(-12), -12);
}

TEST(Canvas, BitmapOwnsOneCanvasThatFollowsItsSize) {
  TBitmap b;
  TCanvas* c = b.Canvas();
  EXPECT_EQ(c, b.Canvas());
  EXPECT_EQ(c->Bitmap(), &b);
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  c->Brush()->SetColor(0x00FF8000);
  c->FillRect(Rect(-5, -5, 50, 50));  // clipped to the bitmap
  EXPECT_EQ(At(&b, 0, 0), 0x00FF8000);
  EXPECT_EQ(At(&b, 2, 1), 0x00FF8000);
  EXPECT_EQ(c->ClipRect(), Rect(0, 0, 3, 2));
  EXPECT_EQ(b.ScanLine(1)[9], 0);  // row padding stays 0
}

TEST(Canvas, SolidFillsOnEveryDepth) {
  // (format, colour written, colour read back): 1 and 8 bits take the nearest table entry.
  struct Case {
    TPixelFormat format;
    TColor color, expected;
  } cases[] = {{pf24bit, 0x00336699, 0x00336699},
               {pf32bit, 0x00336699, 0x00336699},
               {pf8bit, 0x00336699, 0x00666666},
               {pf1bit, 0x00C0C0C0, 0x00FFFFFF},
               {pf1bit, 0x00404040, 0x00000000}};
  for (const Case& k : cases) {
    auto b = Surface(9, 2, 0x00FFFFFF, k.format);
    b->Canvas()->Brush()->SetColor(k.color);
    b->Canvas()->FillRect(Rect(1, 0, 8, 1));
    EXPECT_EQ(b->Canvas()->GetPixels(1, 0), k.expected) << k.format;
    EXPECT_EQ(b->Canvas()->GetPixels(7, 0), k.expected) << k.format;
    EXPECT_EQ(b->Canvas()->GetPixels(0, 0), 0x00FFFFFF) << k.format;
    EXPECT_EQ(b->Canvas()->GetPixels(8, 0), 0x00FFFFFF) << k.format;
    EXPECT_EQ(b->Canvas()->GetPixels(1, 1), 0x00FFFFFF) << k.format;
  }
}

TEST(Canvas, SystemColoursResolve) {
  auto b = Surface(1, 1);
  b->Canvas()->Brush()->SetColor(static_cast<TColor>(0xFF00000F));  // button face
  b->Canvas()->FillRect(Rect(0, 0, 1, 1));
  EXPECT_EQ(At(b.get(), 0, 0), 0x00F0F0F0);
}

TEST(Canvas, HatchesAreEightByEightPatternsAnchoredAtTheOrigin) {
  struct Case {
    TBrushStyle style;
    const char* cell;  // rows 0..7 of columns 0..7; '#' line, '.' gap
  } cases[] = {
      {bsHorizontal,
       "########\n........\n........\n........\n........\n........\n........\n........\n"},
      {bsVertical,
       "#.......\n#.......\n#.......\n#.......\n#.......\n#.......\n#.......\n#.......\n"},
      {bsFDiagonal,
       "#.......\n.#......\n..#.....\n...#....\n....#...\n.....#..\n......#.\n.......#\n"},
      {bsBDiagonal,
       ".......#\n......#.\n.....#..\n....#...\n...#....\n..#.....\n.#......\n#.......\n"},
      {bsCross, "########\n#.......\n#.......\n#.......\n#.......\n#.......\n#.......\n#.......\n"},
      {bsDiagCross,
       "#......#\n.#....#.\n..#..#..\n...##...\n...##...\n..#..#..\n.#....#.\n#......#\n"},
  };
  for (const Case& k : cases) {
    // Filled from (3, 5) to (16, 16): the pattern still repeats from (0, 0) and (8, 8).
    auto b = Surface(16, 16);
    TCanvas* c = b->Canvas();
    c->Brush()->SetStyle(k.style);
    c->Brush()->SetColor(0x000000FF);
    c->SetBkColor(0x0000FF00);
    c->FillRect(Rect(3, 5, 16, 16));
    std::string cell;
    for (int32_t y = 8; y < 16; ++y) {
      for (int32_t x = 8; x < 16; ++x) cell += At(b.get(), x, y) == 0x000000FF ? '#' : '.';
      cell += '\n';
    }
    EXPECT_EQ(cell, k.cell) << k.style;
    EXPECT_EQ(At(b.get(), 10, 12), 0x0000FF00) << "opaque gaps take the background colour";
    EXPECT_EQ(At(b.get(), 2, 5), kMarker) << k.style;  // left of the rectangle
    EXPECT_EQ(At(b.get(), 3, 4), kMarker) << k.style;  // above it
  }
}

// A pattern brush repeats its bitmap from the brush origin, whatever part is filled, on a canvas
// over part of a bitmap and under a clip; a hatch follows the same origin.
TEST(Canvas, PatternBrushTilesFromTheBrushOrigin) {
  const TColor colours[2][3] = {{0x000000FF, 0x0000FF00, 0x00FF0000},
                                {0x00FFFFFF, 0x00000000, 0x00808080}};
  TBitmap pattern;
  pattern.SetPixelFormat(pf24bit);
  pattern.SetSize(3, 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) pattern.Canvas()->SetPixels(x, y, colours[y][x]);
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    auto b = Surface(20, 16, kMarker, format);
    // The canvas's (0, 0) is the bitmap's (2, 1); the clip keeps the fill to x < 15.
    TCanvas c(b.get(), Rect(2, 1, 20, 16));
    c.IntersectClipRect(0, 0, 13, 20);
    EXPECT_EQ(c.SetBrushOrigin(Point(-1, 5)), Point(0, 0));
    c.Brush()->SetBitmap(&pattern);
    c.FillRect(Rect(1, 2, 30, 14));
    c.Brush()->SetBitmap(nullptr);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        const int32_t lx = x - 2, ly = y - 1;  // canvas coordinates
        const bool inside = lx >= 1 && lx < 13 && ly >= 2 && ly < 14;
        const TColor want =
            inside ? colours[(((ly - 5) % 2) + 2) % 2][(((lx + 1) % 3) + 3) % 3] : kMarker;
        ASSERT_EQ(At(b.get(), x, y), want) << format << " at " << x << "," << y;
      }
    // Without the pattern the brush is a hatch again, anchored at the same origin.
    c.Brush()->SetStyle(bsVertical);
    c.Brush()->SetColor(0x00000000);
    c.SetBkMode(TRANSPARENT);
    c.FillRect(Rect(0, 0, 13, 1));
    for (int32_t lx = 0; lx < 13; ++lx)
      EXPECT_EQ(At(b.get(), lx + 2, 1) == 0, (lx + 1) % 8 == 0) << lx;
  }
}

TEST(Canvas, TransparentHatchKeepsTheGapsAndClearBrushFillsNothing) {
  auto b = Surface(8, 2);
  TCanvas* c = b->Canvas();
  c->Brush()->SetStyle(bsVertical);
  c->Brush()->SetColor(0x00000000);
  EXPECT_EQ(c->SetBkMode(TRANSPARENT), OPAQUE);
  c->FillRect(Rect(0, 0, 8, 2));
  EXPECT_EQ(Picture(b.get(), {{0, '#'}, {kMarker, '.'}}), "#.......\n#.......\n");
  c->Brush()->SetStyle(bsClear);
  c->FillRect(Rect(0, 0, 8, 2));
  EXPECT_EQ(Picture(b.get(), {{0, '#'}, {kMarker, '.'}}), "#.......\n#.......\n");
}

TEST(Canvas, RectangleOutlines) {
  struct Case {
    const char* name;
    int32_t width;
    TPenStyle style;
    TBrushStyle brush;
    const char* picture;  // 8 x 7 pixels after Rectangle(1, 1, 7, 6) in pen 'o' and brush 'b'
  } cases[] = {
      {"clear brush", 1, psSolid, bsClear,
       "........\n.oooooo.\n.o....o.\n.o....o.\n.o....o.\n.oooooo.\n........\n"},
      {"solid brush", 1, psSolid, bsSolid,
       "........\n.oooooo.\n.obbbbo.\n.obbbbo.\n.obbbbo.\n.oooooo.\n........\n"},
      {"width 3 centred", 3, psSolid, bsSolid,
       "oooooooo\noooooooo\noooooooo\nooobbooo\noooooooo\noooooooo\noooooooo\n"},
      {"width 2 inside", 2, psInsideFrame, bsSolid,
       "........\n.oooooo.\n.oooooo.\n.oobboo.\n.oooooo.\n.oooooo.\n........\n"},
      {"dotted", 1, psDot, bsClear,
       "........\n.o.o.o..\n......o.\n.o......\n......o.\n.o.o.o..\n........\n"},
      {"no pen", 1, psClear, bsSolid,
       "........\n.bbbbbb.\n.bbbbbb.\n.bbbbbb.\n.bbbbbb.\n.bbbbbb.\n........\n"},
  };
  for (const Case& k : cases) {
    auto b = Surface(8, 7);
    TCanvas* c = b->Canvas();
    c->SetBkMode(TRANSPARENT);
    c->Pen()->SetWidth(k.width);
    c->Pen()->SetStyle(k.style);
    c->Pen()->SetColor(0x00000000);
    c->Brush()->SetStyle(k.brush);
    c->Brush()->SetColor(0x00FFFFFF);
    c->Rectangle(1, 1, 7, 6);
    EXPECT_EQ(Picture(b.get(), {{0, 'o'}, {0x00FFFFFF, 'b'}, {kMarker, '.'}}), k.picture) << k.name;
  }
}

TEST(Canvas, PenModeCombinesWithTheScreenOncePerPixel) {
  auto b = Surface(4, 4, 0x000000F0);
  TCanvas* c = b->Canvas();
  c->Pen()->SetMode(pmXor);
  c->Pen()->SetColor(0x000000FF);
  c->Brush()->SetStyle(bsClear);
  c->Rectangle(0, 0, 4, 4);
  EXPECT_EQ(At(b.get(), 0, 0), 0x0000000F);  // corners are not drawn twice
  EXPECT_EQ(At(b.get(), 3, 3), 0x0000000F);
  EXPECT_EQ(At(b.get(), 1, 1), 0x000000F0);
  c->Pen()->SetMode(pmNot);
  c->Rectangle(1, 1, 2, 2);
  EXPECT_EQ(At(b.get(), 1, 1), 0x00FFFF0F);
}

TEST(Canvas, SunkenEdgeInTheClassicColours) {
  auto b = Surface(6, 5);
  EXPECT_TRUE(b->Canvas()->DrawEdge(Rect(0, 0, 6, 5), EDGE_SUNKEN, BF_RECT));
  // Outer border: button shadow (160) top and left, highlight (255) bottom and right; inner
  // border: dark shadow (105) top and left, 3-D light (227) bottom and right.
  EXPECT_EQ(Picture(b.get(), {{0x00A0A0A0, 's'},
                              {0x00FFFFFF, 'h'},
                              {0x00696969, 'd'},
                              {0x00E3E3E3, 'l'},
                              {kMarker, '.'}}),
            "sssssh\n"
            "sdddlh\n"
            "sd..lh\n"
            "sllllh\n"
            "hhhhhh\n");
}

TEST(Canvas, ClipRectangleLimitsEveryOperation) {
  auto b = Surface(6, 4);
  TCanvas* c = b->Canvas();
  c->IntersectClipRect(1, 1, 5, 3);
  c->IntersectClipRect(Rect(2, 0, 9, 9));
  EXPECT_EQ(c->ClipRect(), Rect(2, 1, 5, 3));
  c->Brush()->SetColor(0);
  c->FillRect(Rect(0, 0, 6, 4));
  c->SetPixels(0, 0, 0);
  EXPECT_EQ(c->GetPixels(0, 0), CLR_INVALID);
  EXPECT_EQ(c->GetPixels(2, 1), 0);
  EXPECT_EQ(Picture(b.get(), {{0, '#'}, {kMarker, '.'}}), "......\n..###.\n..###.\n......\n");
  c->SelectClipRgn(nullptr);
  EXPECT_EQ(c->ClipRect(), Rect(0, 0, 6, 4));
  // A clip wholly outside the bitmap leaves nothing to draw on.
  const TRect outside = Rect(100, 100, 200, 200);
  c->SelectClipRgn(&outside);
  EXPECT_TRUE(c->ClipRect().IsEmpty());
  c->Brush()->SetColor(0x00FFFFFF);
  c->FillRect(Rect(-1000, -1000, 1000, 1000));
  c->Rectangle(-1, -1, 300, 300);
  EXPECT_TRUE(c->DrawEdge(Rect(0, 0, 6, 4), EDGE_SUNKEN, BF_RECT));
  EXPECT_EQ(Picture(b.get(), {{0, '#'}, {kMarker, '.'}}), "......\n..###.\n..###.\n......\n");
}

TEST(Canvas, PixelsOutsideTheBitmapReadInvalidAndIgnoreWrites) {
  auto b = Surface(2, 2);
  TCanvas* c = b->Canvas();
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {2, 0}, {0, 2}, {INT32_MIN, INT32_MAX}}) {
    EXPECT_EQ(c->GetPixels(x, y), CLR_INVALID);
    c->SetPixels(x, y, 0);
  }
  c->SetPixels(1, 0, 0x00010203);
  EXPECT_EQ(c->GetPixels(1, 0), 0x00010203);
  EXPECT_EQ(Picture(b.get(), {{0x00010203, '#'}, {kMarker, '.'}}), ".#\n..\n");
}

TEST(Canvas, VerticalGradientRunsFromTheTopVertexToTheBottomOne) {
  auto b = Surface(3, 6);
  TTriVertex top{0, 0, 0x0000, 0x6400, 0xFF00, 0}, bottom{2, 5, 0xFF00, 0x6400, 0x0000, 0};
  EXPECT_TRUE(b->Canvas()->GradientFill(bottom, top, GRADIENT_FILL_RECT_V));  // corner order free
  // Five rows from red 0 to 255: 0, 64 (63.75), 128 (127.5), 191 (191.25), 255; the last row and
  // column lie outside the rectangle.
  const int red[] = {0, 64, 128, 191, 255};
  for (int32_t y = 0; y < 5; ++y) {
    EXPECT_EQ(At(b.get(), 0, y), red[y] | (100 << 8) | (red[4 - y] << 16)) << y;
    EXPECT_EQ(At(b.get(), 1, y), At(b.get(), 0, y));
    EXPECT_EQ(At(b.get(), 2, y), kMarker);
  }
  EXPECT_EQ(At(b.get(), 0, 5), kMarker);
  EXPECT_FALSE(b->Canvas()->GradientFill(top, bottom, 2));
}

TEST(Canvas, BitBltCopiesWhatLiesInsideBothSurfaces) {
  auto src = Surface(3, 2);
  src->Canvas()->SetPixels(0, 0, 0x00000001);
  src->Canvas()->SetPixels(2, 1, 0x00000002);
  auto dst = Surface(4, 3, 0);
  EXPECT_TRUE(dst->Canvas()->BitBlt(2, 1, 3, 2, src->Canvas(), 0, 0, SRCCOPY));
  EXPECT_EQ(Picture(dst.get(), {{0, '.'}, {1, '1'}, {2, '2'}, {kMarker, 'm'}}),
            "....\n..1m\n..mm\n");
  // A source block partly outside its bitmap copies only the part inside.
  auto dst2 = Surface(3, 2, 0);
  EXPECT_TRUE(dst2->Canvas()->BitBlt(0, 0, 3, 2, src->Canvas(), 1, 1, SRCCOPY));
  EXPECT_EQ(Picture(dst2.get(), {{0, '.'}, {2, '2'}, {kMarker, 'm'}}), "m2.\n...\n");
  EXPECT_FALSE(dst2->Canvas()->BitBlt(0, 0, 3, 2, src->Canvas(), 0, 0, 0x00EE0086));
  EXPECT_FALSE(dst2->Canvas()->BitBlt(0, 0, 3, 2, nullptr, 0, 0, SRCCOPY));
}

TEST(Canvas, BitBltWithinOneBitmapHandlesOverlap) {
  auto b = Surface(1, 4, 0);
  for (int32_t y = 0; y < 4; ++y) b->Canvas()->SetPixels(0, y, y + 1);
  EXPECT_TRUE(b->Canvas()->BitBlt(0, 1, 1, 3, b->Canvas(), 0, 0, SRCCOPY));  // down by one
  EXPECT_EQ(Picture(b.get(), {{1, '1'}, {2, '2'}, {3, '3'}}), "1\n1\n2\n3\n");
  EXPECT_TRUE(b->Canvas()->BitBlt(0, 0, 1, 3, b->Canvas(), 0, 1, SRCCOPY));  // up by one
  EXPECT_EQ(Picture(b.get(), {{1, '1'}, {2, '2'}, {3, '3'}}), "1\n2\n3\n3\n");
}

TEST(Canvas, StretchBltNearestAndHalftone) {
  // Source row: 0, 100, 200, 50 in red.
  auto src = Surface(4, 1, 0);
  const int reds[] = {0, 100, 200, 50};
  for (int32_t x = 0; x < 4; ++x) src->Canvas()->SetPixels(x, 0, reds[x]);
  auto dst = Surface(8, 2, kMarker);
  TCanvas* c = dst->Canvas();
  EXPECT_TRUE(c->StretchBlt(0, 0, 8, 1, src->Canvas(), 0, 0, 4, 1, SRCCOPY));
  for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(At(dst.get(), x, 0), reds[x / 2]) << x;
  EXPECT_EQ(c->SetStretchBltMode(HALFTONE), BLACKONWHITE);
  EXPECT_TRUE(c->StretchBlt(0, 1, 2, 1, src->Canvas(), 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(At(dst.get(), 0, 1), 50);   // (0 + 100) / 2
  EXPECT_EQ(At(dst.get(), 1, 1), 125);  // (200 + 50) / 2
  EXPECT_EQ(At(dst.get(), 2, 1), kMarker);
  // Same size is a copy; empty blocks draw nothing.
  EXPECT_TRUE(c->StretchBlt(4, 1, 4, 1, src->Canvas(), 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(At(dst.get(), 6, 1), 200);
  EXPECT_TRUE(c->StretchBlt(0, 0, 0, 5, src->Canvas(), 0, 0, 4, 1, SRCCOPY));
  EXPECT_TRUE(c->StretchBlt(0, 0, 5, 5, src->Canvas(), 0, 0, -4, 1, SRCCOPY));
  EXPECT_EQ(At(dst.get(), 0, 0), 0);
}

TEST(Canvas, PicturesDrawUnscaledOrStretchedAndEmptyOnesDrawNothing) {
  TPicture pic;
  EXPECT_EQ(pic.Graphic(), nullptr);
  auto b = Surface(4, 4, 0);
  b->Canvas()->Draw(0, 0, &pic);
  pic.Bitmap();  // a 0 x 0 graphic
  b->Canvas()->Draw(0, 0, &pic);
  b->Canvas()->StretchDraw(Rect(0, 0, 4, 4), &pic);
  EXPECT_EQ(At(b.get(), 0, 0), 0);
  pic.Bitmap()->SetPixelFormat(pf24bit);
  pic.Bitmap()->SetSize(1, 1);
  pic.Bitmap()->Canvas()->SetPixels(0, 0, 7);
  TPicture copy;
  copy.Assign(&pic);
  pic.Bitmap()->Canvas()->SetPixels(0, 0, 9);  // the copy keeps its own pixels
  b->Canvas()->Draw(3, 3, &copy);
  b->Canvas()->StretchDraw(Rect(0, 0, 2, 1), &copy);
  EXPECT_EQ(Picture(b.get(), {{0, '.'}, {7, '7'}}), "77..\n....\n....\n...7\n");
}

TEST(Canvas, BoundedCanvasDrawsOnlyInsideItsPartWithItsOwnOrigin) {
  auto b = Surface(6, 4, 0);
  TCanvas window(b.get(), Rect(2, 1, 5, 3));
  EXPECT_EQ(window.Origin(), Point(2, 1));
  EXPECT_EQ(window.ClipRect(), Rect(0, 0, 3, 2));
  window.Brush()->SetColor(1);
  window.FillRect(Rect(-10, -10, 10, 10));
  window.SetPixels(0, 0, 2);
  EXPECT_EQ(window.GetPixels(0, 0), 2);
  EXPECT_EQ(window.GetPixels(3, 0), CLR_INVALID);
  EXPECT_EQ(Picture(b.get(), {{0, '.'}, {1, '1'}, {2, '2'}}), "......\n..211.\n..111.\n......\n");
  // Hatches anchor at the part's own (0, 0).
  window.Brush()->SetStyle(bsVertical);
  window.Brush()->SetColor(3);
  window.SetBkMode(TRANSPARENT);
  window.FillRect(Rect(0, 0, 3, 2));
  EXPECT_EQ(Picture(b.get(), {{0, '.'}, {1, '1'}, {2, '2'}, {3, '3'}}),
            "......\n..311.\n..311.\n......\n");
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

TEST(Canvas, ExtremeCoordinatesWriteNothingOutsideTheSurface) {
  // Every operation, with rectangles at the ends of the coordinates and a wide or styled pen, on a
  // canvas over the middle of a bitmap: the pixels around that part stay as they were, and the
  // sanitizer run sees no overflow.
  const TRect part = Rect(2, 2, 6, 6);
  const TRect rects[] = {Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
                         Rect(INT32_MAX - 1, 0, INT32_MAX, 3), Rect(-5, -5, 1, 9), Rect(3, 3, 3, 9),
                         Rect(1, 1, 3, 3)};
  auto src = Surface(3, 3, 0x00FFFFFF);
  for (const TRect& r : rects)
    for (TPenStyle pen : {psSolid, psDot, psInsideFrame})
      for (int32_t width : {1, 3, INT32_MAX}) {
        auto b = Surface(8, 8);
        TCanvas c(b.get(), part);
        c.Pen()->SetStyle(pen);
        c.Pen()->SetWidth(width);
        c.Pen()->SetMode(pmXor);
        c.Brush()->SetStyle(bsDiagCross);
        c.FillRect(r);
        c.Rectangle(r);
        c.DrawEdge(r, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        c.GradientFill(TTriVertex{r.Left, r.Top}, TTriVertex{r.Right, r.Bottom},
                       GRADIENT_FILL_RECT_H);
        c.BitBlt(r.Left, r.Top, r.Right, r.Bottom, src->Canvas(), r.Left, r.Top, SRCCOPY);
        c.SetStretchBltMode(HALFTONE);
        c.StretchBlt(r.Left, r.Top, r.Right, r.Bottom, src->Canvas(), r.Top, r.Left, r.Bottom,
                     r.Right, SRCCOPY);
        c.SetPixels(r.Right, r.Bottom, 0);
        for (int32_t y = 0; y < 8; ++y)
          for (int32_t x = 0; x < 8; ++x)
            if (x < part.Left || x >= part.Right || y < part.Top || y >= part.Bottom) {
              ASSERT_EQ(At(b.get(), x, y), kMarker) << x << "," << y;
            }
      }
}

}  // namespace
}  // namespace vellum
