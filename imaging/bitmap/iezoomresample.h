// The display resampler: what the view shows of a 24-bit image at a filtered zoom. Colour is
// weighted by alpha (premultiplied, resampled, divided back), so a fully transparent pixel never
// lends its colour to its neighbours; the four samples of a pixel travel together through one
// pass across and one pass down, in 16-bit fixed point (kernels/iezoom_kernels.h), with the
// weights of the generic resampler (ieresample.h) rounded to 14 bits. Every pixel differs from the
// same resample in real numbers by at most 1 per channel, and depends only on its own place: a
// part gives exactly the pixels of the whole at that place, whatever the split into parts or
// threads.
//
// The bitmap's own resampling operations keep the generic resampler, which treats the alpha
// channel as an image of its own.
#pragma once

#include <cstdint>

#include "imaging/bitmap/ieresample.h"

namespace vellum {

class TIEBitmap;

// Whether IEZoomResamplePart serves Src with Filter: an ie24RGB image in memory or in a platform
// bitmap, with no alpha channel or an ie8g one of its size, and a kernel or area filter.
bool IEZoomResampleServes(TIEBitmap* Src, TResampleFilter Filter);

// The part of all of Src resampled to FullWidth x FullHeight that starts at column PartX and row
// PartY and has Dest's size, into Dest (ie24RGB, allocated). When Src has an alpha channel that is
// not full, Dest gets one of its size with the resampled alpha, and the colour of each pixel is
// that of the premultiplied sums divided by it (0 where alpha is 0). Rows go in bands to up to
// Threads threads (0: as many as the library's setting gives for the size). False, with Dest
// unspecified, when Src is not served, the part does not lie inside the full size, or a row of
// Src, Dest or their alpha channels cannot be had (a file-backed image whose read fails).
bool IEZoomResamplePart(TIEBitmap* Src, int32_t FullWidth, int32_t FullHeight, int32_t PartX,
                        int32_t PartY, TIEBitmap* Dest, TResampleFilter Filter,
                        int32_t Threads = 0);

}  // namespace vellum
