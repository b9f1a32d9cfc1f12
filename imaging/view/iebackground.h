// The background painter: every TIEBackgroundStyle painted into a rectangle of a platform canvas,
// the wallpaper over it, the colour lookup that turns the view's stored colours into painted ones
// (visual-style theming and the second colour's default), and the blurred copy of the image that
// the iebsBlurredImage style shows. The painter keeps no state; the view passes its settings in.
//
// Rectangles: the area (X, Y, Width, Height) and the image rectangle (ImageLeft, ImageTop,
// ImageRight, ImageBottom; right and bottom exclusive) are in canvas pixels. Painting goes
// through the canvas and its clip rectangle; styles that change the Bitmap behind the canvas
// directly (crop shadow, soft shadow, paper, metal) assume the canvas is that bitmap's own
// (Bitmap->Canvas()) and keep to the canvas's clip as well. Any rectangle may lie partly or
// wholly outside the bitmap: nothing outside it is written.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/bitmap/color/iecolors.h"
#include "imaging/view/ieviewtypes.h"
#include "platform/drawing/tcanvas.h"

namespace vellum {

class TBitmap;
class TIEBitmap;
class TObject;
class TPicture;

// Color passed through the active visual style's colour for Role. Without visual styles (this
// platform) every colour passes unchanged.
TColor IEThemedColor(const TObject* Control, TIEThemedColorRole Role, TColor Color);

// The second colour of the two-colour styles: Color2 unless it is clNone; else white for
// clBtnFace, 0x00EEEEEE for any other system colour, the RGB complement of Color1 otherwise.
TColor IEBackgroundSecondColor(TColor Color1, TColor Color2);

// Paints Style into the area (X, Y, Width, Height) of Canvas, then the wallpaper over it.
//   Bitmap         the 24-bit bitmap behind Canvas, or nullptr (iebsSoftShadow, iebsPaper and
//                  iebsMetal then paint nothing; iebsCropShadow goes through the canvas)
//   Color1         the first colour (the view's themed Background, or a solid override)
//   Color2         the view's BackgroundColor2 as stored (clNone: IEBackgroundSecondColor decides)
//   Image*         the image's rectangle, for the styles that frame or shade it
//   ChessSize      edge of a chessboard square; below 1 the whole area is one square of the
//                  second colour
//   ChessBrushStyle  brush of every square (a hatch draws in the square's colour)
//   GradientEnd, GradientDir   the iebsGradient colours' second one and its direction
//   Wallpaper      drawn over every style when it holds a graphic: at (0, 0) (iewoNormal),
//                  stretched into (0, 0, Width, Height) (iewoStretch) or tiled from (0, 0) over
//                  that rectangle (iewoTile); a 0 x 0 graphic draws nothing
//   LiveBackground the view's blurred image for iebsBlurredImage (TIELiveBackground::Bitmap()),
//                  drawn unscaled at (0, 0); nullptr or empty fills the area with Color1
//   Control        the view, for the visual-style queries
//   DesignTime     the form designer's blank preview: the shadow and crop styles fill with Color1
void IEPaintBackground(TCanvas* Canvas, TBitmap* Bitmap, TIEBackgroundStyle Style, TColor Color1,
                       TColor Color2, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                       int32_t ImageLeft, int32_t ImageTop, int32_t ImageRight, int32_t ImageBottom,
                       int32_t ChessSize, TBrushStyle ChessBrushStyle, TColor GradientEnd,
                       TIEGDIPlusGradient GradientDir, const TPicture* Wallpaper,
                       TIEWallpaperStyle WallpaperStyle, TIEBitmap* LiveBackground,
                       const TObject* Control, bool DesignTime);

// The body of the view's DrawBackgroundToCanvas: the background into (0, 0, Width, Height) of
// ACanvas, with no image rectangle. iebsPaper and iebsMetal, which need a bitmap, are painted
// into a bitmap of that size and copied. Width or Height below 1 paints nothing (the view
// replaces -1, -1 by its own size before calling).
void IEDrawBackgroundToCanvas(TCanvas* ACanvas, int32_t Width, int32_t Height,
                              TIEBackgroundStyle Style, TColor Color1, TColor Color2,
                              int32_t ChessSize, TBrushStyle ChessBrushStyle, TColor GradientEnd,
                              TIEGDIPlusGradient GradientDir, const TPicture* Wallpaper,
                              TIEWallpaperStyle WallpaperStyle, TIEBitmap* LiveBackground,
                              const TObject* Control, bool DesignTime);

// Rebuilds LiveBackground, the blurred copy of the view's image behind iebsBlurredImage: it is
// cleared, and unless Source is missing or empty becomes Width x Height, 24-bit, filled with
// Background, with Source scaled to cover it (aspect kept, centred) and rendered at opacity 0.75
// through its alpha, then blurred with a Gaussian of radius 8, kept in platform-bitmap storage.
// Any failure leaves it empty. For a view that keeps its own stale mark and bitmap.
void IEBuildLiveBackground(TIEBitmap* LiveBackground, TIEBitmap* Source, int32_t Width,
                           int32_t Height, TColor Background);

// The same copy with its stale mark, rebuilt only when marked stale.
class TIELiveBackground {
 public:
  TIELiveBackground();
  ~TIELiveBackground();

  bool Stale() const { return fStale; }
  // Marks the copy for rebuilding (the view's update, a change of Background).
  void Invalidate() { fStale = true; }
  // Rebuilds when stale (IEBuildLiveBackground), then returns Bitmap().
  TIEBitmap* Update(TIEBitmap* Source, int32_t Width, int32_t Height, TColor Background);
  // The copy; empty (never nullptr) until built.
  TIEBitmap* Bitmap() const { return fBitmap.get(); }
  // How many times the copy was built, for the view's tests of the stale rule.
  int32_t BuildCount() const { return fBuildCount; }

 private:
  std::unique_ptr<TIEBitmap> fBitmap;
  bool fStale = true;
  int32_t fBuildCount = 0;
};

}  // namespace vellum
