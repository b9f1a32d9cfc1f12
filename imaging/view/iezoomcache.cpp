/*
 * Keeps pixels of the zoomed image between paints, so that a repaint or a scroll recomputes only
 * what is not held yet. Paint is the centre: with rfNone it draws from one window gathered through
 * the view's coordinate tables, with a filter it draws from square tiles resampled out of a
 * pyramid of reduced images. SyncTiles has to bring the tiles in line with the image and the zoom
 * before ComputeTiles adds missing ones, and both paths compare change stamps to notice edits.
 * Between paints FillIdle computes tiles around the last painted area, and KeepToBudget drops the
 * farthest ones.
 */
#include "imaging/view/iezoomcache.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iemask.h"
#include "imaging/bitmap/ieparallel.h"
#include "imaging/bitmap/ierender.h"
#include "imaging/bitmap/iezoomresample.h"
#include "imaging/bitmap/kernels/ierender_kernels.h"
#include "imaging/view/iecoordtable.h"
#include "platform/os/threadpool.h"

namespace vellum {

TIEZoomCache::TIEZoomCache() = default;
TIEZoomCache::~TIEZoomCache() = default;

// Drops the window and the tiles but leaves the pyramid and fSource, so a later SyncTiles for the
// same unchanged image can go on using its levels. With fImage null, HasIdleWork answers false
// until SyncTiles sets it again.
void TIEZoomCache::Clear() {
  fWindow.reset();
  fKey = TKey{};
  DropTiles(nullptr);
  fTileKey = TTileKey{};
  fImage = nullptr;
}

namespace {

// Columns x1..x2 and rows y1..y2 of the zoomed image, as the view's tables pick them, into
// Window (24-bit, with an alpha channel when Image has one): rows in bands on the worker threads.
bool GatherNearest(TIEBitmap* Image, TIEBitmap* Window, const TIECoordAxis& X,
                   const TIECoordAxis& Y, int64_t x1, int64_t y1) {
  // The window's column i is column x1 + i of the zoomed image. The source columns are looked up
  // once here and serve each row, since they do not depend on the row.
  const int32_t ww = Window->Width(), wh = Window->Height();
  std::vector<int32_t> xi(static_cast<size_t>(ww));
  for (int32_t i = 0; i < ww; ++i) xi[static_cast<size_t>(i)] = X.Scr2Bmp(x1 + i);
  TIEBitmap* alpha = Image->AlphaChannelOpt();
  TIEBitmap* windowAlpha = alpha ? Window->AlphaChannel() : nullptr;
  // The image has transparency that the window could not hold, so the caller gives the window up
  // rather than draw it opaque.
  if (alpha && !windowAlpha) return false;
  const TIERenderKernelSet& K = IECurrentRenderKernels();
  const int64_t rowBytes = 3 * int64_t{Image->Width()}, alphaBytes = Image->Width();
  TIEGatherPlan plan, plan8;
  if (K.GatherPlanned24) IEPlanGather24(plan, xi.data(), ww, rowBytes);
  if (alpha && K.GatherPlanned8) IEPlanGather(plan8, xi.data(), ww, alphaBytes, 1);
  // The last column whose pixel still has four bytes left in its row. For a width of 100 a row has
  // 300 bytes and (300 - 4) / 3 = 98: pixel 98 starts at byte 294 and four bytes end at 297, while
  // pixel 99 starts at 297 and four bytes would pass the end. For the 8-bit alpha row the same
  // limit is 100 - 4 = 96.
  const auto safe = static_cast<int32_t>((rowBytes - 4) / 3);
  const auto safe8 = static_cast<int32_t>(alphaBytes - 4);
  int32_t threads = IEThreadsFor(int64_t{ww} * wh);
  // Both the colour rows and the alpha rows must be shareable between threads; if either is not,
  // one thread does all bands.
  if (!IERowsShareable(Image) || (alpha && !IERowsShareable(alpha))) threads = 1;
  IEParallelRows(0, wh - 1, threads, [&](int32_t r1, int32_t r2) {
    for (int32_t r = r1; r <= r2; ++r) {
      const int32_t sy = Y.Scr2Bmp(y1 + r);
      const uint8_t* s = Image->GetScanline(sy);
      uint8_t* d = Window->GetScanline(r);
      if (s && d) {
        if (plan.Windows)
          K.GatherPlanned24(d, s, plan.View(), xi.data(), ww, safe);
        else
          K.Gather24(d, s, xi.data(), ww, safe);
      }
      if (!alpha) continue;
      const uint8_t* a = alpha->GetScanline(sy);
      uint8_t* da = windowAlpha->GetScanline(r);
      if (!a || !da) continue;
      if (plan8.Windows)
        K.GatherPlanned8(da, a, plan8.View(), xi.data(), ww, safe8);
      else
        K.Gather8(da, a, xi.data(), ww, safe8);
    }
  });
  // The alpha rows were written directly, so the flag that says whether the channel is fully
  // opaque is carried over from the image's own channel.
  if (windowAlpha) windowAlpha->fFull = alpha->Full();
  return true;
}

}  // namespace

// Goes further than Clear: the pyramid and the source key go too, so the next filtered paint
// starts from nothing, and a nearest paint has to be asked for twice again before a window is
// built.
void TIEZoomCache::Forget() {
  Clear();
  fNearestAsked = TKey{};
  fPyramid.Reset(nullptr);
  fSource = TSourceKey{};
}

// Tells whether the pixels of Image can be kept at all; false sends the caller to the plain path.
// The nearest window needs 24-bit colour with any alpha in a separate channel, because
// GatherNearest copies three bytes per pixel and reads alpha from its own 8-bit rows. That channel
// must match the image in size, since both are read with the same column and row numbers.
bool TIEZoomCache::Serves(TIEBitmap* Image, bool Nearest) {
  if (!Image || Image->fIsVirtual || Image->IsEmpty() || Image->Location() == ieFile) return false;
  const TIEPixelFormat format = Image->PixelFormat();
  if (Nearest && (format != ie24RGB || Image->AlphaLocation() == iaRGBA)) return false;
  if (Image->fAdjustmentsMask && !Image->fAdjustmentsMask->IsEmpty()) return false;
  const TIEBitmap* alpha = Image->AlphaChannelOpt();
  if (alpha && (alpha->Width() != Image->Width() || alpha->Height() != Image->Height() ||
                alpha->PixelFormat() != ie8g || alpha->Location() == ieFile))
    return false;
  if (Nearest) return true;
  // The filtered tiles are resampled from 24-bit colour: the formats whose display is their plain
  // conversion to it (a 16-bit image's black and white points leave it to the renderer).
  if ((format == ie16g || format == ie48RGB) &&
      (Image->fBlackValue != 0 || Image->fWhiteValue != 0))
    return false;
  return IEZoomPyramidServes(Image);
}

// ---- Filtered tiles

namespace {

// Packs a tile's row into the high 32 bits and its column into the low 32: column 3 of row 2 gives
// 2 * 2^32 + 3 = 8589934595. DropTiles and KeepToBudget unpack it the same way, so the layout must
// change in all places together. Both numbers must not be negative.
uint64_t TileId(int64_t tx, int64_t ty) {
  return static_cast<uint64_t>(ty) << 32 | static_cast<uint32_t>(tx);
}

// The tile's place in the zoomed image, with Right and Bottom exclusive. Tiles in the last column
// and row are cut at the zoomed size: if that is two and a half tiles wide, column 2 is half a
// tile wide.
TRect TileRect(int64_t tx, int64_t ty, int32_t zw, int32_t zh) {
  return TRect::Saturated(tx * kZoomTile, ty * kZoomTile,
                          std::min<int64_t>(zw, (tx + 1) * kZoomTile),
                          std::min<int64_t>(zh, (ty + 1) * kZoomTile));
}

// Squared distance between the centres of two rectangles.
int64_t Distance2(const TRect& a, const TRect& b) {
  // Left + Right is twice the centre, which avoids halves, so the result is four times the squared
  // distance: 0..10 against 20..30 gives 10 - 50 = -40 and 1600, where the centres lie 20 apart.
  // The callers only sort by it, so the factor does not matter.
  const int64_t dx = (int64_t{a.Left} + a.Right) - (int64_t{b.Left} + b.Right);
  const int64_t dy = (int64_t{a.Top} + a.Bottom) - (int64_t{b.Top} + b.Bottom);
  return dx * dx + dy * dy;
}

// Counts 3 bytes per pixel, or 4 with an alpha channel. The same sum is added when a tile is
// stored and subtracted when it is dropped, so a stored tile must not gain or lose its alpha
// channel, or fTileBytes drifts.
int64_t TileBytesOf(TIEBitmap& t) {
  return int64_t{t.Width()} * t.Height() * (t.AlphaChannelOpt() ? 4 : 3);
}

}  // namespace

// Drops the tiles that touch Box, or all of them when Box is null. Box is in pixels of the zoomed
// image that fTileKey describes, so it must be applied before fTileKey takes on a new zoom.
void TIEZoomCache::DropTiles(const TRect* Box) {
  if (!Box) {
    fTiles.clear();
    fTileBytes = 0;
    return;
  }
  const int32_t zw = fTileKey.zoomedWidth, zh = fTileKey.zoomedHeight;
  for (auto it = fTiles.begin(); it != fTiles.end();) {
    const int64_t tx = static_cast<uint32_t>(it->first), ty = static_cast<int64_t>(it->first >> 32);
    if (!TileRect(tx, ty, zw, zh).Intersect(*Box).IsEmpty()) {
      fTileBytes -= TileBytesOf(*it->second);
      it = fTiles.erase(it);
    } else {
      ++it;
    }
  }
}

void TIEZoomCache::DropTilesWithAlpha() {
  for (auto it = fTiles.begin(); it != fTiles.end();) {
    if (it->second->AlphaChannelOpt()) {
      fTileBytes -= TileBytesOf(*it->second);
      it = fTiles.erase(it);
    } else {
      ++it;
    }
  }
}

// Brings pyramid, tiles and keys in line with the image, the zoomed size and the filter, and
// returns false with nothing changed if the image cannot be served. Another image resets
// everything, an edit with a known box drops only the tiles near it, and a new zoom, filter or
// level drops the tiles but keeps the pyramid. No tile is computed here; that is left to
// ComputeTiles.
bool TIEZoomCache::SyncTiles(TIEBitmap* Image, int32_t ZoomedWidth, int32_t ZoomedHeight,
                             TResampleFilter Filter) {
  if (!Serves(Image)) return false;
  const int32_t w = Image->Width(), h = Image->Height();
  const TSourceKey source{Image, w, h, static_cast<uint8_t>(Image->PixelFormat()),
                          static_cast<uint8_t>(Image->AlphaLocation())};
  const bool sameImage = source == fSource;
  TIEBitmap* alpha = Image->AlphaChannelOpt();
  const bool alphaShown = alpha && !alpha->Full();
  if (!sameImage) {
    fPyramid.Reset(Image);
    fSource = source;
    DropTiles(nullptr);
  } else if (fImageStamp != Image->ChangeStamp() || fAlpha != alpha ||
             (alpha && fAlphaStamp != alpha->ChangeStamp())) {
    // An edit that said where it wrote drops only what lies over that; the zoomed pixels a source
    // pixel reaches lie within the filter's support around its place, a few pixels at most.
    TRect box;
    if (Image->ChangedWithinSince(fImageStamp, box)) {
      fPyramid.Invalidate(box);
      // Scales the box with the zoom the kept tiles were made for, not the one now asked for. At a
      // zoom of 2 the margin is 4 * 2 + 2 = 10, so source columns 100 to 110 become 200 - 10 = 190
      // to 220 + 10 = 230. At a reduction the factor stays at 1 and the margin is 6.
      const double sx = double(fTileKey.zoomedWidth) / w, sy = double(fTileKey.zoomedHeight) / h;
      const int64_t mx = static_cast<int64_t>(std::ceil(4 * std::max(sx, 1.0))) + 2;
      const int64_t my = static_cast<int64_t>(std::ceil(4 * std::max(sy, 1.0))) + 2;
      const TRect zoomed = TRect::Saturated(static_cast<int64_t>(std::floor(box.Left * sx)) - mx,
                                            static_cast<int64_t>(std::floor(box.Top * sy)) - my,
                                            static_cast<int64_t>(std::ceil(box.Right * sx)) + mx,
                                            static_cast<int64_t>(std::ceil(box.Bottom * sy)) + my);
      DropTiles(&zoomed);
      // An edit that leaves the image opaque (an undo that takes its alpha channel away) leaves
      // kept tiles with an alpha channel, opaque now but drawn by a blend, where a whole resample
      // of the opaque image has none and is copied: those go too.
      if (fAlphaShown && !alphaShown) DropTilesWithAlpha();
    } else {
      fPyramid.Reset(Image);
      DropTiles(nullptr);
    }
  }
  // Recorded only after the comparisons above have used the old values. HasIdleWork compares
  // fImageStamp too, and stops idle work once the image has changed again.
  fImageStamp = Image->ChangeStamp();
  fAlpha = alpha;
  fAlphaStamp = alpha ? alpha->ChangeStamp() : 0;
  fAlphaShown = alphaShown;

  // Two zooms of one image differ here in the zoomed size. For a 4000 by 3000 image shown at 1000
  // by 750 with rfWICFant, 2 * 1000 <= 4000 and 2 * 750 <= 3000, so a pyramid level is chosen; at
  // 2500 by 1875 the test fails and the key keeps its default level.
  TTileKey key;
  key.image = Image;
  key.width = w;
  key.height = h;
  key.format = Image->PixelFormat();
  key.alphaLocation = Image->AlphaLocation();
  key.zoomedWidth = ZoomedWidth;
  key.zoomedHeight = ZoomedHeight;
  key.filter = Filter;
  // The area average of a reduction to half size or below reads the pyramid level just above the
  // zoomed size: the same average over pixels already averaged in boxes.
  if (Filter == rfWICFant && int64_t{2} * ZoomedWidth <= w && int64_t{2} * ZoomedHeight <= h)
    key.level = fPyramid.LevelFor(ZoomedWidth, ZoomedHeight);
  // Tile numbers are places in one zoomed size, so tiles of another key would be found under the
  // same ids and show wrong pixels.
  if (!(key == fTileKey)) DropTiles(nullptr);
  fTileKey = key;
  fImage = Image;
  return true;
}

// Computes the tiles missing under Need and returns the number of pixels made, 0 if none was
// missing, or -1 on failure. A negative MaxPixels sets no limit; otherwise tiles are taken until
// the limit is reached, at least one, so the last may overshoot it. New tiles enter fTiles only
// after all have been filled, so a failure leaves the kept ones as they were.
int64_t TIEZoomCache::ComputeTiles(const TRect& Need, int64_t MaxPixels) {
  const int32_t zw = fTileKey.zoomedWidth, zh = fTileKey.zoomedHeight;
  const TRect need = Need.Intersect(TRect{0, 0, zw, zh});
  if (need.IsEmpty() || !fImage) return 0;
  struct TJob {
    int64_t tx, ty;
    TRect r;
    TIEBitmap* tile;
  };
  std::vector<TJob> jobs;
  // Need's right and bottom are exclusive, so the last tile is found from the pixel before them;
  // otherwise a Need ending exactly on a tile border would ask for one tile too many.
  for (int64_t ty = need.Top / kZoomTile; ty <= (need.Bottom - 1) / kZoomTile; ++ty)
    for (int64_t tx = need.Left / kZoomTile; tx <= (need.Right - 1) / kZoomTile; ++tx)
      if (!fTiles.count(TileId(tx, ty)))
        jobs.push_back({tx, ty, TileRect(tx, ty, zw, zh), nullptr});
  if (jobs.empty()) return 0;
  if (MaxPixels >= 0) {
    // Nearest the last paint first.
    std::sort(jobs.begin(), jobs.end(), [&](const TJob& a, const TJob& b) {
      return Distance2(a.r, fLastPaint) < Distance2(b.r, fLastPaint);
    });
    int64_t pixels = 0;
    size_t n = 0;
    for (; n < jobs.size() && (n == 0 || pixels < MaxPixels); ++n)
      pixels += int64_t{jobs[n].r.Width()} * jobs[n].r.Height();
    jobs.resize(n);
  }
  TIEBitmap* source = fPyramid.Level(fTileKey.level);
  if (!source) return -1;
  const TIEBitmap* sourceAlpha = source->AlphaChannelOpt();
  // A fully opaque channel counts as none: the tiles then take 3 bytes per pixel and can be drawn
  // without a blend.
  const bool alpha = sourceAlpha && !sourceAlpha->Full();
  // The tiles are made here, on this thread; the worker threads only fill them.
  std::vector<std::unique_ptr<TIEBitmap>> made;
  int64_t pixels = 0;
  for (TJob& j : jobs) {
    auto t = std::make_unique<TIEBitmap>();
    t->SetLocation(ieMemory);
    t->SetMinFileSize(int64_t{1} << 62);  // a cache on disk would cost more than it saves
    if (!t->Allocate(j.r.Width(), j.r.Height(), ie24RGB)) return -1;
    if (alpha) {
      TIEBitmap* a = t->AlphaChannel();
      if (!a || a->Width() != j.r.Width() || a->Height() != j.r.Height()) return -1;
    }
    // The job borrows the tile while made owns it. Both lists grow in step, so made[i] belongs to
    // jobs[i] when the tiles are stored below.
    j.tile = t.get();
    pixels += int64_t{j.r.Width()} * j.r.Height();
    made.push_back(std::move(t));
  }
  // A tile is the smallest unit of work, so more threads than tiles would be of no use.
  int32_t threads = std::min<int64_t>(IEThreadsFor(pixels), static_cast<int64_t>(jobs.size()));
  if (!IERowsShareable(source) || !IERowsShareable(const_cast<TIEBitmap*>(sourceAlpha)))
    threads = 1;
  std::atomic<bool> failed{false};
  const TResampleFilter filter = fTileKey.filter;
  auto fill = [&](int32_t i) {
    const TJob& j = jobs[static_cast<size_t>(i)];
    if (!IEZoomResamplePart(source, zw, zh, j.r.Left, j.r.Top, j.tile, filter, 1))
      failed.store(true, std::memory_order_relaxed);
  };
  if (threads <= 1) {
    for (int32_t i = 0; i < static_cast<int32_t>(jobs.size()); ++i) fill(i);
  } else {
    ParallelFor(static_cast<int32_t>(jobs.size()), threads, fill);
  }
  if (failed.load()) return -1;
  // Each id here was missing from fTiles when the jobs were listed, so no stored tile is replaced
  // and adding its bytes keeps the total right.
  for (size_t i = 0; i < jobs.size(); ++i) {
    TIEBitmap* t = made[i].get();
    t->fAlphaLocation = iaAlphaChannel;
    t->AssignDisplaySettings(fImage);
    fTileBytes += TileBytesOf(*t);
    fTiles[TileId(jobs[i].tx, jobs[i].ty)] = std::move(made[i]);
  }
  fTilePixels += pixels;
  return pixels;
}

// The last paint grown by half its size on every side and cut to the zoomed image. A paint of
// columns 400 to 1200 is 800 wide, so the area reaches from 0 to 1600, if the zoomed image is that
// wide.
TRect TIEZoomCache::KeptArea() const {
  const int64_t mx = fLastPaint.Width() / 2, my = fLastPaint.Height() / 2;
  return TRect::Saturated(fLastPaint.Left - mx, fLastPaint.Top - my, fLastPaint.Right + mx,
                          fLastPaint.Bottom + my)
      .Intersect(TRect{0, 0, fTileKey.zoomedWidth, fTileKey.zoomedHeight});
}

// Drops tiles farthest from the last paint first until the total fits. Tiles that the last paint
// touches are not candidates, so the total can stay above the budget when a single paint needs
// more than it allows.
void TIEZoomCache::KeepToBudget() {
  if (fTileBytes <= fBudget) return;
  std::vector<std::pair<int64_t, uint64_t>> order;
  const int32_t zw = fTileKey.zoomedWidth, zh = fTileKey.zoomedHeight;
  for (const auto& [id, t] : fTiles) {
    const TRect r = TileRect(static_cast<uint32_t>(id), static_cast<int64_t>(id >> 32), zw, zh);
    // What the last paint drew stays.
    if (!r.Intersect(fLastPaint).IsEmpty()) continue;
    order.push_back({Distance2(r, fLastPaint), id});
  }
  std::sort(order.begin(), order.end(), std::greater<>());
  for (const auto& [d, id] : order) {
    if (fTileBytes <= fBudget) break;
    auto it = fTiles.find(id);
    fTileBytes -= TileBytesOf(*it->second);
    fTiles.erase(it);
  }
}

// True while a tile of the kept area is missing and the image still has the stamp the tiles were
// made for. Before the first filtered paint there is no area to fill around.
bool TIEZoomCache::HasIdleWork() const {
  if (!fImage || fLastPaint.IsEmpty()) return false;
  // The image may have gone or changed since: the next paint brings the tiles in line first.
  if (fImage->ChangeStamp() != fImageStamp) return false;
  const TRect kept = KeptArea();
  if (kept.IsEmpty()) return false;
  // Within the budget: the area may be larger than it allows.
  const int64_t keptBytes = int64_t{kept.Width()} * kept.Height() * 4;
  if (fBudget > 0 && fTileBytes + int64_t{kZoomTile} * kZoomTile * 4 > fBudget &&
      keptBytes > fBudget)
    return false;
  for (int64_t ty = kept.Top / kZoomTile; ty <= (kept.Bottom - 1) / kZoomTile; ++ty)
    for (int64_t tx = kept.Left / kZoomTile; tx <= (kept.Right - 1) / kZoomTile; ++tx)
      if (!fTiles.count(TileId(tx, ty))) return true;
  return false;
}

// Does one slice of idle work and returns true if more remains, so the caller can simply call
// again.
bool TIEZoomCache::FillIdle(int64_t MaxPixels) {
  if (!HasIdleWork()) return false;
  // A negative limit would mean no limit to ComputeTiles, so the slice is raised to at least 1,
  // which still computes one tile.
  if (ComputeTiles(KeptArea(), std::max<int64_t>(MaxPixels, 1)) < 0) {
    fImage = nullptr;  // no memory for more: the paints compute what they need
    return false;
  }
  KeepToBudget();
  return HasIdleWork();
}

// Makes the pyramid level a paint at this zoom would read, ahead of that paint. It goes through
// SyncTiles, so calling it for another zoom or filter than the last paint's drops the tiles kept
// for that one.
bool TIEZoomCache::PreparePyramid(TIEBitmap* Image, int32_t ZoomedWidth, int32_t ZoomedHeight,
                                  TResampleFilter Filter) {
  if (ZoomedWidth <= 0 || ZoomedHeight <= 0 || !SyncTiles(Image, ZoomedWidth, ZoomedHeight, Filter))
    return false;
  return fPyramid.Level(fTileKey.level) != nullptr;
}

// Returns true when the area is drawn or there is nothing to draw, and false when the caller must
// draw it by the plain path. Each false return comes before Dest is written, so the caller starts
// from an untouched destination.
bool TIEZoomCache::Paint(TIEBitmap* Image, TIEBitmap* Dest, const TIERect* UpdRect, int32_t PosX,
                         int32_t PosY, int32_t Width, int32_t Height, int32_t ZoomedWidth,
                         int32_t ZoomedHeight, int32_t ZoomedX, int32_t ZoomedY, bool EnableAlpha,
                         bool SolidBackground, int32_t Transparency, double Opacity,
                         TResampleFilter Filter, const TIENearestSource* Nearest) {
  const bool nearest = Filter == rfNone;
  // The nearest window must pick the same source pixels as the plain path, so it needs the view's
  // own tables, already built.
  if (nearest && (!Nearest || !Nearest->X || !Nearest->Y || !Nearest->X->Built() ||
                  !Nearest->Y->Built() || !Nearest->XLUT || !Nearest->YLUT))
    return false;
  // Past this size the plain path, which the caller takes instead, is as good.
  constexpr int32_t kMaxZoomedSide = 1 << 16;
  if (!Dest || Dest->PixelFormat() != ie24RGB || !Serves(Image, nearest) || ZoomedWidth <= 0 ||
      ZoomedHeight <= 0 || ZoomedX < 0 || ZoomedY < 0 || ZoomedWidth > kMaxZoomedSide ||
      ZoomedHeight > kMaxZoomedSide)
    return false;
  const TIEPixelFormat format = Image->PixelFormat();
  TIEBitmap* alpha = Image->AlphaChannelOpt();

  // The destination pixels drawn, and the zoomed pixels they show.
  int64_t x1 = std::max(PosX, 0), y1 = std::max(PosY, 0);
  // Ends are inclusive and the smallest limit wins. With PosX 10, Width 800, a destination 640
  // wide, ZoomedWidth 500 and ZoomedX 100, the limits are 809, 639 and 10 + 500 - 100 - 1 = 409.
  // Column 409 then shows zoomed column 100 + (409 - 10) = 499, the last one.
  int64_t x2 = std::min<int64_t>(
      {int64_t{PosX} + Width - 1, Dest->Width() - 1, int64_t{PosX} + ZoomedWidth - ZoomedX - 1});
  int64_t y2 = std::min<int64_t>(
      {int64_t{PosY} + Height - 1, Dest->Height() - 1, int64_t{PosY} + ZoomedHeight - ZoomedY - 1});
  if (UpdRect) {
    x1 = std::max<int64_t>(x1, UpdRect->Left);
    y1 = std::max<int64_t>(y1, UpdRect->Top);
    x2 = std::min<int64_t>(x2, UpdRect->Right);
    y2 = std::min<int64_t>(y2, UpdRect->Bottom);
  }
  if (nearest) {
    // Exactly the span the plain path draws through the same tables, which may differ from the
    // above by the columns and rows its clipping drops at the edges.
    TIERenderClip clip;
    TIENearestSpan span;
    // If either call finds nothing to draw, the paint is already complete, hence true and not
    // false.
    if (!IEClipRender(Dest->Width(), Dest->Height(), Image->Width(), Image->Height(), PosX, PosY,
                      Width, Height, Nearest->SrcX, Nearest->SrcY, Nearest->SrcW, Nearest->SrcH,
                      clip) ||
        !IENearestSpan(clip, Dest->Width(), Dest->Height(), Image->Width(), Image->Height(),
                       UpdRect, Nearest->XLUT, Nearest->YLUT, false, span))
      return true;
    // A 1:1 span may be copied straight, not through the tables; and the window holds only the
    // zoomed image, while the tables may reach past it.
    if (clip.OneToOne() || clip.xd != std::max(PosX, 0) || clip.yd != std::max(PosY, 0) ||
        ZoomedX + (span.x2 - PosX) >= ZoomedWidth || ZoomedY + (span.y2 - PosY) >= ZoomedHeight)
      return false;
    x1 = span.x1;
    x2 = span.x2;
    y1 = span.y1;
    y2 = span.y2;
  }
  if (x2 < x1 || y2 < y1) return true;
  const int64_t zx1 = ZoomedX + (x1 - PosX), zx2 = ZoomedX + (x2 - PosX);
  const int64_t zy1 = ZoomedY + (y1 - PosY), zy2 = ZoomedY + (y2 - PosY);

  if (!nearest) {
    if (!SyncTiles(Image, ZoomedWidth, ZoomedHeight, Filter)) return false;
    // zx2 and zy2 are inclusive while TRect ends are exclusive, hence the + 1.
    const TRect need = TRect::Saturated(zx1, zy1, zx2 + 1, zy2 + 1);
    // Set before KeepToBudget runs, which spares the tiles under this area, and kept afterwards as
    // the centre for idle filling.
    fLastPaint = need;
    const int64_t computed = ComputeTiles(need, -1);
    if (computed < 0) {
      // Gives back the memory of all tiles before the caller falls back to the plain path.
      DropTiles(nullptr);
      return false;
    }
    if (computed > 0) ++fBuilds;
    // The tiles under the paint, gathered into one frame that is drawn by one blend (which lays
    // the view's background under it as it goes, see TIEBackgroundRows).
    const int32_t zw = ZoomedWidth, zh = ZoomedHeight;
    const int64_t tx1 = need.Left / kZoomTile, tx2 = (need.Right - 1) / kZoomTile;
    const int64_t ty1 = need.Top / kZoomTile, ty2 = (need.Bottom - 1) / kZoomTile;
    // ComputeTiles has succeeded, so every tile under need is present and at() finds it. A paint
    // within a single tile draws that tile directly, with fx and fy as its origin, and copies
    // nothing.
    TIEBitmap* frame = fTiles.at(TileId(tx1, ty1)).get();
    int64_t fx = tx1 * kZoomTile, fy = ty1 * kZoomTile;
    if (tx1 != tx2 || ty1 != ty2) {
      // Tiles can be mixed: after an edit that made part of the image transparent, the tiles left
      // in place have no alpha channel while the new ones do. One tile with alpha is enough to
      // give the frame a channel.
      bool alphaAny = false;
      for (int64_t ty = ty1; ty <= ty2; ++ty)
        for (int64_t tx = tx1; tx <= tx2; ++tx)
          alphaAny = alphaAny || fTiles.at(TileId(tx, ty))->AlphaChannelOpt();
      // The frame is reused while its size and the presence of alpha stay the same. Its old
      // content does not matter, because the tiles cover the whole of need.
      if (fFrame && (fFrame->Width() != need.Width() || fFrame->Height() != need.Height() ||
                     !fFrame->AlphaChannelOpt() != !alphaAny))
        fFrame.reset();
      if (!fFrame) {
        auto f = std::make_unique<TIEBitmap>();
        f->SetLocation(ieMemory);
        f->SetMinFileSize(int64_t{1} << 62);
        if (!f->Allocate(need.Width(), need.Height(), ie24RGB)) return false;
        if (alphaAny) {
          TIEBitmap* a = f->AlphaChannel();
          if (!a || a->Width() != need.Width() || a->Height() != need.Height()) return false;
        }
        fFrame = std::move(f);
      }
      TIEBitmap* fa = fFrame->AlphaChannelOpt();
      for (int64_t ty = ty1; ty <= ty2; ++ty)
        for (int64_t tx = tx1; tx <= tx2; ++tx) {
          TIEBitmap* t = fTiles.at(TileId(tx, ty)).get();
          TIEBitmap* ta = t->AlphaChannelOpt();
          const TRect r = TileRect(tx, ty, zw, zh).Intersect(need);
          // Where the needed part begins inside the tile; only tiles at the left and top edge of
          // need have an offset other than 0.
          const int64_t ox = r.Left - tx * kZoomTile, oy = r.Top - ty * kZoomTile;
          const auto n = static_cast<size_t>(r.Width());
          for (int32_t y = r.Top; y < r.Bottom; ++y) {
            const auto sy = static_cast<int32_t>(oy + (y - r.Top));
            std::memcpy(fFrame->GetScanline(y - need.Top) + 3 * int64_t{r.Left - need.Left},
                        t->GetScanline(sy) + 3 * ox, 3 * n);
            if (!fa) continue;
            // Where the tile has no alpha channel it is opaque, and 255 must be written, or values
            // of an earlier paint would remain in the reused frame.
            uint8_t* d = fa->GetScanline(y - need.Top) + (r.Left - need.Left);
            if (ta)
              std::memcpy(d, ta->GetScanline(sy) + ox, n);
            else
              std::memset(d, 255, n);
          }
        }
      // The alpha rows were copied in directly, so the flag is set by hand; a channel marked full
      // would have its transparency ignored.
      if (fa) fa->SetFull(false);
      fFrame->fAlphaLocation = iaAlphaChannel;
      fFrame->AssignDisplaySettings(Image);
      fFrame->Changed();
      frame = fFrame.get();
      fx = need.Left;
      fy = need.Top;
    }
    const TIERect visible{static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                          static_cast<int32_t>(x2), static_cast<int32_t>(y2)};
    int32_t* xlut = nullptr;
    int32_t* ylut = nullptr;
    const int32_t fw = frame->Width(), fh = frame->Height();
    // Drawn at its own size, so no second scaling takes place. The origin turns zoomed into
    // destination coordinates: with PosX 10 and ZoomedX 100, a frame that starts at zoomed column
    // 100 lands at 10. visible keeps a whole tile from being drawn beyond the requested area.
    frame->RenderToTIEBitmap(Dest, xlut, ylut, &visible, static_cast<int32_t>(PosX + fx - ZoomedX),
                             static_cast<int32_t>(PosY + fy - ZoomedY), fw, fh, 0, 0, fw, fh,
                             EnableAlpha, SolidBackground, Transparency, rfNone, true, ielNormal,
                             Opacity);
    KeepToBudget();
    return true;
  }
  TKey key;
  key.image = Image;
  key.imageStamp = Image->ChangeStamp();
  key.alpha = alpha;
  key.alphaStamp = alpha ? alpha->ChangeStamp() : 0;
  key.alphaFull = alpha && alpha->Full();
  key.width = Image->Width();
  key.height = Image->Height();
  key.zoomedWidth = ZoomedWidth;
  key.zoomedHeight = ZoomedHeight;
  key.format = format;
  key.alphaLocation = Image->AlphaLocation();
  key.filter = rfNone;
  // Tables of two zooms that round to one zoomed size pick different pixels.
  key.factorX = Nearest->X->Z100D();
  key.factorY = Nearest->Y->Z100D();
  if (!(key == fKey)) {
    fWindow.reset();
    fKey = TKey{};
  }
  // The first paint with a key only notes it and leaves the drawing to the plain path; the window
  // is built when the same key comes again. A zoom passed through once thus does not pay for a
  // window. The scroll position is not in the key, so scrolling counts as the same request, while
  // an edit changes the stamp and starts over.
  if (!fWindow && !(key == fNearestAsked)) {
    fNearestAsked = key;
    return false;
  }
  const bool covers = fWindow && zx1 >= fWindowX && zy1 >= fWindowY &&
                      zx2 < int64_t{fWindowX} + fWindow->Width() &&
                      zy2 < int64_t{fWindowY} + fWindow->Height();
  if (!covers) {
    // The whole zoomed image when it is not much larger than the destination; otherwise the part
    // needed with half as much again on every side, for the scrolls that follow.
    const int64_t budget = std::max<int64_t>(int64_t{4} * Dest->Width() * Dest->Height(), 1 << 18);
    int64_t wx1 = 0, wy1 = 0, wx2 = ZoomedWidth - 1, wy2 = ZoomedHeight - 1;
    if (int64_t{ZoomedWidth} * ZoomedHeight > budget) {
      // Zoomed columns 1000 to 1799 are 800 wide, so mx is 400 and the window spans 600 to 2199,
      // cut at the edges of the zoomed image.
      const int64_t mx = (zx2 - zx1 + 1) / 2, my = (zy2 - zy1 + 1) / 2;
      wx1 = std::max<int64_t>(0, zx1 - mx);
      wx2 = std::min<int64_t>(ZoomedWidth - 1, zx2 + mx);
      wy1 = std::max<int64_t>(0, zy1 - my);
      wy2 = std::min<int64_t>(ZoomedHeight - 1, zy2 + my);
    }
    const auto ww = static_cast<int32_t>(wx2 - wx1 + 1), wh = static_cast<int32_t>(wy2 - wy1 + 1);
    // The old window is freed before the new one is allocated, so both are not held at once. The
    // key goes with it, so a failure below leaves no key without its window.
    fWindow.reset();
    fKey = TKey{};
    auto window = std::make_unique<TIEBitmap>();
    window->SetLocation(ieMemory);
    window->SetMinFileSize(int64_t{1} << 62);  // a cache on disk would cost more than it saves
    if (!window->Allocate(ww, wh, format)) return false;
    if (!GatherNearest(Image, window.get(), *Nearest->X, *Nearest->Y, wx1, wy1)) return false;
    window->fColorProfile = Image->fColorProfile;
    window->fAlphaLocation = iaAlphaChannel;
    window->AssignDisplaySettings(Image);
    fWindow = std::move(window);
    fWindowX = static_cast<int32_t>(wx1);
    fWindowY = static_cast<int32_t>(wy1);
    // Set last, when the window is complete, so a matching key stands for usable pixels.
    fKey = key;
    ++fBuilds;
  }
  const TIERect visible{static_cast<int32_t>(x1), static_cast<int32_t>(y1),
                        static_cast<int32_t>(x2), static_cast<int32_t>(y2)};
  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  const int32_t ww = fWindow->Width(), wh = fWindow->Height();
  // The window already holds zoomed pixels, so it is drawn at its own size, shifted by its origin
  // in the zoomed image and limited to the span found above.
  fWindow->RenderToTIEBitmap(
      Dest, xlut, ylut, &visible, static_cast<int32_t>(PosX + int64_t{fWindowX} - ZoomedX),
      static_cast<int32_t>(PosY + int64_t{fWindowY} - ZoomedY), ww, wh, 0, 0, ww, wh, EnableAlpha,
      SolidBackground, Transparency, rfNone, true, ielNormal, Opacity);
  return true;
}

}  // namespace vellum
