// Placeholder until the resampler arrives: answers false and leaves images untouched.
#include "imaging/bitmap/ieresample.h"

namespace vellum {

bool IEResampleBitmap(TIEBitmap*, TIEBitmap*, TResampleFilter) { return false; }
void IEGaussianBlur(TIEBitmap*, double) {}

}  // namespace vellum
