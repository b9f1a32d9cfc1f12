/*
 * Spreads work on image rows over threads. IEThreadsFor gives a thread count for the amount of
 * work, IERowsShareable tells whether an image's rows may be addressed from several threads at
 * once, and IEParallelRows cuts a row range into bands and runs the body on each.
 */
#include "imaging/bitmap/ieparallel.h"

#include <algorithm>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/settings/iesettings.h"
#include "platform/os/threadpool.h"

namespace vellum {

int32_t IEThreadsFor(int64_t Pixels, TIEWork Kind) {
  if (Pixels < kParallelPixelsOf(Kind)) return 1;
  return std::max(1, GetGlobalSettings()->ThreadCount());
}

bool IERowsShareable(TIEBitmap* b) {
  if (!b) return true;
  if (b->fIsVirtual) return false;
  switch (b->Location()) {
    case ieMemory:
      return true;
    case ieTBitmap:
      // The first row address brings the image up to date with its platform bitmap; after that
      // row addresses are only read.
      if (b->Height() > 0) b->GetScanline(0);
      return true;
    default:
      // Rows of a file-backed image come in through a working row and lists kept in the image
      // itself, which threads would change under each other.
      return false;
  }
}

void IEParallelRows(int32_t First, int32_t Last, int32_t Threads,
                    const std::function<void(int32_t, int32_t)>& Body) {
  if (Last < First) return;
  const int64_t rows = int64_t{Last} - First + 1;
  constexpr int64_t kMinBandRows = 16;
  // With 100 rows and 8 threads, 100 / 16 allows 6 bands; fewer than 32 rows make a single band,
  // run directly on the calling thread.
  const int32_t bands = static_cast<int32_t>(
      std::clamp<int64_t>(std::min<int64_t>(Threads, rows / kMinBandRows), 1, rows));
  if (bands <= 1) return Body(First, Last);
  ParallelFor(bands, bands, [&](int32_t i) {
    // Each band ends just before the next one starts, so no row is skipped or done twice: 100 rows
    // in 6 bands give 0-15, 16-32, 33-49 and so on up to 83-99, relative to First.
    const int32_t a = static_cast<int32_t>(First + rows * i / bands);
    const int32_t b = static_cast<int32_t>(First + rows * (i + 1) / bands - 1);
    Body(a, b);
  });
}

bool IERowsDescend(TIEBitmap* b) {
  if (!b || b->fIsVirtual || b->Height() < 2 || b->Location() == ieFile) return false;
  const uint8_t* r0 = b->GetScanline(0);
  const uint8_t* r1 = b->GetScanline(1);
  return r0 && r1 && r1 < r0;
}

}  // namespace vellum
