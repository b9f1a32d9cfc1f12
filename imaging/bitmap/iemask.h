// TIEMask: a per-pixel mask over an image, one byte per pixel, non-zero inside. The renderer limits
// an image's display adjustments to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vellum {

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

 private:
  int32_t fWidth = 0, fHeight = 0;
  std::vector<uint8_t> fBits;
};

}  // namespace vellum
