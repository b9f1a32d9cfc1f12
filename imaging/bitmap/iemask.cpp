#include "imaging/bitmap/iemask.h"

namespace vellum {

void TIEMask::Allocate(int32_t Width, int32_t Height) {
  if (Width <= 0 || Height <= 0) {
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
}

TIEMask TIEMask::Resampled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t NewWidth,
                           int32_t NewHeight) const {
  TIEMask m(NewWidth, NewHeight);
  if (m.IsEmpty() || w <= 0 || h <= 0) return m;
  for (int32_t j = 0; j < NewHeight; ++j) {
    const int32_t sy = y + static_cast<int32_t>(static_cast<int64_t>(j) * h / NewHeight);
    for (int32_t i = 0; i < NewWidth; ++i) {
      const int32_t sx = x + static_cast<int32_t>(static_cast<int64_t>(i) * w / NewWidth);
      m.SetPixel(i, j, GetPixel(sx, sy));
    }
  }
  return m;
}

}  // namespace vellum
