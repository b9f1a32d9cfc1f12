// The alpha channel of TIEBitmap: an owned ie8g image of the same size, 0 transparent, 255 opaque.
#include <cstring>

#include "imaging/bitmap/iebitmap.h"

namespace vellum {

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel() {
  auto alpha = std::make_unique<TIEBitmap>();
  alpha->fIsAlpha = true;
  return alpha;
}

TIEBitmap* TIEBitmap::GetAlphaChannel() {
  if (!fAlphaChannel) {
    auto alpha = CreateAsAlphaChannel();
    alpha->fMinFileSize = fMinFileSize;
    alpha->fOrigin = fOrigin;
    if (alpha->Allocate(fWidth, fHeight, ie8g, -1, 255)) {
      const size_t len = static_cast<size_t>(alpha->fRowLen);
      for (int32_t y = 0; y < alpha->fHeight; ++y) std::memset(alpha->GetScanline(y), 255, len);
      alpha->fFull = true;
    }
    alpha->fModified = false;
    fAlphaChannel = std::move(alpha);
  }
  return fAlphaChannel.get();
}

}  // namespace vellum
