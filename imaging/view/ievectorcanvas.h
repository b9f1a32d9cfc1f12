// TIEVectorCanvas: anti-aliased drawing (lines, gradient brushes) on a part of a platform canvas.
// The pixels of that part that lie inside the canvas's clip are taken into a Cairo image surface,
// drawn on there and put back when the vector canvas is flushed or destroyed; nothing outside that
// part or the clip changes.
#pragma once

#include <memory>

#include "imaging/view/ieviewtypes.h"
#include "platform/types.h"

namespace vellum {

class TCanvas;

class TIEVectorCanvas {
 public:
  // Area in Canvas's coordinates; drawing uses the same coordinates.
  TIEVectorCanvas(TCanvas* Canvas, const TRect& Area);
  ~TIEVectorCanvas();
  TIEVectorCanvas(const TIEVectorCanvas&) = delete;
  TIEVectorCanvas& operator=(const TIEVectorCanvas&) = delete;

  // A solid anti-aliased line of Width pixels between two points given, as on the platform, by
  // pixel centres: (0, 0) is the centre of the top-left pixel.
  void Line(double X1, double Y1, double X2, double Y2, TColor Color, double Width = 1.0);
  // Fills R with a linear gradient from From to To: towards the named side or corner, across
  // (Horizontal, Vertical, Diagonal: top-left to bottom-right, Diagonal2: top-right to
  // bottom-left), or from both ends to To in the middle (the Center directions). gpgNone fills
  // with From.
  void FillGradient(const TRect& R, TColor From, TColor To, TIEGDIPlusGradient Direction);
  // Puts the drawn pixels back on the canvas.
  void Flush();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> f;
};

}  // namespace vellum
