// TCanvas: the platform's drawing surface over a device-independent bitmap (TBitmap), with its
// brush, pen, background colour and mode, clip rectangle and the raster operations the library
// paints with: rectangle fills in solid, hatched and pattern brushes, outlines, 3-D edges, pixels,
// the two-vertex gradient, bitmap copies and stretches, pictures. A window's surface is a canvas
// over the bitmap that holds the window's pixels, optionally limited to a part of it (Bounds), with
// the canvas's point (0, 0) at that part's top-left corner.
//
// Coordinates are the canvas's own (logical) pixels; rectangles exclude their right and bottom
// edges. Nothing is ever written outside the bitmap, the bounds or the clip rectangle, whatever
// the coordinates. Colours are TColor values (0x00BBGGRR, negative for a system colour); the
// canvas draws on 24- and 32-bit bitmaps directly and on 1- and 8-bit ones through the nearest
// entry of their colour table.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/tobject.h"
#include "platform/types.h"

namespace vellum {

class TBitmap;

enum TBrushStyle : uint8_t {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};

enum TPenStyle : uint8_t {
  psSolid,
  psDash,
  psDot,
  psDashDot,
  psDashDotDot,
  psClear,
  psInsideFrame
};

// The sixteen binary raster operations of a pen, combining the pen's colour P with the screen S.
enum TPenMode : uint8_t {
  pmBlack,        // 0
  pmWhite,        // 1
  pmNop,          // S
  pmNot,          // ~S
  pmCopy,         // P
  pmNotCopy,      // ~P
  pmMergePenNot,  // P | ~S
  pmMaskPenNot,   // P & ~S
  pmMergeNotPen,  // ~P | S
  pmMaskNotPen,   // ~P & S
  pmMerge,        // P | S
  pmNotMerge,     // ~(P | S)
  pmMask,         // P & S
  pmNotMask,      // ~(P & S)
  pmXor,          // P ^ S
  pmNotXor        // ~(P ^ S)
};

// Background modes: how the gaps between the lines of a hatched brush are drawn.
inline constexpr int32_t TRANSPARENT = 1;  // left as they were
inline constexpr int32_t OPAQUE = 2;       // in the background colour

// Stretch modes. HALFTONE averages the source pixels that fall on each destination pixel; the
// others take the source pixel under the destination pixel's centre.
inline constexpr int32_t BLACKONWHITE = 1;
inline constexpr int32_t WHITEONBLACK = 2;
inline constexpr int32_t COLORONCOLOR = 3;
inline constexpr int32_t HALFTONE = 4;

// The raster operation of BitBlt and StretchBlt: only the plain copy is supported.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;

// DrawEdge: the two borders of an edge and the sides to draw.
inline constexpr uint32_t BDR_RAISEDOUTER = 0x0001;
inline constexpr uint32_t BDR_SUNKENOUTER = 0x0002;
inline constexpr uint32_t BDR_RAISEDINNER = 0x0004;
inline constexpr uint32_t BDR_SUNKENINNER = 0x0008;
inline constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER;
inline constexpr uint32_t EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER;
inline constexpr uint32_t BF_LEFT = 0x0001;
inline constexpr uint32_t BF_TOP = 0x0002;
inline constexpr uint32_t BF_RIGHT = 0x0004;
inline constexpr uint32_t BF_BOTTOM = 0x0008;
inline constexpr uint32_t BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
inline constexpr uint32_t BF_MIDDLE = 0x0800;  // also fill the inside with the button face

// GetPixels outside the surface or the clip rectangle.
inline constexpr TColor CLR_INVALID = static_cast<TColor>(0xFFFFFFFF);

// A vertex of GradientFill: a point and a colour of 16 bits per channel (the high byte counts).
struct TTriVertex {
  int32_t x = 0, y = 0;
  uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
};
inline constexpr uint32_t GRADIENT_FILL_RECT_H = 0;
inline constexpr uint32_t GRADIENT_FILL_RECT_V = 1;

class TBrush : public TObject {
 public:
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  TBrushStyle Style() const { return fStyle; }
  void SetStyle(TBrushStyle Value) { fStyle = Value; }
  // A pattern brush: a non-empty bitmap is tiled over what the brush fills, in place of its colour
  // and hatch (bsClear still fills nothing). The brush does not own it: set nullptr again before
  // the bitmap goes.
  TBitmap* Bitmap() const { return fBitmap; }
  void SetBitmap(TBitmap* Value) { fBitmap = Value; }

 private:
  TColor fColor = 0x00FFFFFF;
  TBrushStyle fStyle = bsSolid;
  TBitmap* fBitmap = nullptr;
};

class TPen : public TObject {
 public:
  TColor Color() const { return fColor; }
  void SetColor(TColor Value) { fColor = Value; }
  // Width in pixels; values below 1 count as 1.
  int32_t Width() const { return fWidth; }
  void SetWidth(int32_t Value) { fWidth = Value < 1 ? 1 : Value; }
  TPenStyle Style() const { return fStyle; }
  void SetStyle(TPenStyle Value) { fStyle = Value; }
  TPenMode Mode() const { return fMode; }
  void SetMode(TPenMode Value) { fMode = Value; }

 private:
  TColor fColor = 0x00000000;
  int32_t fWidth = 1;
  TPenStyle fStyle = psSolid;
  TPenMode fMode = pmCopy;
};

// A picture: here always a platform bitmap, or nothing.
class TPicture : public TObject {
 public:
  TPicture();
  ~TPicture() override;
  // The bitmap, created (empty) on first use.
  TBitmap* Bitmap();
  // The graphic held, nullptr when there is none.
  TBitmap* Graphic() const { return fBitmap.get(); }
  // Copies Source's graphic (nullptr or a picture without one clears this picture).
  void Assign(const TPicture* Source);
  int32_t Width() const;
  int32_t Height() const;

 private:
  std::unique_ptr<TBitmap> fBitmap;
};

class TCanvas : public TObject {
 public:
  // A canvas over all of Target, following its size.
  explicit TCanvas(TBitmap* Target);
  // A canvas over the part Bounds of Target (clipped to Target as it is when drawing).
  TCanvas(TBitmap* Target, const TRect& Bounds);
  ~TCanvas() override;

  TBitmap* Bitmap() const { return fTarget; }
  TBrush* Brush() { return &fBrush; }
  TPen* Pen() { return &fPen; }

  TColor BkColor() const { return fBkColor; }
  // Both setters return the previous value.
  TColor SetBkColor(TColor Value);
  int32_t BkMode() const { return fBkMode; }
  int32_t SetBkMode(int32_t Value);
  int32_t StretchBltMode() const { return fStretchMode; }
  int32_t SetStretchBltMode(int32_t Value);

  // The clip rectangle: narrowed by IntersectClipRect, replaced by SelectClipRgn (nullptr removes
  // it). ClipRect is the drawable part: the clip rectangle within the surface.
  void IntersectClipRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);
  void IntersectClipRect(const TRect& R) { IntersectClipRect(R.Left, R.Top, R.Right, R.Bottom); }
  void SelectClipRgn(const TRect* Region);
  TRect ClipRect() const;
  // ClipRect in the pixels of Bitmap(): where a caller that writes the bitmap itself may write.
  TRect DeviceClipRect() const;
  // The bitmap pixel of the canvas's point (0, 0).
  TPoint Origin() const { return TPoint{fBounds.Left, fBounds.Top}; }

  // Where hatches and pattern brushes are anchored: the pattern's pixel (0, 0) and the corner of
  // each 8 x 8 hatch cell lie on it. The canvas's point (0, 0) unless moved. Returns the previous.
  TPoint BrushOrigin() const { return fBrushOrigin; }
  TPoint SetBrushOrigin(TPoint Value);

  // Fills R with the brush; a hatched brush draws its lines in the brush colour and its gaps as
  // the background mode says, a pattern brush tiles its bitmap. bsClear fills nothing.
  void FillRect(const TRect& R);
  // An outline in the pen (centred on the rectangle's edge for widths above 1; psInsideFrame keeps
  // it inside) around a fill of the inside with the brush.
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void Rectangle(const TRect& R) { Rectangle(R.Left, R.Top, R.Right, R.Bottom); }
  // A 3-D edge in the classic system colours: each border is one pixel, the top and left sides
  // drawn before the bottom and right ones, so the top-right and bottom-left corners take the
  // bottom-right colour.
  bool DrawEdge(const TRect& R, uint32_t Edge, uint32_t Flags);
  // Pixels[X, Y]: reads CLR_INVALID outside the surface or clip, where writes do nothing.
  TColor GetPixels(int32_t X, int32_t Y) const;
  void SetPixels(int32_t X, int32_t Y, TColor Color);
  // The rectangle between two vertices (any corner order), shaded from one vertex's colour to the
  // other's along x (GRADIENT_FILL_RECT_H) or y (GRADIENT_FILL_RECT_V): the first and last
  // columns or rows have the vertices' colours, rounded in between. False for another mode.
  bool GradientFill(const TTriVertex& V1, const TTriVertex& V2, uint32_t Mode);

  // Copies a Width x Height block of Source (its canvas coordinates) to (X, Y). Only SRCCOPY; the
  // parts outside either surface are not copied. False for another operation or no source.
  bool BitBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TCanvas* Source,
              int32_t XSrc, int32_t YSrc, uint32_t Rop);
  // The same, scaling the source block to the destination block by the stretch mode. Blocks with a
  // width or height of 0 or below draw nothing.
  bool StretchBlt(int32_t X, int32_t Y, int32_t Width, int32_t Height, const TCanvas* Source,
                  int32_t XSrc, int32_t YSrc, int32_t WidthSrc, int32_t HeightSrc, uint32_t Rop);
  // The picture's bitmap at (X, Y) unscaled, or stretched into R; an empty picture draws nothing.
  void Draw(int32_t X, int32_t Y, const TPicture* Picture);
  void StretchDraw(const TRect& R, const TPicture* Picture);

 private:
  TRect Surface() const;  // the bounds within the bitmap, in bitmap pixels
  void FillDeviceRect(const TRect& R, TBrushStyle Style, TColor Color);
  void PenRect(const TRect& R, uint32_t Color);

  TBitmap* fTarget;
  TRect fBounds;
  bool fWholeBitmap;
  bool fClipped = false;
  TRect fClip;  // canvas coordinates, when fClipped
  TBrush fBrush;
  TPen fPen;
  TColor fBkColor = 0x00FFFFFF;
  int32_t fBkMode = OPAQUE;
  int32_t fStretchMode = BLACKONWHITE;
  TPoint fBrushOrigin;
};

}  // namespace vellum
