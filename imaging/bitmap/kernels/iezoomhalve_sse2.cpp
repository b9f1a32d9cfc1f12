// SSE2 halving of the zoom pyramid (the x86-64 baseline): opaque rows four output pixels a step
// from 16-bit sums, rows with alpha one pixel a step, its colour sums divided in single precision;
// byte-exact with the plain loop, which does the pixels at a row's end.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "imaging/bitmap/kernels/iezoomhalve_kernels.h"

namespace vellum {

namespace {

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bytes j..j + 15 of (s0[j] + s0[j + 3] + s1[j] + s1[j + 3] + 2) >> 2: at j = 6 x + c, byte c of
// output pixel x.
inline __m128i Box16(const uint8_t* s0, const uint8_t* s1) {
  const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
  const __m128i a = Load(s0), b = Load(s0 + 3), c = Load(s1), d = Load(s1 + 3);
  __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z));
  lo = _mm_add_epi16(lo, _mm_add_epi16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(d, z)));
  __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z));
  hi = _mm_add_epi16(hi, _mm_add_epi16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(d, z)));
  lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
  return _mm_packus_epi16(lo, hi);
}

inline __m128i Mask(int32_t First) {
  alignas(16) uint8_t m[16] = {};
  for (int32_t i = First; i < First + 3; ++i) m[i] = 0xFF;
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

// Output pixel x of a row with alpha: the sums of colour times alpha of both rows' pixel pairs,
// by pairs of 16-bit products, and the rounded quotient in single precision, which is exact here:
// the dividend stays below 2^24 and a quotient that is not whole lies at least 1 / 1020 from the
// next whole number, far beyond its rounding error.
inline void AlphaPixel(uint8_t* d, uint8_t* da, const uint8_t* s0, const uint8_t* s1,
                       const uint8_t* a0, const uint8_t* a1, int32_t x) {
  const int64_t l = 2 * int64_t{x};
  const int32_t w0 = a0[l], w1 = a0[l + 1], w2 = a1[l], w3 = a1[l + 1];
  const int32_t sum = w0 + w1 + w2 + w3;
  da[x] = static_cast<uint8_t>((sum + 2) >> 2);
  // Colour of pixels 2x and 2x + 1 side by side, blue, green, red (the fourth pair weighs 0).
  const __m128i p0 = _mm_unpacklo_epi16(Load4(s0 + 3 * l), Load4(s0 + 3 * l + 3));
  const __m128i p1 = _mm_unpacklo_epi16(Load4(s1 + 3 * l), Load4(s1 + 3 * l + 3));
  const __m128i keep = _mm_set_epi32(0, -1, -1, -1);
  const __m128i q0 = _mm_and_si128(_mm_set1_epi32(w0 | w1 << 16), keep);
  const __m128i q1 = _mm_and_si128(_mm_set1_epi32(w2 | w3 << 16), keep);
  const __m128i t = _mm_add_epi32(_mm_madd_epi16(p0, q0), _mm_madd_epi16(p1, q1));
  const __m128 n = _mm_cvtepi32_ps(_mm_add_epi32(t, _mm_set1_epi32(sum / 2)));
  const __m128i o =
      _mm_cvttps_epi32(_mm_div_ps(n, _mm_set1_ps(static_cast<float>(std::max(sum, 1)))));
  const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(o, o), o));
  std::memcpy(d + 3 * int64_t{x}, &bytes, 3);
}

void RowSSE2(uint8_t* d, uint8_t* da, const uint8_t* s0, const uint8_t* s1, const uint8_t* a0,
             const uint8_t* a1, int32_t sw, int32_t x1, int32_t x2) {
  int32_t x = x1;
  if (!a0) {
    const __m128i m0 = Mask(0), m1 = Mask(3), m2 = Mask(6), m3 = Mask(9);
    // Reads reach byte 6 x + 26 of each row.
    for (; x + 3 <= x2 && 6 * int64_t{x} + 27 <= 3 * int64_t{sw}; x += 4) {
      const int64_t b = 6 * int64_t{x};
      const __m128i ra = Box16(s0 + b, s1 + b), rb = Box16(s0 + b + 8, s1 + b + 8);
      __m128i o = _mm_or_si128(_mm_and_si128(ra, m0), _mm_and_si128(_mm_srli_si128(ra, 3), m1));
      o = _mm_or_si128(o, _mm_and_si128(_mm_srli_si128(ra, 6), m2));
      o = _mm_or_si128(o, _mm_and_si128(_mm_srli_si128(rb, 1), m3));
      uint8_t* out = d + 3 * int64_t{x};
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), o);
      const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(o, 8));
      std::memcpy(out + 8, &last, 4);
    }
  }
  if (a0) {
    // Reads reach byte 6 x + 6 of each colour row.
    for (; x <= x2 && 6 * int64_t{x} + 7 <= 3 * int64_t{sw}; ++x)
      AlphaPixel(d, da, s0, s1, a0, a1, x);
  }
  if (x <= x2) IEHalveRowPlain(d, da, s0, s1, a0, a1, sw, x, x2);
}

}  // namespace

const TIEHalveKernelSet kHalveKernelsSSE2 = {RowSSE2};

}  // namespace vellum
