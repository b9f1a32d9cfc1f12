// TIEMask: a per-pixel mask over an image, one byte per pixel, non-zero inside. The renderer limits
// an image's display adjustments to it; a view keeps its selection in one of the image's size,
// through which the processing frame copies a processed region back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellum {

class TIEBitmap;

// An empty mask (no size) restricts nothing.
class TIEMask {
 public:
  TIEMask() = default;
  TIEMask(int32_t Width, int32_t Height) { Allocate(Width, Height); }
  // Every pixel starts outside.
  void Allocate(int32_t Width, int32_t Height);
  bool IsEmpty() const { return fWidth <= 0 || fHeight <= 0; }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  // Pixels outside the mask's area read as 0 and are not written.
  uint8_t GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, uint8_t Value);
  // The mask of the source area (x, y, w, h) scaled to NewWidth x NewHeight by nearest pixel.
  TIEMask Resampled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t NewWidth,
                    int32_t NewHeight) const;

  void Fill(uint8_t Value);
  // The inclusive rectangle, clipped to the mask.
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t Value);
  // A new size; with KeepContent the common part stays, otherwise every pixel is outside.
  void Resize(int32_t NewWidth, int32_t NewHeight, bool KeepContent);
  // No pixel is inside (also true for a mask without size).
  bool IsBlank() const { return X2() < 0; }
  // The inclusive bounding box of the pixels inside; X2 and Y2 are -1 when none is.
  int32_t X1() const { return Box().x1; }
  int32_t Y1() const { return Box().y1; }
  int32_t X2() const { return Box().x2; }
  int32_t Y2() const { return Box().y2; }
  // Copies the pixels inside the mask from Source to Dest, which must share a pixel format.
  // SrcOnlyMask: Source holds only the bounding box (its (0, 0) is (X1, Y1)); DstOnlyMask: the
  // same for Dest. UseAlphaChannel also copies the alpha channel's samples (creating Dest's when
  // Source has one). Pixels outside either image are skipped. False when the formats differ or
  // a row could not be brought in.
  bool CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool DstOnlyMask, bool SrcOnlyMask,
                    bool UseAlphaChannel) const;

 private:
  struct TBox {
    int32_t x1 = 0, y1 = 0, x2 = -1, y2 = -1;
  };
  const TBox& Box() const;

  int32_t fWidth = 0, fHeight = 0;
  std::vector<uint8_t> fBits;
  mutable TBox fBox;
  mutable bool fBoxValid = false;
};

}  // namespace vellum
