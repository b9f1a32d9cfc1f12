// Background removal: the pixels of a bitmap that belong to its background, found from seed pixels
// and a tolerance, made transparent. The background is either the pixels connected to a seed
// (4-connected) whose colour lies within the tolerance of that seed's colour, or every such pixel
// of the area (global). With soft edges the pixels between the background and the subject are
// unmixed: each is taken as a mix of the local background colour and the local subject colour
// (both estimated from the nearest pixels that are clearly one or the other), and gets the
// subject's share as its alpha and the subject's colour as its colour, so that the cut-out
// composited over any other ground shows no fringe of the old one. Hard edges only give the
// background alpha 0.
//
// The work comes in two steps so that a caller (the processing component's RemoveBackground) can
// keep what is about to change before anything is written: IEPlanBackgroundRemoval reads the
// bitmap and decides every change, IEApplyBackgroundRemoval writes them.
//
// Formats worked on: ie8g, ie16g, ie24RGB, ie32RGB and ie48RGB; 16-bit samples stay 16-bit. The
// tolerance is in 8-bit steps (0 .. 255) in every format, per channel.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "imaging/bitmap/iepixelformat.h"
#include "platform/types.h"

namespace vellum {

class TIEBitmap;

enum TIERemovalMode : uint8_t { iermContiguous, iermGlobal };
enum TIEEdgeMode : uint8_t { ieemSoft, ieemHard };

// The formats the removal works on.
inline const TIEPixelFormats kIEBackgroundFormats{ie8g, ie16g, ie24RGB, ie32RGB, ie48RGB};

// What a removal will change, in the coordinates of the bitmap it was planned on.
struct TIEBackgroundPlan {
  // Flags of the area's pixels, row by row from (X1, Y1): bit 6 background, bit 7 edge band.
  int32_t X1 = 0, Y1 = 0, Width = 0, Height = 0;
  std::vector<uint8_t> Flags;
  // The edge band's results (soft edges): the pixel's alpha (the subject's share) and its colour,
  // in 8-bit steps whatever the format.
  struct TBandPixel {
    int32_t X, Y;
    uint8_t Alpha;
    bool NewColour;  // false: the colour stays as it is
    float C[3];      // red, green, blue
  };
  std::vector<TBandPixel> Band;
  // Bounding boxes (right and bottom excluded) of the alpha samples and of the colour pixels that
  // change; empty when none do.
  TRect AlphaBox, PixelBox;
  int64_t Removed = 0;  // background pixels
};

// Per cent done from 0 to 90 while planning; answering false stops the planning (a handler
// changed the bitmap under it), and the plan is then not to be applied.
using TIEPlanProgress = std::function<bool(int32_t Percent)>;

// At most this many seeds count; further ones are ignored.
inline constexpr int32_t kIEMaxBackgroundSeeds = 6;

// Plans the removal over columns x1 .. x2 - 1 and rows y1 .. y2 - 1 of Bitmap (clipped to it), in
// one of kIEBackgroundFormats. Seeds outside the area flood nothing, but in global mode their
// colour still counts. False when stopped by Progress or when the format is not worked on.
bool IEPlanBackgroundRemoval(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             const std::vector<TPoint>& Seeds, int32_t Tolerance,
                             TIERemovalMode Mode, TIEEdgeMode Edges, TIEBackgroundPlan& Plan,
                             const TIEPlanProgress& Progress = nullptr);

// Writes a plan into the bitmap it was made on, unchanged since: background alpha 0, band alpha
// and colours; an alpha channel already there is multiplied, so what was transparent stays so.
// On ie32RGB the fourth bytes follow the alpha channel. The alpha channel's Full is brought up to
// date; Changed is left to the caller.
void IEApplyBackgroundRemoval(TIEBitmap* Bitmap, const TIEBackgroundPlan& Plan);

// Both, on the whole bitmap, without undo or progress; a bitmap of another format is converted
// first to the nearest one worked on (its samples' depth kept where a worked-on format holds it).
void IERemoveBackground(TIEBitmap* Bitmap, const std::vector<TPoint>& Seeds, int32_t Tolerance,
                        TIERemovalMode Mode = iermContiguous, TIEEdgeMode Edges = ieemSoft);

// The four corners of a bitmap that may seed a removal of its background: each corner whose
// colour lies within Tolerance of at least one other corner's colour; all four when none does
// (no corner agrees with another, so each is taken as background on its own).
std::vector<TPoint> IECornerSeeds(TIEBitmap* Bitmap, int32_t Tolerance);

}  // namespace vellum
