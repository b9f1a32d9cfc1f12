// The background painter. Each family of styles reaches the pixels by one route:
// - fills and outlines (solid, hatches, chessboard, cropped, photo-like, vertical gradient, the
//   blurred image, the wallpaper): the canvas, through its brush (solid, hatched or a pattern),
//   pen, edges, gradient and block copies, so its origin and clip hold for all of them;
// - anti-aliased drawing (diagonals, the other gradient directions): TIEVectorCanvas over that
//   canvas;
// - shadows (crop shadow, soft shadow), which darken what is already there: TShade, in the
//   bitmap's rows when the canvas draws on that bitmap, else pixel by pixel through the canvas;
// - textures (paper, metal), which cover the whole bitmap: the bitmap's rows, within the clip.
#include "imaging/view/iebackground.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/ieresample.h"
#include "imaging/settings/iesettings.h"
#include "imaging/view/ievectorcanvas.h"
#include "platform/drawing/styleservices.h"
#include "platform/drawing/tbitmap.h"
#include "platform/os/random.h"

namespace vellum {

namespace {

// Squares up to this size are painted through a pattern brush of 2 x 2 squares; larger ones are
// few enough to fill one by one.
constexpr int32_t kPatternSquareLimit = 64;

TRect AreaRect(int64_t X, int64_t Y, int64_t Width, int64_t Height) {
  return TRect::Saturated(X, Y, X + Width, Y + Height);
}

void FillSolid(TCanvas* C, const TRect& R, TColor Color) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
  C->FillRect(R);
}

// A one-pixel outline in Color through the rectangle's corners, nothing inside.
void Outline(TCanvas* C, const TRect& R, TColor Color) {
  TPen* pen = C->Pen();
  pen->SetColor(Color);
  pen->SetWidth(1);
  pen->SetStyle(psSolid);
  pen->SetMode(pmCopy);
  C->Brush()->SetStyle(bsClear);
  C->Rectangle(R);
}

// The squares of a chessboard over Area, the top-left one in Second, each clipped to the area.
void PaintChessboard(TCanvas* C, const TRect& Area, int32_t Size, TBrushStyle Brush, TColor Color1,
                     TColor Second) {
  C->Brush()->SetStyle(Brush);
  if (Area.IsEmpty()) return;
  if (Size < 1) {
    // No square size: the whole area is one square.
    C->Brush()->SetColor(Second);
    C->FillRect(Area);
    return;
  }
  if (Brush == bsSolid && Size <= kPatternSquareLimit) {
    // One fill with a pattern brush of two squares each way anchored at the area's corner: the
    // canvas encodes each pattern row once and copies it along the rows, close to memset's speed.
    TBitmap pattern;
    pattern.SetPixelFormat(pf24bit);
    pattern.SetSize(2 * Size, 2 * Size);
    TCanvas* p = pattern.Canvas();
    FillSolid(p, TRect{0, 0, 2 * Size, 2 * Size}, Color1);
    FillSolid(p, TRect{0, 0, Size, Size}, Second);
    FillSolid(p, TRect{Size, Size, 2 * Size, 2 * Size}, Second);
    const TPoint origin = C->SetBrushOrigin(TPoint{Area.Left, Area.Top});
    C->Brush()->SetBitmap(&pattern);
    C->FillRect(Area);
    C->Brush()->SetBitmap(nullptr);
    C->SetBrushOrigin(origin);
    return;
  }
  // Hatched squares, or squares so large that there are few: one fill each, only those that
  // meet the clip.
  const TRect vis = Area.Intersect(C->ClipRect());
  if (vis.IsEmpty()) return;
  const int64_t firstCol = (int64_t{vis.Left} - Area.Left) / Size,
                lastCol = (int64_t{vis.Right} - 1 - Area.Left) / Size;
  const int64_t firstRow = (int64_t{vis.Top} - Area.Top) / Size,
                lastRow = (int64_t{vis.Bottom} - 1 - Area.Top) / Size;
  auto span = [&](int64_t i, int32_t lo, int32_t hi, int32_t origin) {
    return std::pair{SaturateInt32(std::max<int64_t>(lo, origin + i * Size)),
                     SaturateInt32(std::min<int64_t>(hi, origin + (i + 1) * Size))};
  };
  for (int64_t row = firstRow; row <= lastRow; ++row) {
    const auto [y0, y1] = span(row, vis.Top, vis.Bottom, Area.Top);
    for (int64_t col = firstCol; col <= lastCol; ++col) {
      const auto [x0, x1] = span(col, vis.Left, vis.Right, Area.Left);
      C->Brush()->SetColor((col + row) % 2 == 0 ? Second : Color1);
      C->FillRect(TRect{x0, y0, x1, y1});
    }
  }
}

// Read-modify-write of single pixels for the shadows: in the bitmap's rows when the canvas is the
// bitmap's own and holds 24 or 32 bits, else through the canvas. Only pixels inside the canvas's
// clip are touched.
class TShade {
 public:
  TShade(TCanvas* C, TBitmap* Bitmap) : fC(C), fClip(C->ClipRect()) {
    if (Bitmap && Bitmap == C->Bitmap() && C->Origin() == TPoint{} && Bitmap->BitsPerPixel() >= 24)
      fBitmap = Bitmap;
  }
  const TRect& Clip() const { return fClip; }
  template <class F>
  void Apply(int64_t x, int64_t y, F Channel) {
    if (x < fClip.Left || x >= fClip.Right || y < fClip.Top || y >= fClip.Bottom) return;
    const auto xi = static_cast<int32_t>(x), yi = static_cast<int32_t>(y);
    if (fBitmap) {
      uint8_t* p = fBitmap->ScanLine(yi) + int64_t{xi} * (fBitmap->BitsPerPixel() / 8);
      for (int i = 0; i < 3; ++i) p[i] = Channel(p[i]);
      return;
    }
    const TColor c = fC->GetPixels(xi, yi);
    if (c == CLR_INVALID) return;
    fC->SetPixels(
        xi, yi,
        Channel(c & 255) | (Channel((c >> 8) & 255) << 8) | (Channel((c >> 16) & 255) << 16));
  }

 private:
  TCanvas* fC;
  TRect fClip;
  TBitmap* fBitmap = nullptr;
};

// Six lines along the right and bottom sides, darkest next to the image.
void PaintCropShadow(TCanvas* C, TBitmap* Bitmap, int64_t L, int64_t T, int64_t R, int64_t B) {
  TShade shade(C, Bitmap);
  const TRect& clip = shade.Clip();
  constexpr int n = 6;
  for (int k = 0; k < n; ++k) {
    const double h = (n - k) / (n / 3.0);
    const double f = std::exp(-0.1 - h * h / 6);
    auto darken = [f](int v) { return static_cast<int>(v * f); };
    const int64_t x = R + k;
    for (int64_t y = std::max<int64_t>(T + 6, clip.Top);
         y <= std::min<int64_t>(B + k, clip.Bottom - 1); ++y)
      shade.Apply(x, y, darken);
    const int64_t y = B + k;
    for (int64_t xx = std::max<int64_t>(L + 6, clip.Left);
         xx <= std::min<int64_t>(R + k - 1, clip.Right - 1); ++xx)
      shade.Apply(xx, y, darken);
  }
}

// The blurred rectangle under the image, offset to the right and down, darkening what is around
// the image. Only the window of the mask that the visible pixels need is built, with enough
// margin that the blur gives the same values there as over the whole mask.
void PaintSoftShadow(TCanvas* C, TBitmap* Bitmap, int64_t L, int64_t T, int64_t R, int64_t B) {
  TShade shade(C, Bitmap);
  const TRect& clip = shade.Clip();
  const int64_t w = R - L + 1, h = B - T + 1;
  const int64_t mx = L - 5, my = T - 5;  // the mask's (0, 0) on the canvas
  const int64_t nx0 = std::max<int64_t>(L - 5, clip.Left),
                nx1 = std::min<int64_t>(R + 6, clip.Right);
  const int64_t ny0 = std::max<int64_t>(T - 5, clip.Top),
                ny1 = std::min<int64_t>(B + 6, clip.Bottom);
  if (nx0 >= nx1 || ny0 >= ny1) return;
  constexpr int64_t kMargin = 12;  // beyond the blur's reach (3 x 2.5, rounded up)
  const int64_t wx0 = std::max<int64_t>(0, nx0 - mx - kMargin),
                wx1 = std::min<int64_t>(w + 10, nx1 - mx + kMargin);
  const int64_t wy0 = std::max<int64_t>(0, ny0 - my - kMargin),
                wy1 = std::min<int64_t>(h + 10, ny1 - my + kMargin);
  TIEBitmap mask(SaturateInt32(wx1 - wx0), SaturateInt32(wy1 - wy0), ie8g, 0.0);
  if (mask.IsEmpty()) return;
  auto local = [](int64_t v, int64_t lo, int64_t size) {
    return SaturateInt32(std::clamp<int64_t>(v - lo, -1, size));
  };
  mask.FillRect(local(5, wx0, mask.Width()), local(5, wy0, mask.Height()),
                local(w + 6, wx0, mask.Width()), local(h + 6, wy0, mask.Height()), 255);
  IEGaussianBlur(&mask, 5 / 2.0);
  for (int64_t y = ny0; y < ny1; ++y) {
    const uint8_t* m = mask.GetScanline(static_cast<int32_t>(y - my - wy0));
    if (!m) return;  // the blur found no memory: no shadow rather than a broken one
    for (int64_t x = nx0; x < nx1; ++x) {
      if (x >= L && x < R && y >= T && y < B) continue;
      const int keep = 255 - m[x - mx - wx0];
      shade.Apply(x, y, [keep](int v) { return v * keep / 255; });
    }
  }
}

// Sample k of n of the bell profile between Lo and Hi.
std::vector<double> BellProfile(int32_t n, double s, double Lo, double Hi) {
  std::vector<double> g(static_cast<size_t>(std::max(n, 0)));
  double top = 0;
  for (int32_t k = 0; k < n; ++k) {
    const double t = 2.0 * k / n - 1;
    g[k] = std::exp(-0.5 * s * s * t * t) / (s * std::sqrt(2 * std::numbers::pi));
    top = std::max(top, g[k]);
  }
  for (double& v : g) v = v / top * (Hi - Lo) + Lo;
  return g;
}

// Paper and metal: every pixel of the bitmap, as 24 bits, written inside the canvas's clip.
void PaintTexture(TCanvas* C, TBitmap* Bitmap, bool Metal) {
  Bitmap->SetPixelFormat(pf24bit);
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (W == 0 || H == 0) return;
  TRect clip{0, 0, W, H};
  if (Bitmap == C->Bitmap() && C->Origin() == TPoint{}) clip = C->ClipRect();
  auto put = [&](int32_t x, int32_t y, int gray) {
    if (x < clip.Left || x >= clip.Right || y < clip.Top || y >= clip.Bottom) return;
    uint8_t* p = Bitmap->ScanLine(y) + int64_t{x} * 3;
    p[0] = p[1] = p[2] = static_cast<uint8_t>(gray);
  };
  if (!Metal) {
    const std::vector<double> profile = BellProfile(4, 0.5, 130, 255);
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) put(x, y, static_cast<int>(profile[y % 4]));
    return;
  }
  const std::vector<double> profile = BellProfile(W, 3, 160, 208);
  TLinearCongruential random(123);
  int a = 0;
  for (int32_t y = 0; y < H; ++y) {
    int64_t i = 0;
    for (int32_t x = 0; x < W; ++x) {
      put(x, y, a + static_cast<int>(profile[x]));
      const uint32_t r = random.Next(static_cast<uint32_t>(W));
      if (int64_t{r} + 100 < ++i) {
        i = 0;
        a = static_cast<int>(random.Next(11));
      }
    }
  }
}

void PaintWallpaper(TCanvas* C, const TPicture* Wallpaper, TIEWallpaperStyle Style, int32_t Width,
                    int32_t Height) {
  const TBitmap* g = Wallpaper ? Wallpaper->Graphic() : nullptr;
  if (!g || g->Empty()) return;
  switch (Style) {
    case iewoNormal:
      C->Draw(0, 0, Wallpaper);
      break;
    case iewoStretch:
      C->StretchDraw(TRect{0, 0, Width, Height}, Wallpaper);
      break;
    case iewoTile: {
      // Only the copies that meet the clip rectangle are drawn.
      const TRect clip = C->ClipRect();
      const int64_t gw = g->Width(), gh = g->Height();
      const int64_t right = std::min<int64_t>(Width, clip.Right),
                    bottom = std::min<int64_t>(Height, clip.Bottom);
      for (int64_t y = std::max<int64_t>(0, clip.Top) / gh * gh; y < bottom; y += gh)
        for (int64_t x = std::max<int64_t>(0, clip.Left) / gw * gw; x < right; x += gw)
          C->Draw(static_cast<int32_t>(x), static_cast<int32_t>(y), Wallpaper);
      break;
    }
  }
}

constexpr TBrushStyle kHatchBrush[] = {bsSolid,     bsHorizontal, bsVertical, bsFDiagonal,
                                       bsBDiagonal, bsCross,      bsDiagCross};

TTriVertex Vertex(int32_t x, int32_t y, TColor Color) {
  const TRGB c(Color);
  return TTriVertex{x,
                    y,
                    static_cast<uint16_t>(c.r << 8),
                    static_cast<uint16_t>(c.g << 8),
                    static_cast<uint16_t>(c.b << 8),
                    0};
}

}  // namespace

TColor IEThemedColor(const TObject* Control, TIEThemedColorRole Role, TColor Color) {
  if (!StyleServicesEnabled(Control) || !GetGlobalSettings()->EnableTheming()) return Color;
  static constexpr TColor kThemed[] = {clNone,      clWindow,        clWindowFrame, clWindowText,
                                       clHighlight, clHighlightText, clBtnFace,     clBtnShadow,
                                       clGrayText,  cl3DDkShadow,    cl3DLight,     0x00CEA27D,
                                       0x00FCEADA,  0x00FFF3E5};
  if (std::find(std::begin(kThemed), std::end(kThemed), Color) == std::end(kThemed)) return Color;
  const TColor styled = StyleServicesColor(Role == ietcPanel  ? scPanel
                                           : Role == ietcEdit ? scEdit
                                                              : scGenericGradientBase);
  return styled == clNone ? Color : styled;
}

TColor IEBackgroundSecondColor(TColor Color1, TColor Color2) {
  if (Color2 != clNone) return Color2;
  if (Color1 == clBtnFace) return clWhite;
  if (Color1 < 0) return 0x00EEEEEE;
  return ~Color1 & 0x00FFFFFF;
}

void IEPaintBackground(TCanvas* Canvas, TBitmap* Bitmap, TIEBackgroundStyle Style, TColor Color1,
                       TColor Color2, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                       int32_t ImageLeft, int32_t ImageTop, int32_t ImageRight, int32_t ImageBottom,
                       int32_t ChessSize, TBrushStyle ChessBrushStyle, TColor GradientEnd,
                       TIEGDIPlusGradient GradientDir, const TPicture* Wallpaper,
                       TIEWallpaperStyle WallpaperStyle, TIEBitmap* LiveBackground,
                       const TObject* Control, bool DesignTime) {
  if (!Canvas) return;
  const TColor second = IEBackgroundSecondColor(Color1, Color2);
  const TRect area = AreaRect(X, Y, Width, Height);
  const int64_t L = ImageLeft, T = ImageTop, R = ImageRight, B = ImageBottom;
  const bool imageAtLeast2x2 = R - L >= 2 && B - T >= 2;
  if (DesignTime && (Style == iebsCropped || Style == iebsCropShadow || Style == iebsSoftShadow)) {
    FillSolid(Canvas, area, Color1);
  } else {
    switch (Style) {
      case iebsSolid:
      case iebsHorizontal:
      case iebsVertical:
      case iebsFDiagonal:
      case iebsBDiagonal:
      case iebsCross:
      case iebsDiagCross: {
        const TBrushStyle brush = kHatchBrush[Style];
        Canvas->Brush()->SetStyle(brush);
        if (brush != bsSolid && Color2 != clNone) {
          // Lines in Color2 over gaps in Color1; the canvas's own background is put back after.
          Canvas->Brush()->SetColor(Color2);
          const TColor bk = Canvas->SetBkColor(Color1);
          const int32_t mode = Canvas->SetBkMode(OPAQUE);
          Canvas->FillRect(area);
          Canvas->SetBkColor(bk);
          Canvas->SetBkMode(mode);
        } else {
          Canvas->Brush()->SetColor(Color1);
          Canvas->FillRect(area);
        }
        break;
      }
      case iebsChessboard:
        PaintChessboard(Canvas, area, ChessSize, ChessBrushStyle, Color1, second);
        break;
      case iebsDiagonals: {
        FillSolid(Canvas, area, Color1);
        TIEVectorCanvas vc(Canvas, area);
        vc.Line(area.Left, area.Top, area.Right, area.Bottom, second);
        vc.Line(area.Right, area.Top, area.Left, area.Bottom, second);
        break;
      }
      case iebsCropped:
        FillSolid(Canvas, area, clBtnFace);
        if (imageAtLeast2x2) {
          if (StyleServicesEnabled(Control)) {
            Outline(Canvas, TRect::Saturated(L - 1, T - 1, R + 1, B + 1), 0x00808080);
          } else {
            const int64_t ex = GetGlobalSettings()->EdgeX(), ey = GetGlobalSettings()->EdgeY();
            Canvas->DrawEdge(TRect::Saturated(L - ex, T - ey, R + ex, B + ey), EDGE_SUNKEN,
                             BF_RECT);
          }
        }
        break;
      case iebsCropShadow:
        FillSolid(Canvas, area, Color1);
        if (imageAtLeast2x2) PaintCropShadow(Canvas, Bitmap, L, T, R, B);
        break;
      case iebsGradient:
        if (GradientDir == gpgVertical) {
          Canvas->GradientFill(Vertex(area.Left, area.Top, Color1),
                               Vertex(area.Right, area.Bottom, GradientEnd), GRADIENT_FILL_RECT_V);
        } else if (GradientDir == gpgNone) {
          FillSolid(Canvas, area, Color1);
        } else {
          TIEVectorCanvas(Canvas, area).FillGradient(area, Color1, GradientEnd, GradientDir);
        }
        break;
      case iebsSoftShadow:
        if (Bitmap) {
          FillSolid(Canvas, area, Color1);
          if (imageAtLeast2x2) PaintSoftShadow(Canvas, Bitmap, L, T, R, B);
        }
        break;
      case iebsPhotoLike: {
        const TColor backdrop =
            Color1 == clBtnFace || Color1 == clBlack || Color1 == clNone ? 0x00B0B0B0 : Color1;
        FillSolid(Canvas, area, backdrop);
        if (R - L > 1 || B - T > 1)
          Outline(Canvas, TRect::Saturated(L - 1, T - 1, R + 1, B + 1), clBlack);
        PaintChessboard(Canvas, AreaRect(L, T, R - L, B - T), ChessSize, ChessBrushStyle, Color1,
                        second);
        break;
      }
      case iebsBlurredImage: {
        TBitmap* live =
            LiveBackground && !LiveBackground->IsEmpty() ? LiveBackground->VclBitmap() : nullptr;
        if (live)
          Canvas->BitBlt(0, 0, live->Width(), live->Height(), live->Canvas(), 0, 0, SRCCOPY);
        else
          FillSolid(Canvas, area, Color1);
        break;
      }
      case iebsPaper:
      case iebsMetal:
        if (Bitmap) PaintTexture(Canvas, Bitmap, Style == iebsMetal);
        break;
    }
  }
  PaintWallpaper(Canvas, Wallpaper, WallpaperStyle, Width, Height);
}

void IEDrawBackgroundToCanvas(TCanvas* ACanvas, int32_t Width, int32_t Height,
                              TIEBackgroundStyle Style, TColor Color1, TColor Color2,
                              int32_t ChessSize, TBrushStyle ChessBrushStyle, TColor GradientEnd,
                              TIEGDIPlusGradient GradientDir, const TPicture* Wallpaper,
                              TIEWallpaperStyle WallpaperStyle, TIEBitmap* LiveBackground,
                              const TObject* Control, bool DesignTime) {
  if (!ACanvas || Width < 1 || Height < 1) return;
  if (Style == iebsPaper || Style == iebsMetal) {
    // The textures write a bitmap: one of the canvas's size, copied over at (0, 0).
    TBitmap texture;
    texture.SetPixelFormat(pf24bit);
    texture.SetSize(Width, Height);
    IEPaintBackground(texture.Canvas(), &texture, Style, Color1, Color2, 0, 0, Width, Height, 0, 0,
                      0, 0, ChessSize, ChessBrushStyle, GradientEnd, GradientDir, Wallpaper,
                      WallpaperStyle, LiveBackground, Control, DesignTime);
    ACanvas->BitBlt(0, 0, Width, Height, texture.Canvas(), 0, 0, SRCCOPY);
    return;
  }
  IEPaintBackground(ACanvas, nullptr, Style, Color1, Color2, 0, 0, Width, Height, 0, 0, 0, 0,
                    ChessSize, ChessBrushStyle, GradientEnd, GradientDir, Wallpaper, WallpaperStyle,
                    LiveBackground, Control, DesignTime);
}

TIELiveBackground::TIELiveBackground() : fBitmap(std::make_unique<TIEBitmap>()) {}
TIELiveBackground::~TIELiveBackground() = default;

void IEBuildLiveBackground(TIEBitmap* LiveBackground, TIEBitmap* Source, int32_t Width,
                           int32_t Height, TColor Background) {
  if (!LiveBackground) return;
  LiveBackground->Clear();
  if (!Source || Source->IsEmpty()) return;
  try {
    if (!LiveBackground->Allocate(Width, Height, Background)) throw std::bad_alloc();
    const int32_t sw = Source->Width(), sh = Source->Height();
    const double kx = static_cast<double>(Width) / sw, ky = static_cast<double>(Height) / sh;
    // Scaled by the axis that leaves no gap; the other one overflows, centred.
    const int32_t dw = kx >= ky ? Width : IERound(sw * ky);
    const int32_t dh = kx >= ky ? IERound(sh * kx) : Height;
    Source->RenderToTIEBitmapEx(LiveBackground, IETrunc((Width - dw) / 2.0),
                                IETrunc((Height - dh) / 2.0), dw, dh, 0, 0, sw, sh, true, 255,
                                rfNone, ielNormal, 0.75);
    IEGaussianBlur(LiveBackground, 8);
    // Kept as a platform bitmap, which the painter copies through a canvas.
    if (!LiveBackground->VclBitmap()) throw std::bad_alloc();
  } catch (...) {
    LiveBackground->Clear();
  }
}

TIEBitmap* TIELiveBackground::Update(TIEBitmap* Source, int32_t Width, int32_t Height,
                                     TColor Background) {
  if (!fStale) return fBitmap.get();
  fStale = false;
  if (Source && !Source->IsEmpty()) ++fBuildCount;
  IEBuildLiveBackground(fBitmap.get(), Source, Width, Height, Background);
  return fBitmap.get();
}

}  // namespace vellum
