// Fills of TIEBitmap. For now only the allocation hook exists: a new image keeps whatever its
// storage holds until the fill operations arrive.
#include "imaging/bitmap/iebitmap.h"

namespace vellum {

void TIEBitmap::AllocateFill(double /*FillValue*/, int32_t /*Alpha*/) {}

}  // namespace vellum
