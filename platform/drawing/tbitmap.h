// TBitmap: the platform's device-independent bitmap. Rows are stored bottom-up (the last picture
// row first) and padded to 32 bits; 1-, 8-, 24- and 32-bit pixels; 1- and 8-bit bitmaps carry a
// colour table (2 and 256 entries). Width, height and pixel format can be changed at any time, by
// the image that holds the bitmap or by anyone else; the pixels are kept (top-left anchored) and
// converted. Canvas() draws on it (platform/tcanvas.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/tobject.h"

namespace vellum {

// pfDevice is the screen's own format (its depth comes from the screen device, 24 bits here).
enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf8bit, pf24bit, pf32bit };

struct TRGBQuad {
  uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
  bool operator==(const TRGBQuad&) const = default;
};
static_assert(sizeof(TRGBQuad) == 4);

class TCanvas;

class TBitmap : public TObject {
 public:
  TBitmap();
  ~TBitmap() override;

  // Copies Source's size, format, pixels and colour table (nullptr empties this bitmap). Throws
  // std::bad_alloc, leaving this bitmap as it was, when the pixels cannot be had.
  void Assign(const TBitmap* Source);
  // The canvas that draws on this bitmap, created on first use and owned by the bitmap; it follows
  // the bitmap's size and format.
  TCanvas* Canvas();

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  // Resizing keeps the pixels that remain; new ones are 0. Throws std::bad_alloc (leaving the
  // bitmap as it was) when the pixels cannot be had; negative sizes count as 0.
  void SetWidth(int32_t Value) { SetSize(Value, fHeight); }
  void SetHeight(int32_t Value) { SetSize(fWidth, Value); }
  void SetSize(int32_t NewWidth, int32_t NewHeight);
  bool Empty() const { return fWidth == 0 || fHeight == 0; }

  TPixelFormat PixelFormat() const { return fPixelFormat; }
  // Converts every pixel to the new format; reducing to 1 or 8 bits picks the nearest entry of the
  // colour table (black and white, or a gray ramp, when the bitmap had no table). Throws
  // std::bad_alloc as SetSize does.
  void SetPixelFormat(TPixelFormat Value);
  int32_t BitsPerPixel() const;
  // Bytes per row, padded to 32 bits.
  int64_t RowLen() const { return RowLenFor(fWidth, BitsPerPixel()); }

  // Picture row Row (0 is the top); nullptr outside the bitmap. Rows lie bottom-up in one block, so
  // ScanLine(Height() - 1) is the block's first byte.
  uint8_t* ScanLine(int32_t Row);
  const uint8_t* ScanLine(int32_t Row) const;

  // The colour table: 2 entries for 1 bit, 256 for 8 bits, none otherwise. Entries outside it are
  // ignored when set and read as 0.
  int32_t ColorTableSize() const { return static_cast<int32_t>(fColorTable.size()); }
  TRGBQuad ColorTable(int32_t Index) const;
  void SetColorTable(int32_t Start, int32_t Count, const TRGBQuad* Entries);

  static int64_t RowLenFor(int64_t Width, int32_t BitCount) {
    return (Width * BitCount + 31) / 32 * 4;
  }

 private:
  TRGBQuad PixelColor(const uint8_t* Row, int32_t X) const;
  static std::vector<TRGBQuad> DefaultColorTable(int32_t BitCount);

  int32_t fWidth = 0, fHeight = 0;
  TPixelFormat fPixelFormat = pfDevice;
  std::vector<uint8_t> fBits;
  std::vector<TRGBQuad> fColorTable;
  std::unique_ptr<TCanvas> fCanvas;
};

}  // namespace vellum
