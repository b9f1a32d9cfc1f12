/*
 * Keeps a bitmap's pixels in one block of rows stored bottom-up, with a colour table beside it for
 * indexed formats. Size and format changes build a new zeroed block, fill it from the old pixels
 * through ScanLine, and replace the members last, because reading the old pixels still depends on
 * the old size, format and table. Colours pass between formats as TRGBQuad values, which
 * PixelColor reads and SetPixelFormat writes.
 */
#include "platform/drawing/tbitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/drawing/tcanvas.h"
#include "platform/windows/metrics.h"

namespace vellum {

namespace {

// The device format has no depth of its own: it takes 32 or 24 bits from the screen.
int32_t BitsOf(TPixelFormat f) {
  switch (f) {
    case pf1bit:
      return 1;
    case pf8bit:
      return 8;
    case pf24bit:
      return 24;
    case pf32bit:
      return 32;
    case pfDevice:
    default:
      return GetScreenDeviceCaps(BITSPIXEL) >= 32 ? 32 : 24;
  }
}

std::vector<uint8_t> ZeroedBlock(int64_t rowLen, int32_t height) {
  int64_t bytes = 0;
  // The product is checked before the cast to size_t; a negative one turns huge as unsigned and
  // throws too. Callers have changed no member by then, so a failure leaves the bitmap as it was.
  if (__builtin_mul_overflow(rowLen, static_cast<int64_t>(height), &bytes) ||
      static_cast<uint64_t>(bytes) > std::numeric_limits<size_t>::max() / 2)
    throw std::bad_alloc();
  return std::vector<uint8_t>(static_cast<size_t>(bytes), 0);
}

// Squared distance without the reserved byte; at most 3 * 255 * 255 = 195075, so it fits.
int32_t Distance(TRGBQuad a, TRGBQuad b) {
  const int32_t db = a.rgbBlue - b.rgbBlue, dg = a.rgbGreen - b.rgbGreen, dr = a.rgbRed - b.rgbRed;
  return db * db + dg * dg + dr * dr;
}

}  // namespace

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

void TBitmap::Assign(const TBitmap* Source) {
  if (Source == this) return;
  if (!Source) {
    fBits.clear();
    fBits.shrink_to_fit();
    fColorTable.clear();
    fWidth = fHeight = 0;
    fPixelFormat = pfDevice;
    return;
  }
  // Both copies are made before any member changes, so a failed allocation leaves this bitmap
  // intact.
  std::vector<uint8_t> bits = Source->fBits;
  std::vector<TRGBQuad> table = Source->fColorTable;
  fBits = std::move(bits);
  fColorTable = std::move(table);
  fWidth = Source->fWidth;
  fHeight = Source->fHeight;
  fPixelFormat = Source->fPixelFormat;
}

TCanvas* TBitmap::Canvas() {
  // Made on first use and bound to this bitmap; Assign and the size and format changes leave it in
  // place.
  if (!fCanvas) fCanvas = std::make_unique<TCanvas>(this);
  return fCanvas.get();
}

int32_t TBitmap::BitsPerPixel() const { return BitsOf(fPixelFormat); }

std::vector<TRGBQuad> TBitmap::DefaultColorTable(int32_t BitCount) {
  std::vector<TRGBQuad> table;
  if (BitCount == 1) {
    table = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  } else if (BitCount == 8) {
    for (int i = 0; i < 256; ++i) {
      const auto v = static_cast<uint8_t>(i);
      table.push_back({v, v, v, 0});
    }
  }
  return table;
}

// Keeps the top-left part of the picture. Since rows are stored bottom-up, growing from height 3
// to 5 moves row 0 from slot 2 to slot 4.
void TBitmap::SetSize(int32_t NewWidth, int32_t NewHeight) {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  if (NewWidth == fWidth && NewHeight == fHeight) return;
  const int32_t bits = BitsPerPixel();
  const int64_t newLen = RowLenFor(NewWidth, bits);
  std::vector<uint8_t> block = ZeroedBlock(newLen, NewHeight);
  // Rows without pixels have nothing to carry over.
  const int32_t rows = NewWidth > 0 && fWidth > 0 ? std::min(fHeight, NewHeight) : 0;
  // Only the pixels that remain are copied, so padding and new pixels read as 0.
  const int64_t keptBits = static_cast<int64_t>(std::min(fWidth, NewWidth)) * bits;
  const auto len = static_cast<size_t>((keptBits + 7) / 8);
  // A side of 0 keeps no pixels: nothing to copy, and no row to visit.
  for (int32_t y = 0; len > 0 && y < rows; ++y) {
    uint8_t* dst = block.data() + static_cast<int64_t>(NewHeight - 1 - y) * newLen;
    std::memcpy(dst, ScanLine(y), len);
    // Clears the bits past the last kept pixel: 11 one-bit pixels take 2 bytes, and 0xFF00 >> 3
    // leaves 0xE0 in the low byte, keeping the top 3 bits.
    if (keptBits % 8 != 0) dst[len - 1] &= static_cast<uint8_t>(0xFF00 >> (keptBits % 8));
  }
  fBits = std::move(block);
  fWidth = NewWidth;
  fHeight = NewHeight;
}

TRGBQuad TBitmap::PixelColor(const uint8_t* Row, int32_t X) const {
  switch (BitsPerPixel()) {
    case 1:
      // The leftmost pixel is the highest bit: X = 10 reads byte 1, shifted right by 5.
      return ColorTable((Row[X >> 3] >> (7 - (X & 7))) & 1);
    case 8:
      return ColorTable(Row[X]);
    case 24:
      return {Row[X * 3], Row[X * 3 + 1], Row[X * 3 + 2], 0};
    default:
      return {Row[X * 4], Row[X * 4 + 1], Row[X * 4 + 2], Row[X * 4 + 3]};
  }
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  if (Value == fPixelFormat) return;
  const int32_t oldBits = BitsPerPixel(), newBits = BitsOf(Value);
  if (oldBits == newBits) {  // the device format and its explicit twin share one layout
    fPixelFormat = Value;
    return;
  }
  std::vector<TRGBQuad> table = fColorTable;
  // A table of the wrong size for the new depth gives way to the default one, which is empty above
  // 8 bits.
  if (static_cast<int32_t>(table.size()) != (newBits == 1 ? 2 : newBits == 8 ? 256 : 0))
    table = DefaultColorTable(newBits);
  const int64_t newLen = RowLenFor(fWidth, newBits);
  std::vector<uint8_t> block = ZeroedBlock(newLen, fHeight);
  // Rows without pixels have nothing to convert.
  for (int32_t y = 0; fWidth > 0 && y < fHeight; ++y) {
    const uint8_t* src = ScanLine(y);
    uint8_t* dst = block.data() + static_cast<int64_t>(fHeight - 1 - y) * newLen;
    for (int32_t x = 0; x < fWidth; ++x) {
      const TRGBQuad c = PixelColor(src, x);
      if (newBits <= 8) {
        int32_t best = 0;
        // The strict comparison lets the lowest index win among equally near entries.
        for (int32_t i = 1; i < static_cast<int32_t>(table.size()); ++i)
          if (Distance(c, table[i]) < Distance(c, table[best])) best = i;
        if (newBits == 8)
          dst[x] = static_cast<uint8_t>(best);
        else if (best)
          dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        uint8_t* p = dst + static_cast<int64_t>(x) * (newBits / 8);
        p[0] = c.rgbBlue;
        p[1] = c.rgbGreen;
        p[2] = c.rgbRed;
        if (newBits == 32) p[3] = c.rgbReserved;
      }
    }
  }
  fBits = std::move(block);
  fColorTable = std::move(table);
  fPixelFormat = Value;
}

uint8_t* TBitmap::ScanLine(int32_t Row) {
  return const_cast<uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(Row));
}

const uint8_t* TBitmap::ScanLine(int32_t Row) const {
  // Rows outside the bitmap, and a bitmap without pixels, give null.
  if (Row < 0 || Row >= fHeight || fBits.empty()) return nullptr;
  return fBits.data() + static_cast<int64_t>(fHeight - 1 - Row) * RowLen();
}

TRGBQuad TBitmap::ColorTable(int32_t Index) const {
  return Index >= 0 && Index < ColorTableSize() ? fColorTable[Index] : TRGBQuad{0, 0, 0, 0};
}

// Entries falling outside the table are skipped; the table never grows, and pixel indices stay as
// they are.
void TBitmap::SetColorTable(int32_t Start, int32_t Count, const TRGBQuad* Entries) {
  if (!Entries) return;
  for (int32_t i = 0; i < Count; ++i)
    if (Start + i >= 0 && Start + i < ColorTableSize()) fColorTable[Start + i] = Entries[i];
}

}  // namespace vellum
