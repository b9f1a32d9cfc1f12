// What the view's filtered zoom resamples (iezoomresample.h): an image as 24-bit colour with an
// optional ie8g alpha channel, and the 2 x 2 box pyramid of it. Level 0 is the image itself when
// the resampler reads it as it is (ie24RGB in memory); other formats are converted into a copy
// (ie32RGB keeps its fourth bytes or its alpha channel as alpha). Level k + 1 halves level k, its
// size rounded up: each pixel is the box average of the four below it (the last column and row
// counted twice when the size is odd), colour weighted by alpha, so that a transparent pixel lends
// no colour to its box. Levels are made when first asked for, in bands on the worker threads, and
// an edit redoes only the pixels of each level above the rectangle it changed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/types.h"

namespace vellum {

class TIEBitmap;

// Whether a pyramid can be made of Image: in memory or a platform bitmap, not virtual, and of a
// format the conversion knows (ie24RGB, ie32RGB, ie8g, ie16g, ie8p, ie48RGB), with no alpha
// channel or an ie8g one of its size.
bool IEZoomPyramidServes(TIEBitmap* Image);

// Dest's pixels (x1, y1)-(x2, y2), corners included, as the box averages of Src's (see above);
// Dest has Src's size halved and rounded up, and an alpha channel when Src has one. Rows in bands
// on up to Threads threads.
void IEHalveBox(TIEBitmap* Src, TIEBitmap* Dest, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                int32_t Threads);

class TIEZoomPyramid {
 public:
  TIEZoomPyramid();
  ~TIEZoomPyramid();

  // Follows Image from scratch: every level made before is dropped.
  void Reset(TIEBitmap* Image);
  // The image's pixels in Box (right and bottom excluded) changed: the levels redo theirs above it
  // when next asked for.
  void Invalidate(const TRect& Box);
  // Level K (0: the image or its converted copy), made or brought up to date first; null when the
  // image is not served or memory runs out.
  TIEBitmap* Level(int32_t K);
  // The deepest level whose size is at least Width x Height.
  int32_t LevelFor(int32_t Width, int32_t Height) const;
  // The size of level K.
  static int32_t LevelSide(int32_t Side, int32_t K);
  // Bytes held by the levels made (the image itself not counted).
  int64_t Bytes() const;

 private:
  TIEBitmap* fImage = nullptr;
  // [0] is null when the image is level 0 itself.
  std::vector<std::unique_ptr<TIEBitmap>> fLevels;
  // What each made level has still to redo, in its own pixels (right and bottom excluded).
  std::vector<TRect> fDirty;
  TIEBitmap* Base();
};

}  // namespace vellum
