// Portable row kernels and the run-time choice between them and the SSE2 and AVX2 ones.
#include "imaging/bitmap/kernels/iepixelkernels.h"

#include <cstring>

#include "platform/os/cpu.h"

namespace vellum::detail {

namespace {

void FillPattern3Portable(uint8_t* Dst, const uint8_t* Pattern, int32_t Count) {
  // Needed because the seed copy below writes three bytes whatever Count is.
  if (Count <= 0) return;
  std::memcpy(Dst, Pattern, 3);
  // Doubling copies: each memcpy repeats what is already written, so the pattern stays aligned.
  int64_t done = 3;
  // Widened before multiplying, since Count * 3 can exceed 32 bits.
  const int64_t total = static_cast<int64_t>(Count) * 3;
  while (done < total) {
    // n never exceeds done, so source and destination don't overlap, as memcpy requires. With
    // Count 5, done goes 3, 6, 12, 15, the last copy cut to 3 bytes.
    const int64_t n = done < total - done ? done : total - done;
    std::memcpy(Dst + done, Dst, static_cast<size_t>(n));
    done += n;
  }
}

template <int kBytes>
bool TransparentRowPortable(const uint8_t* Pixels, uint8_t* Alpha, int32_t Count, TRGB Lo, TRGB Hi,
                            uint8_t A) {
  bool any = false;
  for (int32_t x = 0; x < Count; ++x, Pixels += kBytes) {
    const uint8_t b = Pixels[0], g = Pixels[1], r = Pixels[2];
    // Both bounds are inclusive; a channel whose Lo exceeds its Hi matches nothing. Alpha of
    // unmatched pixels keeps its old value.
    if (b >= Lo.b && b <= Hi.b && g >= Lo.g && g <= Hi.g && r >= Lo.r && r <= Hi.r) {
      Alpha[x] = A;
      any = true;
    }
  }
  return any;
}

// Must follow the field order of TPixelKernels: the two row scans share a type, so swapping them
// would still compile.
const TPixelKernels kPortable = {FillPattern3Portable, TransparentRowPortable<3>,
                                 TransparentRowPortable<4>};

}  // namespace

const TPixelKernels& PortablePixelKernels() { return kPortable; }

const TPixelKernels* AVX2PixelKernels() {
  static const bool has = CpuSimdLevel() == TSimdLevel::AVX2;
  return has ? &AVX2PixelKernelTable() : nullptr;
}

const TPixelKernels& PixelKernels() {
  // Initialised on the first call only, so a later change in what SimdLevel returns has no effect
  // here.
  static const TPixelKernels* chosen = [] {
    switch (SimdLevel()) {
      case TSimdLevel::AVX2:
        return &AVX2PixelKernelTable();
      case TSimdLevel::SSE2:
        return &SSE2PixelKernelTable();
      default:
        return &kPortable;
    }
  }();
  return *chosen;
}

}  // namespace vellum::detail
