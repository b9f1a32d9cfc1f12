// Rows of large images split into bands for the worker threads (platform/os/threadpool.h), and the
// walking order of rows in memory. Internal to the library's pixel loops.
#pragma once

#include <cstdint>
#include <functional>

namespace vellum {

class TIEBitmap;

// Below this many pixels a loop stays on the calling thread: handing out the work would cost more
// than it saves.
inline constexpr int64_t kParallelPixels = int64_t{1} << 20;

// The kinds of pixel loop, by how much work a pixel costs against the hand-off to the workers.
enum class TIEWork {
  // Arithmetic per pixel (resampling, conversions, blends): threads gain from kParallelPixels.
  Compute,
  // Bytes moved and nothing else (a memcpy per row): a core copies a 1080p frame of 24-bit pixels
  // (6 MB) in about 0.2 ms warm, less than waking and joining the workers costs, so threads gain
  // only on larger spans (bench/render.cpp: at 3840 x 2160 on all threads the copy takes half the
  // time of one, at 1920 x 1080 warm twice the time).
  Copy,
};

// The pixels from which a loop of Kind goes to the worker threads.
inline constexpr int64_t kParallelPixelsOf(TIEWork Kind) {
  return Kind == TIEWork::Copy ? int64_t{6} << 20 : kParallelPixels;
}

// Threads a loop of Kind over Pixels pixels uses: 1 below kParallelPixelsOf(Kind), else the global
// ThreadCount.
int32_t IEThreadsFor(int64_t Pixels, TIEWork Kind = TIEWork::Compute);

// Whether several threads may address rows of b at once: memory and platform-bitmap storage (its
// row addresses settled first, here), not file storage, whose rows share one mapping, nor a virtual
// image. Null counts as shareable.
bool IERowsShareable(TIEBitmap* b);

// Runs Body(first, last) over consecutive bands that cover First..Last (inclusive), on up to
// Threads threads; one band when Threads is 1.
void IEParallelRows(int32_t First, int32_t Last, int32_t Threads,
                    const std::function<void(int32_t, int32_t)>& Body);

// True when row y + 1 of b lies below row y in memory, as in bottom-up storage: loops whose result
// does not depend on the order then walk from the last row up, which the prefetchers follow.
bool IERowsDescend(TIEBitmap* b);

}  // namespace vellum
