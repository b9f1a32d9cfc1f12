// Vocabulary of the renderer that composes any TIEBitmap onto a 24-bit one: the blend modes, the
// inclusive rectangle the renderer takes, the arguments every render member receives, and the
// choice of SIMD kernels.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/bitmap/color/iecolors.h"
#include "imaging/bitmap/iemask.h"

namespace vellum {

class TIEBitmap;

// How a source pixel S combines with the destination pixel D before alpha blending. All work on
// each of red, green and blue separately, with values 0..255.
enum TIERenderOperation : uint8_t {
  ielNormal,      // S
  ielMultiply,    // S D / 255
  ielScreen,      // S + D - S D / 255
  ielOverlay,     // hard light with S and D exchanged
  ielDarken,      // min(S, D)
  ielLighten,     // max(S, D)
  ielDifference,  // |S - D|
  ielExclusion,   // S + D - 2 S D / 255
  ielHardLight,   // S < 128: 2 S D / 255, else 255 - 2 (255 - S)(255 - D) / 255
  ielSoftLight,   // the soft-light curve of the web compositing model
  ielColorDodge,  // D / (1 - S), saturated
  ielColorBurn,   // 1 - (1 - D) / S, saturated
  ielAdd,         // min(S + D, 255)
  ielSubtract,    // max(D - S, 0)
};
inline constexpr int kRenderOperationCount = 14;

// The blend mode applied to one channel (S source, D destination). Divisions by 255 round to
// nearest; soft light comes from a table built once.
uint8_t IEBlendChannel(TIERenderOperation Op, uint8_t S, uint8_t D);

// A rectangle whose right and bottom edges belong to it, as the renderer takes it.
struct TIERect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// What every member of the render family receives. The tables, when not null, are indexed from
// xDst (yDst): XLUT[x - xDst] is the source column of destination column x. xFirst..xLast and
// yFirst..yLast (inclusive) is the destination span; steps are in 1/16384 source pixel.
struct TIERenderArgs {
  const int32_t* XLUT = nullptr;
  const int32_t* YLUT = nullptr;
  int32_t xFirst = 0, xLast = -1, yFirst = 0, yLast = -1;
  int32_t xStep = 16384, yStep = 16384;
  int32_t xDst = 0, yDst = 0, xSrc = 0, ySrc = 0;
  bool SolidBackground = false;
  // Blending members only.
  int32_t Transparency = 255;
  double Opacity = 1.0;
  const uint8_t* AlphaRow = nullptr;  // the constant alpha row, source-width bytes, or null
  bool UseAlpha = false;
  TIERenderOperation RenderOperation = ielNormal;
};

// Where a render of a SW x SH source onto a DW x DH destination lands once clipped (both rectangles
// as TIEBitmap::RenderToTIEBitmap takes them): the destination rectangle xd, yd, dxd, dyd, the
// source one xs, ys, dxs, dys, source pixels per destination pixel rx, ry, and the nearest-pixel
// steps of the clipped rectangles (in 1/16384 source pixel, as TIERenderArgs takes them).
struct TIERenderClip {
  int64_t xd = 0, yd = 0, dxd = 0, dyd = 0;
  int64_t xs = 0, ys = 0, dxs = 0, dys = 0;
  double rx = 1, ry = 1;
  int32_t xStep = 16384, yStep = 16384;
  bool OneToOne() const { return xStep == 16384 && yStep == 16384; }
};
// False when nothing is left to draw.
bool IEClipRender(int64_t DW, int64_t DH, int64_t SW, int64_t SH, int32_t xDst, int32_t yDst,
                  int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                  int32_t dySrc, TIERenderClip& Clip);

// The inclusive destination span the nearest-pixel path draws for Clip, within UpdRect when it is
// not null. XLUT and YLUT are the tables it reads, indexed from Clip.xd (Clip.yd),
// or null for the ones it computes; Straight says it maps 1:1 without them. Trailing columns (rows)
// that map past the source are left out. False when the span is empty.
struct TIENearestSpan {
  int64_t x1 = 0, x2 = -1, y1 = 0, y2 = -1;
};
bool IENearestSpan(const TIERenderClip& Clip, int64_t DW, int64_t DH, int64_t SW, int64_t SH,
                   const TIERect* UpdRect, const int32_t* XLUT, const int32_t* YLUT, bool Straight,
                   TIENearestSpan& Span);

// A background that repeats every Rows.size() rows from destination row 0 (a solid colour, a
// chessboard), laid under the next blend into Dest while a TIEBackgroundScope holding it is open on
// the calling thread. That blend first copies the background into each destination row of its
// span and blends onto it while the row is in the cache, instead of a separate pass over the whole
// buffer before it. Every blend into Dest counts itself in Blends; only the first lays the
// background, and records the inclusive rectangle it filled. Whoever opened the scope paints the
// rest of the background afterwards, or, unless exactly one blend filled, everything again the
// usual way (background first).
struct TIEBackgroundRows {
  const TIEBitmap* Dest = nullptr;
  std::vector<const uint8_t*> Rows;  // 24-bit rows of Width pixels
  int32_t Width = 0;
  int32_t Blends = 0;
  TIERect Filled{0, 0, -1, -1};
  bool FilledOnce() const { return Blends == 1 && Filled.Right >= Filled.Left; }
};

class TIEBackgroundScope {
 public:
  explicit TIEBackgroundScope(TIEBackgroundRows* Rows);
  ~TIEBackgroundScope();
  TIEBackgroundScope(const TIEBackgroundScope&) = delete;
  TIEBackgroundScope& operator=(const TIEBackgroundScope&) = delete;

 private:
  TIEBackgroundRows* fSaved;
};

// The inner loops run on one of these kernel sets. The default follows SimdLevel (platform/cpu.h):
// the best the CPU offers, capped by VELLUM_NO_SIMD or VELLUM_SIMD; tests and benchmarks may switch
// at run time. A request beyond what the CPU offers falls back to the best available.
enum TIERenderKernels : uint8_t { iekScalar, iekSSE2, iekAVX2 };
TIERenderKernels IERenderKernels();
void IESetRenderKernels(TIERenderKernels Value);
// The best kernel set this CPU runs (ignores the environment).
TIERenderKernels IEBestRenderKernels();

// Of a family's three kernel sets, the one IERenderKernels() chooses.
template <class TKernelSet>
const TKernelSet& IEChosenKernels(const TKernelSet& Scalar, const TKernelSet& SSE2,
                                  const TKernelSet& AVX2) {
  switch (IERenderKernels()) {
    case iekAVX2:
      return AVX2;
    case iekSSE2:
      return SSE2;
    case iekScalar:
    default:
      return Scalar;
  }
}

}  // namespace vellum
