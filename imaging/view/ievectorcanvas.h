// TIEVectorCanvas: anti-aliased drawing (lines, gradient brushes) on a part of a platform canvas.
// The pixels of that part that lie inside the canvas's clip are taken into a Cairo image surface,
// drawn on there and put back when the vector canvas is flushed or destroyed; nothing outside that
// part or the clip changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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
  // Text in the font Family (bold when Bold) whose ascent and descent together are Height pixels,
  // its box's top-left corner at (X, Y), in Color at opacity Alpha (0 .. 255).
  void Text(double X, double Y, const std::string& Text, const std::string& Family, double Height,
            bool Bold, TColor Color, int32_t Alpha);
  // The size of the box that Text fills with these arguments.
  static TSize TextExtent(const std::string& Text, const std::string& Family, double Height,
                          bool Bold);
  // Puts the drawn pixels back on the canvas.
  void Flush();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> f;
};

}  // namespace vellum
