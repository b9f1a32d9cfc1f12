// Pixel-format conversion of TIEBitmap. For now only an empty image can change its format.
#include "imaging/bitmap/iebitmap.h"

namespace vellum {

void TIEBitmap::SetPixelFormat(TIEPixelFormat Value) {
  if (Value == fPixelFormat) return;
  if (IsEmpty()) fPixelFormat = Value;
}

}  // namespace vellum
