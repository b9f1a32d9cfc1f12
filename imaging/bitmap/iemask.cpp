/*
 * Stores the mask row by row in one byte array and derives the bounding box of its non-zero bytes
 * on demand. Methods that change pixels leave fBoxValid false, and the next Box call rescans the
 * array and caches the result; IsBlank and the edge getters go through it. CopyIEBitmap walks only
 * that box and treats each mask byte as a yes or no, whatever its non-zero value.
 */
#include "imaging/bitmap/iemask.h"

#include <algorithm>
#include <cstring>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iebytes.h"

namespace vellum {

void TIEMask::Allocate(int32_t Width, int32_t Height) {
  fBoxValid = false;
  if (Width <= 0 || Height <= 0) {
    // Both sides drop to zero together, so a request for 10 x 0 does not leave a width with no
    // pixels behind it.
    fWidth = fHeight = 0;
    fBits.clear();
    return;
  }
  fWidth = Width;
  fHeight = Height;
  fBits.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), 0);
}

uint8_t TIEMask::GetPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return 0;
  return fBits[static_cast<size_t>(y) * fWidth + x];
}

void TIEMask::SetPixel(int32_t x, int32_t y, uint8_t Value) {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
  fBits[static_cast<size_t>(y) * fWidth + x] = Value;
  fBoxValid = false;
}

TIEMask TIEMask::Resampled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t NewWidth,
                           int32_t NewHeight) const {
  TIEMask m(NewWidth, NewHeight);
  if (m.IsEmpty() || w <= 0 || h <= 0) return m;
  for (int32_t j = 0; j < NewHeight; ++j) {
    // Multiplied in 64 bits and rounded down: an h of 10 reduced to 4 rows reads rows 0, 2, 5 and
    // 7 counted from y. Parts of the area outside this mask come back from GetPixel as 0.
    const int32_t sy = y + static_cast<int32_t>(static_cast<int64_t>(j) * h / NewHeight);
    for (int32_t i = 0; i < NewWidth; ++i) {
      const int32_t sx = x + static_cast<int32_t>(static_cast<int64_t>(i) * w / NewWidth);
      m.SetPixel(i, j, GetPixel(sx, sy));
    }
  }
  return m;
}

void TIEMask::Fill(uint8_t Value) {
  std::fill(fBits.begin(), fBits.end(), Value);
  fBoxValid = false;
}

void TIEMask::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t Value) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  // For a mask without size this gives -1, and the test below returns before fBits is indexed.
  x2 = std::min(x2, fWidth - 1);
  y2 = std::min(y2, fHeight - 1);
  if (x1 > x2 || y1 > y2) return;
  for (int32_t y = y1; y <= y2; ++y)
    std::memset(&fBits[static_cast<size_t>(y) * fWidth + x1], Value,
                static_cast<size_t>(x2 - x1 + 1));
  fBoxValid = false;
}

void TIEMask::Resize(int32_t NewWidth, int32_t NewHeight, bool KeepContent) {
  if (!KeepContent || NewWidth <= 0 || NewHeight <= 0) {
    Allocate(NewWidth, NewHeight);
    return;
  }
  TIEMask m(NewWidth, NewHeight);
  // Rows are copied one at a time because their offsets change with the width: going from 4 to 6
  // pixels wide, row 1 moves from offset 4 to offset 6.
  const int32_t w = std::min(fWidth, NewWidth), h = std::min(fHeight, NewHeight);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(&m.fBits[static_cast<size_t>(y) * NewWidth],
                &fBits[static_cast<size_t>(y) * fWidth], static_cast<size_t>(w));
  *this = std::move(m);
}

const TIEMask::TBox& TIEMask::Box() const {
  if (fBoxValid) return fBox;
  // Starts inside out, so the first non-zero pixel replaces all the edges through min and max. If
  // there is none, x2 is still -1 after the scan.
  fBox = TBox{fWidth, fHeight, -1, -1};
  for (int32_t y = 0; y < fHeight; ++y) {
    const uint8_t* row = &fBits[static_cast<size_t>(y) * fWidth];
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < fWidth; ++x)
      if (row[x]) {
        if (first < 0) first = x;
        last = x;
      }
    if (first < 0) continue;
    fBox.x1 = std::min(fBox.x1, first);
    fBox.x2 = std::max(fBox.x2, last);
    fBox.y1 = std::min(fBox.y1, y);
    // Rows are visited downwards, so the latest one with a pixel inside is the bottom edge.
    fBox.y2 = y;
  }
  if (fBox.x2 < 0) fBox = TBox{};
  fBoxValid = true;
  return fBox;
}

bool TIEMask::CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool DstOnlyMask, bool SrcOnlyMask,
                           bool UseAlphaChannel) const {
  if (!Dest || !Source || Dest->PixelFormat() != Source->PixelFormat()) return false;
  if (IsBlank()) return true;
  const TBox& b = Box();
  // Offsets from mask to image coordinates. With x1 at 30 and only SrcOnlyMask set, mask column 32
  // reads source column 2 and writes destination column 32.
  const int32_t sdx = SrcOnlyMask ? b.x1 : 0, sdy = SrcOnlyMask ? b.y1 : 0;
  const int32_t ddx = DstOnlyMask ? b.x1 : 0, ddy = DstOnlyMask ? b.y1 : 0;
  const int32_t bits = Source->BitCount();
  // Comes out as 0 for 1-bit images, which take the bit path in the loop instead.
  const size_t bytes = static_cast<size_t>(bits / 8);
  TIEBitmap* srcAlpha =
      UseAlphaChannel && Source->HasAlphaChannel(false) ? Source->AlphaChannel() : nullptr;
  // Asked for only when there is source alpha to copy, so Dest does not gain a channel needlessly.
  TIEBitmap* dstAlpha = srcAlpha ? Dest->AlphaChannel() : nullptr;
  bool complete = true;
  for (int32_t y = b.y1; y <= b.y2; ++y) {
    const int32_t sy = y - sdy, dy = y - ddy;
    if (sy < 0 || sy >= Source->Height() || dy < 0 || dy >= Dest->Height()) continue;
    const uint8_t* m = &fBits[static_cast<size_t>(y) * fWidth];
    uint8_t* srow = Source->Scanline(sy);
    uint8_t* drow = Dest->Scanline(dy);
    // A file-backed row that cannot be brought in (no memory for it) is not copied.
    if (!srow || !drow) {
      complete = false;
      continue;
    }
    for (int32_t x = b.x1; x <= b.x2; ++x) {
      if (!m[x]) continue;
      const int32_t sx = x - sdx, dx = x - ddx;
      if (sx < 0 || sx >= Source->Width() || dx < 0 || dx >= Dest->Width()) continue;
      if (bits == 1) {
        IEPutBit(drow, dx, IEGetBit(srow, sx));
      } else {
        std::memcpy(drow + static_cast<size_t>(dx) * bytes, srow + static_cast<size_t>(sx) * bytes,
                    bytes);
      }
      if (dstAlpha) dstAlpha->SetPixels_ie8(dx, dy, srcAlpha->GetPixels_ie8(sx, sy));
    }
  }
  // Called even when rows were skipped, as others may have been written.
  Dest->Changed();
  return complete;
}

}  // namespace vellum
