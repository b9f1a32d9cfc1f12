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

// Threads a loop over Pixels pixels uses: 1 below kParallelPixels, else the global ThreadCount.
int32_t IEThreadsFor(int64_t Pixels);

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
