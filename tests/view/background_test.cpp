// The background painter: every style's pixels, the second-colour rule, the wallpaper over the
// styles, the live background's rebuild rule, and bad geometry that must write nothing outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <tuple>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/view/iebackground.h"
#include "platform/drawing/tbitmap.h"
#include "platform/drawing/tcanvas.h"

namespace vellum {
namespace {

constexpr TColor kFace = 0x00F0F0F0;  // clBtnFace resolved
constexpr TColor kMarker = 0x00123456;

std::unique_ptr<TBitmap> Surface(int32_t w, int32_t h, TColor Fill = kMarker) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  b->Canvas()->Brush()->SetColor(Fill);
  b->Canvas()->FillRect(Rect(0, 0, w, h));
  return b;
}

TColor At(TBitmap* b, int32_t x, int32_t y) {
  const uint8_t* p = b->ScanLine(y) + int64_t{x} * 3;
  return p[2] | (p[1] << 8) | (p[0] << 16);
}

int Red(TColor c) { return c & 255; }

// Every pixel of b against Expected(x, y); reports the first difference.
void ExpectPixels(TBitmap* b, const std::function<TColor(int32_t, int32_t)>& Expected) {
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x)
      if (At(b, x, y) != Expected(x, y)) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << At(b, x, y)
                      << ", expected " << Expected(x, y);
        return;
      }
}

// The painter's inputs with the view's defaults; tests change what they look at.
struct TPaint {
  TIEBackgroundStyle Style = iebsSolid;
  TColor Color1 = clBtnFace, Color2 = clNone;
  TRect Area{0, 0, 0, 0};
  TRect Image{0, 0, 0, 0};
  int32_t ChessSize = 8;
  TBrushStyle ChessBrush = bsSolid;
  TColor GradientEnd = clBtnShadow;
  TIEGDIPlusGradient GradientDir = gpgVertical;
  const TPicture* Wallpaper = nullptr;
  TIEWallpaperStyle WallpaperStyle = iewoNormal;
  TIEBitmap* Live = nullptr;
  bool UseBitmap = true;

  void On(TBitmap* b, TCanvas* c = nullptr) const {
    IEPaintBackground(c ? c : b->Canvas(), UseBitmap ? b : nullptr, Style, Color1, Color2,
                      Area.Left, Area.Top, Area.Width(), Area.Height(), Image.Left, Image.Top,
                      Image.Right, Image.Bottom, ChessSize, ChessBrush, GradientEnd, GradientDir,
                      Wallpaper, WallpaperStyle, Live, nullptr, false);
  }
};

TColor Chess(int32_t x, int32_t y, int32_t x0, int32_t y0, int32_t size, TColor second,
             TColor first) {
  return ((x - x0) / size + (y - y0) / size) % 2 == 0 ? second : first;
}

TEST(Background, ChessboardAtTheDemoGeometry) {
  auto b = Surface(679, 453);
  TPaint p;
  p.Style = iebsChessboard;
  p.Area = Rect(0, 0, 679, 453);
  p.Image = Rect(16, 16, 663, 437);
  p.On(b.get());
  EXPECT_EQ(At(b.get(), 0, 0), clWhite);
  EXPECT_EQ(At(b.get(), 8, 0), kFace);
  EXPECT_EQ(At(b.get(), 0, 8), kFace);
  EXPECT_EQ(At(b.get(), 8, 8), clWhite);
  // 85 columns, the last (84, white in the first row) 7 pixels wide; 57 rows, the last 5 high.
  EXPECT_EQ(At(b.get(), 671, 0), kFace);
  EXPECT_EQ(At(b.get(), 672, 0), clWhite);
  EXPECT_EQ(At(b.get(), 678, 0), clWhite);
  EXPECT_EQ(At(b.get(), 0, 447), kFace);
  EXPECT_EQ(At(b.get(), 0, 448), clWhite);
  EXPECT_EQ(At(b.get(), 678, 452), clWhite);
  ExpectPixels(b.get(), [](int32_t x, int32_t y) { return Chess(x, y, 0, 0, 8, clWhite, kFace); });
}

TEST(Background, ChessboardKeepsToItsAreaAndTheClip) {
  struct Case {
    const char* name;
    TRect area, clip;
  } cases[] = {
      {"inside", Rect(3, 2, 23, 15), Rect(0, 0, 30, 20)},
      {"clipped", Rect(3, 2, 23, 15), Rect(5, 0, 30, 10)},
      {"partly outside the bitmap", Rect(-5, -7, 100, 100), Rect(0, 0, 30, 20)},
      {"wholly outside", Rect(40, 0, 60, 20), Rect(0, 0, 30, 20)},
      {"clip outside the bitmap", Rect(0, 0, 30, 20), Rect(-50, -50, -10, -10)},
  };
  for (const Case& k : cases) {
    auto b = Surface(30, 20);
    b->Canvas()->SelectClipRgn(&k.clip);
    TPaint p;
    p.Style = iebsChessboard;
    p.Color1 = 0x00336699;  // second colour: the complement 0x00CC9966
    p.Area = k.area;
    p.ChessSize = 4;
    p.On(b.get());
    SCOPED_TRACE(k.name);
    ExpectPixels(b.get(), [&](int32_t x, int32_t y) {
      const bool in =
          x >= std::max(k.area.Left, k.clip.Left) && x < std::min(k.area.Right, k.clip.Right) &&
          y >= std::max(k.area.Top, k.clip.Top) && y < std::min(k.area.Bottom, k.clip.Bottom);
      return in ? Chess(x, y, k.area.Left, k.area.Top, 4, 0x00CC9966, 0x00336699) : kMarker;
    });
  }
}

TEST(Background, ChessboardWithoutASquareSizeOrSmallerThanOneSquareIsTheSecondColour) {
  for (int32_t size : {0, -3, 50, 1 << 30, INT32_MAX}) {
    auto b = Surface(6, 5);
    TPaint p;
    p.Style = iebsChessboard;
    p.Area = Rect(1, 1, 5, 4);
    p.ChessSize = size;
    p.On(b.get());
    ExpectPixels(b.get(), [](int32_t x, int32_t y) {
      return x >= 1 && x < 5 && y >= 1 && y < 4 ? clWhite : kMarker;
    });
  }
}

TEST(Background, HatchedChessboardSquaresDrawTheHatchInTheirColour) {
  auto b = Surface(16, 8, clBlack);
  b->Canvas()->SetBkMode(TRANSPARENT);
  TPaint p;
  p.Style = iebsChessboard;
  p.Area = Rect(0, 0, 16, 8);
  p.ChessBrush = bsHorizontal;
  p.On(b.get());
  EXPECT_EQ(At(b.get(), 0, 0), clWhite);  // the first square's line
  EXPECT_EQ(At(b.get(), 8, 0), kFace);    // the second square's line
  EXPECT_EQ(At(b.get(), 3, 1), clBlack);  // gaps keep what was there
}

TEST(Background, SecondColourDefaults) {
  struct Case {
    TColor color1, color2, second;
  } cases[] = {
      {clBtnFace, clNone, clWhite},           {clBtnShadow, clNone, 0x00EEEEEE},
      {clWindow, clNone, 0x00EEEEEE},         {clBlack, clNone, clWhite},
      {0x00336699, clNone, 0x00CC9966},       {clBtnFace, 0x000000FF, 0x000000FF},
      {0x00336699, clBtnShadow, clBtnShadow},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(IEBackgroundSecondColor(k.color1, k.color2), k.second) << std::hex << k.color1;
    auto b = Surface(2, 1);
    TPaint p;
    p.Style = iebsChessboard;
    p.Color1 = k.color1;
    p.Color2 = k.color2;
    p.Area = Rect(0, 0, 2, 1);
    p.ChessSize = 1;
    p.On(b.get());
    EXPECT_EQ(At(b.get(), 0, 0), k.second < 0 ? 0x00A0A0A0 : k.second);
  }
  // Without visual styles every colour passes the theming lookup unchanged.
  for (TColor c : {clBtnFace, clNone, clBtnShadow, TColor{0x00CEA27D}})
    EXPECT_EQ(IEThemedColor(nullptr, ietcPanel, c), c);
}

TEST(Background, SolidAndHatchStylesWithTheColor2Rule) {
  // Lines of iebsCross fall on row 0 and column 0 of each 8 x 8 cell.
  struct Case {
    TIEBackgroundStyle style;
    TColor color2;
    TColor line, gap;
  } cases[] = {
      {iebsSolid, clNone, 0x000000FF, 0x000000FF},
      {iebsSolid, clLime, 0x000000FF, 0x000000FF},  // solid ignores Color2
      {iebsCross, clLime, clLime, 0x000000FF},      // lines in Color2 over Color1
      {iebsCross, clNone, 0x000000FF, clWhite},     // lines in Color1, the canvas's gaps
  };
  for (const Case& k : cases) {
    auto b = Surface(10, 10);
    TPaint p;
    p.Style = k.style;
    p.Color1 = 0x000000FF;
    p.Color2 = k.color2;
    p.Area = Rect(0, 0, 9, 9);
    p.On(b.get());
    EXPECT_EQ(At(b.get(), 0, 3), k.line) << int(k.style);
    EXPECT_EQ(At(b.get(), 8, 8), k.line) << int(k.style);
    EXPECT_EQ(At(b.get(), 3, 3), k.gap) << int(k.style);
    EXPECT_EQ(At(b.get(), 9, 9), kMarker) << int(k.style);
    // The canvas's background colour and mode are its own again.
    EXPECT_EQ(b->Canvas()->BkColor(), clWhite);
    EXPECT_EQ(b->Canvas()->BkMode(), OPAQUE);
  }
}

TEST(Background, PaperRowsRepeatOverTheWholeBitmap) {
  auto b = Surface(3, 5);
  TPaint p;
  p.Style = iebsPaper;
  p.Area = Rect(1, 1, 2, 2);  // ignored: the texture covers the bitmap
  p.On(b.get());
  const int rows[] = {240, 251, 255, 251, 240};
  ExpectPixels(b.get(), [&](int32_t, int32_t y) { return rows[y] * 0x010101; });
}

TEST(Background, MetalIsTheSeededColumnProfileWithRunsOfOffsets) {
  // Five columns: no row is long enough for the offset to change, so every row is the profile.
  auto narrow = Surface(5, 3);
  TPaint p;
  p.Style = iebsMetal;
  p.On(narrow.get());
  const int profile[] = {160, 171, 208, 208, 171};
  ExpectPixels(narrow.get(), [&](int32_t x, int32_t) { return profile[x] * 0x010101; });
  // Wide rows get offsets of 0..10 in runs, the same on every paint: a column's values differ
  // by at most 10 from row to row.
  auto a = Surface(400, 6), b = Surface(400, 6);
  p.On(a.get());
  p.On(b.get());
  bool offset = false;
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 400; ++x) {
      const TColor c = At(a.get(), x, y);
      ASSERT_EQ(c, At(b.get(), x, y));
      ASSERT_EQ(c, Red(c) * 0x010101);
      const int d = Red(c) - Red(At(a.get(), x, 0));
      ASSERT_LE(std::abs(d), 10);
      offset |= d != 0;
    }
  EXPECT_EQ(Red(At(a.get(), 0, 0)), 160);  // the offset starts at 0
  EXPECT_TRUE(offset);
}

TEST(Background, PhotoLikeBackdropFrameAndChessboardAtTheImage) {
  for (TColor color1 : {clBtnFace, clBlack, clNone}) {
    auto b = Surface(20, 16);
    TPaint p;
    p.Style = iebsPhotoLike;
    p.Color1 = color1;
    p.Area = Rect(0, 0, 20, 16);
    p.Image = Rect(4, 3, 14, 11);
    p.ChessSize = 4;
    p.On(b.get());
    const TColor second = IEBackgroundSecondColor(color1, clNone);
    const TColor first = color1 == clBtnFace ? kFace : color1 == clBlack ? 0 : 0x00FFFFFF;
    ExpectPixels(b.get(), [&](int32_t x, int32_t y) -> TColor {
      if (x >= 4 && x < 14 && y >= 3 && y < 11) return Chess(x, y, 4, 3, 4, second, first);
      if ((x == 3 || x == 14) && y >= 2 && y <= 11) return clBlack;
      if ((y == 2 || y == 11) && x >= 3 && x <= 14) return clBlack;
      return 0x00B0B0B0;
    });
  }
  // Another colour is the backdrop itself; a 1 x 1 image gets no frame.
  auto b = Surface(6, 6);
  TPaint p;
  p.Style = iebsPhotoLike;
  p.Color1 = 0x00336699;
  p.Area = Rect(0, 0, 6, 6);
  p.Image = Rect(2, 2, 3, 3);
  p.On(b.get());
  ExpectPixels(b.get(),
               [](int32_t x, int32_t y) { return x == 2 && y == 2 ? 0x00CC9966 : 0x00336699; });
}

TEST(Background, CroppedIsButtonFaceWithASunkenEdgeWidenedByTheEdgeMetrics) {
  auto b = Surface(16, 14);
  TPaint p;
  p.Style = iebsCropped;
  p.Color1 = 0x000000FF;  // not used
  p.Area = Rect(0, 0, 16, 14);
  p.Image = Rect(5, 5, 10, 9);
  p.On(b.get());
  // Edge metrics 2: the edge runs through (3, 3) and (11, 10), just outside the image.
  ExpectPixels(b.get(), [](int32_t x, int32_t y) -> TColor {
    if (x < 3 || x > 11 || y < 3 || y > 10) return kFace;
    if (y == 10 || x == 11) return 0x00FFFFFF;  // outer bottom and right: highlight
    if (y == 3 || x == 3) return 0x00A0A0A0;    // outer top and left: shadow
    if (y == 9 || x == 10) return 0x00E3E3E3;   // inner bottom and right: 3-D light
    if (y == 4 || x == 4) return 0x00696969;    // inner top and left: dark shadow
    return kFace;
  });
  // An image narrower than 2 pixels gets no edge.
  auto thin = Surface(16, 14);
  p.Image = Rect(5, 5, 6, 9);
  p.On(thin.get());
  ExpectPixels(thin.get(), [](int32_t, int32_t) { return kFace; });
}

TEST(Background, CropShadowDarkensSixLinesOnceEach) {
  // In the bitmap directly, and through the canvas alone.
  for (bool useBitmap : {true, false}) {
    auto b = Surface(20, 16);
    TPaint p;
    p.Style = iebsCropShadow;
    p.Color1 = clWhite;
    p.Area = Rect(0, 0, 20, 16);
    p.Image = Rect(2, 2, 10, 8);
    p.UseBitmap = useBitmap;
    p.On(b.get());
    // Factors e^(-0.1 - h^2 / 6), h = 3 .. 0.5, of 255, truncated.
    const int shade[] = {51, 81, 118, 158, 195, 221};
    ExpectPixels(b.get(), [&](int32_t x, int32_t y) -> TColor {
      const int k = x - 10, j = y - 8;
      if (k >= 0 && k < 6 && y >= 8 && j <= k) return shade[k] * 0x010101;           // right strip
      if (j >= 0 && j < 6 && x >= 8 && x <= 10 + j - 1) return shade[j] * 0x010101;  // bottom
      return clWhite;
    });
  }
}

TEST(Background, SoftShadowDarkensAroundTheImageOnlyWithABitmap) {
  TPaint p;
  p.Style = iebsSoftShadow;
  p.Color1 = clWhite;
  p.Area = Rect(0, 0, 40, 30);
  p.Image = Rect(10, 8, 26, 20);
  auto full = Surface(40, 30);
  p.On(full.get());
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const TColor c = At(full.get(), x, y);
      ASSERT_EQ(c, Red(c) * 0x010101);
      const bool image = x >= 10 && x < 26 && y >= 8 && y < 20;
      const bool ring = x >= 5 && x <= 31 && y >= 3 && y <= 25;
      if (image || !ring) {
        ASSERT_EQ(c, clWhite) << x << "," << y;
      }
    }
  // Darkest beside the lower right corner, lighter towards the ring's edge and upper left.
  EXPECT_LT(Red(At(full.get(), 26, 19)), 64);
  EXPECT_LT(Red(At(full.get(), 26, 19)), Red(At(full.get(), 29, 19)));
  EXPECT_LT(Red(At(full.get(), 27, 21)), Red(At(full.get(), 9, 7)));
  EXPECT_LT(Red(At(full.get(), 9, 7)), 255);
  // A clipped paint gives the same pixels inside the clip, and none outside.
  auto clipped = Surface(40, 30);
  const TRect clip = Rect(24, 17, 33, 27);
  clipped->Canvas()->SelectClipRgn(&clip);
  p.On(clipped.get());
  ExpectPixels(clipped.get(), [&](int32_t x, int32_t y) {
    return x >= 24 && x < 33 && y >= 17 && y < 27 ? At(full.get(), x, y) : kMarker;
  });
  // An image far larger than the bitmap (a zoomed view) shades only what is on it.
  auto zoomed = Surface(40, 30);
  p.Image = Rect(-100000, -100000, 30, 25);
  p.On(zoomed.get());
  EXPECT_EQ(At(zoomed.get(), 10, 10), clWhite);
  EXPECT_LT(Red(At(zoomed.get(), 31, 10)), 255);
  // Without a bitmap nothing is painted.
  auto none = Surface(40, 30);
  p.UseBitmap = false;
  p.On(none.get());
  ExpectPixels(none.get(), [](int32_t, int32_t) { return kMarker; });
}

TEST(Background, VerticalGradientIsExact) {
  auto b = Surface(3, 6);
  TPaint p;
  p.Style = iebsGradient;
  p.Color1 = clBlack;
  p.GradientEnd = 0x00FF00FF;
  p.Area = Rect(0, 0, 3, 5);
  p.On(b.get());
  const int v[] = {0, 64, 128, 191, 255};
  ExpectPixels(b.get(), [&](int32_t, int32_t y) { return y < 5 ? v[y] * 0x010001 : kMarker; });
}

TEST(Background, OtherGradientDirectionsRunTheNamedWay) {
  // (direction, colour at the left, in the middle, at the right of the middle row); red channel,
  // from black to white over 257 columns, within 2 of the exact ramp.
  struct Case {
    TIEGDIPlusGradient dir;
    int left, middle, right;
  } cases[] = {
      {gpgNone, 0, 0, 0},         {gpgHorizontal, 0, 128, 255},   {gpgRight, 0, 128, 255},
      {gpgLeft, 255, 128, 0},     {gpgHorzCenter, 0, 255, 0},     {gpgTop, 128, 128, 128},
      {gpgBottom, 128, 128, 128}, {gpgVertCenter, 255, 255, 255},
  };
  for (const Case& k : cases) {
    auto b = Surface(257, 9);
    TPaint p;
    p.Style = iebsGradient;
    p.Color1 = clBlack;
    p.GradientEnd = clWhite;
    p.GradientDir = k.dir;
    p.Area = Rect(0, 0, 257, 9);
    p.On(b.get());
    EXPECT_NEAR(Red(At(b.get(), 0, 4)), k.left, 2) << int(k.dir);
    EXPECT_NEAR(Red(At(b.get(), 128, 4)), k.middle, 2) << int(k.dir);
    EXPECT_NEAR(Red(At(b.get(), 256, 4)), k.right, 2) << int(k.dir);
  }
  // Diagonals: the start corner dark, the end corner light.
  for (auto [dir, dark, light] : {std::tuple{gpgDiagonal, Point(0, 0), Point(256, 8)},
                                  {gpgTopLeft, Point(256, 8), Point(0, 0)},
                                  {gpgDiagonal2, Point(256, 0), Point(0, 8)}}) {
    auto b = Surface(257, 9);
    TPaint p;
    p.Style = iebsGradient;
    p.Color1 = clBlack;
    p.GradientEnd = clWhite;
    p.GradientDir = dir;
    p.Area = Rect(0, 0, 257, 9);
    p.On(b.get());
    EXPECT_LT(Red(At(b.get(), dark.X, dark.Y)), 8) << int(dir);
    EXPECT_GT(Red(At(b.get(), light.X, light.Y)), 247) << int(dir);
  }
}

TEST(Background, DiagonalsAreTwoAntialiasedLinesInTheSecondColour) {
  auto b = Surface(21, 21);
  TPaint p;
  p.Style = iebsDiagonals;
  p.Color1 = clWhite;  // lines in black, the complement
  p.Area = Rect(0, 0, 21, 21);
  p.On(b.get());
  // From (0, 0) to (21, 21) and from (21, 0) to (0, 21), through pixel centres: the second line
  // starts just right of the area.
  for (int32_t i = 1; i < 21; ++i) {
    EXPECT_LT(Red(At(b.get(), i, i)), 100) << i;
    EXPECT_LT(Red(At(b.get(), 21 - i, i)), 100) << i;
  }
  EXPECT_EQ(At(b.get(), 10, 2), clWhite);  // far from both lines
  EXPECT_EQ(At(b.get(), 2, 10), clWhite);
}

TEST(Background, LiveBackgroundIsRebuiltOnlyWhenStale) {
  TIEBitmap source(10, 5, ie24RGB);
  source.Fill(double{clRed});
  TIELiveBackground live;
  EXPECT_TRUE(live.Stale());
  TIEBitmap* copy = live.Update(&source, 20, 20, clWhite);
  EXPECT_EQ(live.BuildCount(), 1);
  ASSERT_EQ(copy->Width(), 20);
  ASSERT_EQ(copy->Height(), 20);
  // Red at 0.75 over white; without an alpha channel the opacity counts twice (k = trunc(191 x
  // 0.75) = 143). Uniform, so the blur keeps it: green and blue 255 + floor(143 x -255 / 256).
  EXPECT_EQ(copy->GetPixels(0, 0), TRGB(112, 112, 255));
  EXPECT_EQ(copy->GetPixels(19, 19), TRGB(112, 112, 255));
  live.Update(&source, 20, 20, clWhite);
  EXPECT_EQ(live.BuildCount(), 1);
  live.Invalidate();
  live.Update(&source, 20, 20, clWhite);
  EXPECT_EQ(live.BuildCount(), 2);
  // The painter draws it unscaled at (0, 0), past the area if it is larger.
  auto b = Surface(24, 22);
  TPaint p;
  p.Style = iebsBlurredImage;
  p.Area = Rect(0, 0, 10, 10);
  p.Live = live.Bitmap();
  p.On(b.get());
  ExpectPixels(b.get(), [](int32_t x, int32_t y) {
    return x < 20 && y < 20 ? TColor{0x007070FF} : kMarker;
  });
  // A missing or empty source leaves it empty, and the area takes Color1.
  live.Invalidate();
  TIEBitmap empty;
  EXPECT_TRUE(live.Update(&empty, 20, 20, clWhite)->IsEmpty());
  live.Invalidate();
  EXPECT_TRUE(live.Update(nullptr, 20, 20, clWhite)->IsEmpty());
  p.On(b.get());
  EXPECT_EQ(At(b.get(), 0, 0), kFace);
  EXPECT_EQ(At(b.get(), 10, 0), 0x007070FF);
}

TEST(Background, WallpaperInItsThreeStyles) {
  TPicture wallpaper;
  TBitmap* g = wallpaper.Bitmap();
  g->SetPixelFormat(pf24bit);
  g->SetSize(2, 1);
  g->Canvas()->SetPixels(0, 0, 1);
  g->Canvas()->SetPixels(1, 0, 2);
  struct Case {
    TIEWallpaperStyle style;
    std::function<TColor(int32_t, int32_t)> expected;  // kMarker: the chessboard shows
  } cases[] = {
      {iewoNormal, [](int32_t x, int32_t y) { return y == 0 && x < 2 ? x + 1 : kMarker; }},
      // Nearest pixel: columns 0 and 1 from the first, 2 to 4 from the second.
      {iewoStretch,
       [](int32_t x, int32_t y) { return x < 5 && y < 3 ? (x < 2 ? 1 : 2) : kMarker; }},
      // Copies start while their left edge is inside the area, and are drawn whole.
      {iewoTile, [](int32_t x, int32_t y) { return x < 6 && y < 3 ? x % 2 + 1 : kMarker; }},
  };
  for (const Case& k : cases) {
    auto b = Surface(7, 4);
    TPaint p;
    p.Style = iebsChessboard;
    p.Area = Rect(0, 0, 5, 3);
    p.Wallpaper = &wallpaper;
    p.WallpaperStyle = k.style;
    p.On(b.get());
    ExpectPixels(b.get(), [&](int32_t x, int32_t y) {
      const TColor e = k.expected(x, y);
      if (e != kMarker) return e;
      return x < 5 && y < 3 ? Chess(x, y, 0, 0, 8, clWhite, kFace) : kMarker;
    });
  }
  // A 0 x 0 wallpaper draws nothing.
  TPicture blank;
  blank.Bitmap();
  auto b = Surface(4, 4);
  TPaint p;
  p.Area = Rect(0, 0, 4, 4);
  p.Wallpaper = &blank;
  p.WallpaperStyle = iewoTile;
  p.On(b.get());
  ExpectPixels(b.get(), [](int32_t, int32_t) { return kFace; });
}

TEST(Background, WallpaperCoversEveryStyle) {
  TPicture wallpaper;
  TBitmap* g = wallpaper.Bitmap();
  g->SetPixelFormat(pf24bit);
  g->SetSize(1, 1);
  g->Canvas()->SetPixels(0, 0, 0x00010203);
  TIEBitmap source(4, 4, ie24RGB, 0.0);
  TIELiveBackground live;
  live.Update(&source, 12, 10, clWhite);
  for (int s = iebsSolid; s <= iebsMetal; ++s) {
    auto b = Surface(12, 10);
    TPaint p;
    p.Style = static_cast<TIEBackgroundStyle>(s);
    p.Area = Rect(0, 0, 12, 10);
    p.Image = Rect(3, 3, 9, 7);
    p.Wallpaper = &wallpaper;
    p.WallpaperStyle = iewoTile;
    p.Live = live.Bitmap();
    p.On(b.get());
    ExpectPixels(b.get(), [](int32_t, int32_t) { return 0x00010203; });
  }
}

TEST(Background, DrawBackgroundToCanvasPaintsWithoutABitmap) {
  auto paper = Surface(2, 4);
  IEDrawBackgroundToCanvas(paper->Canvas(), 2, 3, iebsPaper, clBtnFace, clNone, 8, bsSolid,
                           clBtnShadow, gpgVertical, nullptr, iewoNormal, nullptr, nullptr, false);
  const int rows[] = {240, 251, 255};
  ExpectPixels(paper.get(),
               [&](int32_t, int32_t y) { return y < 3 ? rows[y] * 0x010101 : kMarker; });
  auto chess = Surface(10, 10);
  IEDrawBackgroundToCanvas(chess->Canvas(), 9, 9, iebsChessboard, clBtnFace, clNone, 4, bsSolid,
                           clBtnShadow, gpgVertical, nullptr, iewoNormal, nullptr, nullptr, false);
  ExpectPixels(chess.get(), [](int32_t x, int32_t y) {
    return x < 9 && y < 9 ? Chess(x, y, 0, 0, 4, clWhite, kFace) : kMarker;
  });
  IEDrawBackgroundToCanvas(chess->Canvas(), 0, 9, iebsSolid, clBlack, clNone, 4, bsSolid,
                           clBtnShadow, gpgVertical, nullptr, iewoNormal, nullptr, nullptr, false);
  EXPECT_EQ(At(chess.get(), 0, 0), clWhite);
}

TEST(Background, DesignTimeFillsTheShadowAndCropStylesWithColor1) {
  for (TIEBackgroundStyle s : {iebsCropped, iebsCropShadow, iebsSoftShadow}) {
    auto b = Surface(12, 10);
    IEPaintBackground(b->Canvas(), nullptr, s, 0x000000FF, clNone, 0, 0, 12, 10, 3, 3, 9, 7, 8,
                      bsSolid, clBtnShadow, gpgVertical, nullptr, iewoNormal, nullptr, nullptr,
                      true);
    ExpectPixels(b.get(), [](int32_t, int32_t) { return 0x000000FF; });
  }
}

TEST(Background, BadGeometryWritesNothingOutsideTheCanvas) {
  // A canvas over the middle of a bitmap: every style, with areas and image rectangles at the
  // extremes of the coordinates, leaves the pixels around that part alone.
  const TRect part = Rect(4, 4, 12, 12);
  const TRect rects[] = {Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), Rect(-20, -20, 2, 2),
                         Rect(100, 100, 200, 200), Rect(5, 5, 5, 5), Rect(7, 7, 3, 3)};
  TPicture wallpaper;
  wallpaper.Bitmap()->SetPixelFormat(pf24bit);
  wallpaper.Bitmap()->SetSize(3, 3);
  for (int s = iebsSolid; s <= iebsMetal; ++s)
    for (const TRect& area : rects)
      for (const TRect& image : rects)
        for (TIEWallpaperStyle ws : {iewoNormal, iewoStretch, iewoTile}) {
          auto b = Surface(16, 16);
          TCanvas window(b.get(), part);
          TPaint p;
          p.Style = static_cast<TIEBackgroundStyle>(s);
          p.Area = area;
          p.Image = image;
          p.UseBitmap = false;
          p.Wallpaper = &wallpaper;
          p.WallpaperStyle = ws;
          p.ChessSize = s % 2 ? INT32_MAX : 3;
          IEPaintBackground(&window, nullptr, p.Style, p.Color1, p.Color2, area.Left, area.Top,
                            area.Right, area.Bottom, image.Left, image.Top, image.Right,
                            image.Bottom, p.ChessSize, p.ChessBrush, p.GradientEnd,
                            static_cast<TIEGDIPlusGradient>(s), p.Wallpaper, ws, nullptr, nullptr,
                            false);
          for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x)
              if (x < part.Left || x >= part.Right || y < part.Top || y >= part.Bottom) {
                ASSERT_EQ(At(b.get(), x, y), kMarker) << s << " at " << x << "," << y;
              }
        }
}

}  // namespace
}  // namespace vellum
