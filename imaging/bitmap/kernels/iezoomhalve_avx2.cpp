// AVX2 halving of the zoom pyramid: opaque rows in 16-bit sums of 16 bytes a register, output
// pixels gathered by byte shuffles, eight a step; rows with alpha as the SSE2 set does them.
// Byte-exact with the plain loop, as the SSE2 one.
#include <immintrin.h>

#include <cstring>

#include "imaging/bitmap/kernels/iezoomhalve_kernels.h"

namespace vellum {

namespace {

inline __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Bytes j..j + 15 of (s0[j] + s0[j + 3] + s1[j] + s1[j + 3] + 2) >> 2: at j = 6 x + c, byte c of
// output pixel x.
inline __m128i Box16(const uint8_t* s0, const uint8_t* s1) {
  __m256i t = _mm256_add_epi16(_mm256_add_epi16(Widen(s0), Widen(s0 + 3)),
                               _mm256_add_epi16(Widen(s1), Widen(s1 + 3)));
  t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(2)), 2);
  return _mm_packus_epi16(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
}

void RowAVX2(uint8_t* d, uint8_t* da, const uint8_t* s0, const uint8_t* s1, const uint8_t* a0,
             const uint8_t* a1, int32_t sw, int32_t x1, int32_t x2) {
  // Rows with alpha wait on the division, which the SSE2 set does as fast.
  if (a0) {
    kHalveKernelsSSE2.Row(d, da, s0, s1, a0, a1, sw, x1, x2);
    return;
  }
  int32_t x = x1;
  // Output pixels 0 to 2 from the first 16 bytes, pixel 3 (bytes 18 to 20) from the next,
  // which start at byte 12.
  const __m128i first = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
  const __m128i next = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, 6, 7, 8, -1, -1, -1, -1);
  // Reads reach byte 6 x + 54 of each row.
  for (; x + 7 <= x2 && 6 * int64_t{x} + 55 <= 3 * int64_t{sw}; x += 8) {
    const int64_t b = 6 * int64_t{x};
    uint8_t* out = d + 3 * int64_t{x};
    const __m128i p = _mm_or_si128(_mm_shuffle_epi8(Box16(s0 + b, s1 + b), first),
                                   _mm_shuffle_epi8(Box16(s0 + b + 12, s1 + b + 12), next));
    const __m128i q = _mm_or_si128(_mm_shuffle_epi8(Box16(s0 + b + 24, s1 + b + 24), first),
                                   _mm_shuffle_epi8(Box16(s0 + b + 36, s1 + b + 36), next));
    // Twelve bytes of p, then twelve of q.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(p, _mm_slli_si128(q, 12)));
    const int64_t rest = _mm_cvtsi128_si64(_mm_srli_si128(q, 4));
    std::memcpy(out + 16, &rest, 8);
  }
  if (x <= x2) IEHalveRowPlain(d, nullptr, s0, s1, nullptr, nullptr, sw, x, x2);
}

}  // namespace

const TIEHalveKernelSet kHalveKernelsAVX2 = {RowAVX2};

}  // namespace vellum
