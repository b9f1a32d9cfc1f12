// What a filtered zoom shows of an image, kept between paints. The image resampled to its zoomed
// size is kept in tiles of kZoomTile x kZoomTile zoomed pixels: a paint computes only the tiles
// under what it draws that are not kept yet (on the worker threads when there are enough of them),
// so the first frame at a zoom resamples about the visible rectangle and a scroll only the strip it
// uncovers; FillIdle computes the rest of the area around the last paint (half a view on every
// side) while nothing else runs. Past the memory budget the tiles farthest from the last paint go
// first. Reductions to half size and below with the area filter resample a level of the image's
// box pyramid (iezoompyramid.h) instead of the image. The pixels are those of the whole source
// resampled to the zoomed size, whatever tiles hold them or which thread made them, so they do not
// depend on the scroll position either.
//
// Tiles follow the image: an edit the image reports with Changed(Box, Since) drops only the tiles
// and the pyramid pixels over Box; any other change, another zoomed size or another filter drops
// them all.
//
// With no filter a window holds the nearest pixels of the view's coordinate tables instead, kept
// from the second paint at a zoom on.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "imaging/bitmap/ieresample.h"
#include "imaging/bitmap/iezoompyramid.h"
#include "platform/types.h"

namespace vellum {

class TIEBitmap;
class TIECoordAxis;
struct TIERect;

// What the view's nearest-pixel path draws the image with: its coordinate tables (which map each
// zoomed column and row of the whole image to an image one), the source rectangle it hands the
// renderer, and the table windows it passes (indexed from the first destination column and row
// drawn). The zoom cache keeps the pixels those tables pick and draws exactly the span that path
// draws.
struct TIENearestSource {
  const TIECoordAxis* X = nullptr;
  const TIECoordAxis* Y = nullptr;
  const int32_t* XLUT = nullptr;
  const int32_t* YLUT = nullptr;
  int32_t SrcX = 0, SrcY = 0, SrcW = 0, SrcH = 0;
};

// The side of the filtered zoom's tiles, in zoomed pixels.
inline constexpr int32_t kZoomTile = 128;

class TIEZoomCache {
 public:
  TIEZoomCache();
  ~TIEZoomCache();

  // Draws Image, resampled with Filter to ZoomedWidth x ZoomedHeight, into Dest: the zoomed
  // image's column ZoomedX and row ZoomedY land at (PosX, PosY), and no pixel outside
  // (PosX, PosY, Width, Height), UpdRect (right and bottom included) or Dest is touched. Blending
  // follows the renderer (EnableAlpha, SolidBackground, Transparency, Opacity). False, with
  // nothing drawn, for images it does not serve (virtual, file storage, ie1g, ie8p, an
  // adjustments mask, an alpha channel of another size); the caller renders those itself.
  //
  // With Filter rfNone the window holds the nearest pixels the tables of Nearest pick, so a paint
  // from it gives exactly the pixels of drawing the image through those tables, over the same
  // span; it serves 24-bit images only, and leaves to the caller a paint that would copy 1:1.
  bool Paint(TIEBitmap* Image, TIEBitmap* Dest, const TIERect* UpdRect, int32_t PosX, int32_t PosY,
             int32_t Width, int32_t Height, int32_t ZoomedWidth, int32_t ZoomedHeight,
             int32_t ZoomedX, int32_t ZoomedY, bool EnableAlpha, bool SolidBackground,
             int32_t Transparency, double Opacity, TResampleFilter Filter,
             const TIENearestSource* Nearest = nullptr);

  // Whether Paint draws Image (it answers false for the others); with Nearest, for rfNone.
  static bool Serves(TIEBitmap* Image, bool Nearest = false);

  // Forgets the window and the tiles (the pyramid follows the image by itself and stays).
  void Clear();
  // Forgets everything, the pyramid too, and that a zoom was painted: the next paint with no
  // filter draws through the tables again. For when the image may have been written without
  // Changed.
  void Forget();
  // How many paints had to resample (windows or tiles) so far; FillIdle's work is not counted.
  int64_t Builds() const { return fBuilds; }
  // Zoomed pixels resampled into tiles so far, by paints and by FillIdle.
  int64_t TilePixels() const { return fTilePixels; }
  // Computes tiles of the area around the last filtered paint that are not kept yet, nearest the
  // paint first, up to about MaxPixels zoomed pixels; true while some remain.
  bool FillIdle(int64_t MaxPixels);
  // Whether FillIdle has work.
  bool HasIdleWork() const;
  // The most the tiles may hold, in bytes (the pyramid not counted); the tiles the last paint drew
  // stay whatever it is, so 0 keeps only those.
  void SetBudget(int64_t Bytes) { fBudget = Bytes; }
  int64_t Budget() const { return fBudget; }
  // Bytes held by the tiles, and by the pyramid's levels.
  int64_t TileBytes() const { return fTileBytes; }
  int64_t PyramidBytes() const { return fPyramid.Bytes(); }
  size_t TileCount() const { return fTiles.size(); }
  // The pyramid level the last filtered paint resampled (0: the image).
  int32_t Level() const { return fTileKey.level; }
  // Makes the pyramid's levels down to the one a reduction to ZoomedWidth x ZoomedHeight with
  // Filter would use, as a paint would: for benchmarks and for a viewer that prepares a fitted
  // frame. False when Image is not served.
  bool PreparePyramid(TIEBitmap* Image, int32_t ZoomedWidth, int32_t ZoomedHeight,
                      TResampleFilter Filter);

 private:
  struct TKey {
    const TIEBitmap* image = nullptr;
    uint64_t imageStamp = 0;
    const TIEBitmap* alpha = nullptr;
    uint64_t alphaStamp = 0;
    bool alphaFull = false;
    int32_t width = 0, height = 0, zoomedWidth = 0, zoomedHeight = 0;
    uint8_t format = 0, alphaLocation = 0;
    TResampleFilter filter = rfNone;
    double factorX = 0, factorY = 0;  // image pixels per zoomed pixel of the nearest tables
    bool operator==(const TKey&) const = default;
  };
  TKey fKey;
  // The nearest pixels are kept from the second paint at a zoom on: a paint at each new zoom (a
  // wheel turning) draws through the tables, as fast as it can, and only the scrolls and repaints
  // that follow at that zoom build and use the window.
  TKey fNearestAsked;
  std::unique_ptr<TIEBitmap> fWindow;  // null: nothing kept
  int32_t fWindowX = 0, fWindowY = 0;  // the window's place in the zoomed image
  int64_t fBuilds = 0;

  // The filtered tiles: what they are of, the image's stamps they follow, and the tiles by
  // (row << 32 | column).
  struct TTileKey {
    const TIEBitmap* image = nullptr;
    int32_t width = 0, height = 0, zoomedWidth = 0, zoomedHeight = 0, level = 0;
    uint8_t format = 0, alphaLocation = 0;
    TResampleFilter filter = rfNone;
    bool operator==(const TTileKey&) const = default;
  };
  TTileKey fTileKey;
  uint64_t fImageStamp = 0, fAlphaStamp = 0;
  const TIEBitmap* fAlpha = nullptr;
  bool fAlphaShown = false;     // the alpha channel followed was not full
  TIEBitmap* fImage = nullptr;  // the image of the tiles, for FillIdle; null: none
  // The image the pyramid and the stamps follow.
  struct TSourceKey {
    const TIEBitmap* image = nullptr;
    int32_t width = 0, height = 0;
    uint8_t format = 0, alphaLocation = 0;
    bool operator==(const TSourceKey&) const = default;
  };
  TSourceKey fSource;
  TIEZoomPyramid fPyramid;
  std::unordered_map<uint64_t, std::unique_ptr<TIEBitmap>> fTiles;
  int64_t fTileBytes = 0, fTilePixels = 0, fBudget = int64_t{128} << 20;
  std::unique_ptr<TIEBitmap> fFrame;  // the tiles of a paint gathered, reused between paints
  TRect fLastPaint;  // zoomed pixels of the last filtered paint, right and bottom excluded
  // Brings the tiles and the pyramid in line with Image and the zoom; false when not served.
  bool SyncTiles(TIEBitmap* Image, int32_t ZoomedWidth, int32_t ZoomedHeight,
                 TResampleFilter Filter);
  // Computes the missing tiles among those of zoomed pixels Need (right and bottom excluded), at
  // most MaxPixels of them (all: -1); how many pixels it computed, or -1 on failure.
  int64_t ComputeTiles(const TRect& Need, int64_t MaxPixels);
  // Drops the tiles over zoomed pixels Box; all when Box is null.
  void DropTiles(const TRect* Box);
  // Drops the tiles that carry an alpha channel.
  void DropTilesWithAlpha();
  // Drops the tiles farthest from the last paint while over the budget.
  void KeepToBudget();
  TRect KeptArea() const;
};

}  // namespace vellum
