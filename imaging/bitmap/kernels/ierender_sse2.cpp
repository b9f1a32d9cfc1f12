// SSE2 kernels of the renderer (the x86-64 baseline). Byte-exact with the scalar set.
#include <emmintrin.h>

#include <cstring>

#include "imaging/bitmap/kernels/ierender_kernels.h"

namespace vellum {

namespace {

// 256 d + k (s - d) on eight 16-bit lanes, taken modulo 65536, is the exact sum, which lies in
// 0..65280; shifted right by 8 it is d + floor(k (s - d) / 256), the scalar formula.
inline __m128i BlendWords(__m128i d, __m128i s, __m128i k) {
  const __m128i t = _mm_add_epi16(_mm_slli_epi16(d, 8), _mm_mullo_epi16(k, _mm_sub_epi16(s, d)));
  return _mm_srli_epi16(t, 8);
}

// The per-byte k of eight 24-bit pixels (24 bytes) from their eight k words.
inline void ExpandK(__m128i k, __m128i& w0, __m128i& w1, __m128i& w2) {
  const __m128i lo = _mm_unpacklo_epi64(k, k);
  const __m128i hi = _mm_unpackhi_epi64(k, k);
  w0 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, _MM_SHUFFLE(1, 0, 0, 0)),
                           _MM_SHUFFLE(2, 2, 1, 1));
  w1 =
      _mm_shufflehi_epi16(_mm_shufflelo_epi16(k, _MM_SHUFFLE(3, 3, 3, 2)), _MM_SHUFFLE(1, 0, 0, 0));
  w2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, _MM_SHUFFLE(2, 2, 1, 1)),
                           _MM_SHUFFLE(3, 3, 3, 2));
}

inline __m128i Blend16Bytes(__m128i d, __m128i s, __m128i klo, __m128i khi) {
  const __m128i z = _mm_setzero_si128();
  const __m128i rlo = BlendWords(_mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(s, z), klo);
  const __m128i rhi = BlendWords(_mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(s, z), khi);
  return _mm_packus_epi16(rlo, rhi);
}

void Blend24SSE2(uint8_t* d, const uint8_t* u, const uint8_t* s, const uint8_t* k, int32_t n) {
  const __m128i z = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i kv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i));
    // Fully transparent runs keep what is under them.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(kv, z)) == 0xFFFF) {
      if (u != d) std::memcpy(d + 3 * i, u + 3 * i, 48);
      continue;
    }
    __m128i a0, a1, a2, b0, b1, b2;
    ExpandK(_mm_unpacklo_epi8(kv, z), a0, a1, a2);
    ExpandK(_mm_unpackhi_epi8(kv, z), b0, b1, b2);
    auto* dp = reinterpret_cast<__m128i*>(d + 3 * i);
    auto* up = reinterpret_cast<const __m128i*>(u + 3 * i);
    auto* sp = reinterpret_cast<const __m128i*>(s + 3 * i);
    const __m128i d0 = _mm_loadu_si128(up), d1 = _mm_loadu_si128(up + 1),
                  d2 = _mm_loadu_si128(up + 2);
    const __m128i s0 = _mm_loadu_si128(sp), s1 = _mm_loadu_si128(sp + 1),
                  s2 = _mm_loadu_si128(sp + 2);
    _mm_storeu_si128(dp, Blend16Bytes(d0, s0, a0, a1));
    _mm_storeu_si128(dp + 1, Blend16Bytes(d1, s1, a2, b0));
    _mm_storeu_si128(dp + 2, Blend16Bytes(d2, s2, b1, b2));
  }
  kRenderKernelsScalar.Blend24(d + 3 * i, u + 3 * i, s + 3 * i, k + i, n - i);
}

// The scalar loops below move each pixel as one 4-byte word and let the next pixel overwrite the
// fourth byte; the last pixel is moved as 3 bytes so nothing is written past the row.
void Gather24SSE2(uint8_t* d, const uint8_t* s, const int32_t* xi, int32_t n, int32_t Safe) {
  for (int32_t i = 0; i < n - 1; ++i) {
    const uint8_t* p = s + 3 * static_cast<int64_t>(xi[i]);
    if (xi[i] <= Safe) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      std::memcpy(d + 3 * i, &v, 4);
    } else {
      std::memcpy(d + 3 * i, p, 3);
    }
  }
  if (n > 0) std::memcpy(d + 3 * (n - 1), s + 3 * static_cast<int64_t>(xi[n - 1]), 3);
}

void Gray8ToRGB24SSE2(uint8_t* d, const uint8_t* g, int32_t n) {
  for (int32_t i = 0; i < n - 1; ++i) {
    const uint32_t v = g[i] * 0x010101u;
    std::memcpy(d + 3 * i, &v, 4);
  }
  if (n > 0) kRenderKernelsScalar.Gray8ToRGB24(d + 3 * (n - 1), g + n - 1, 1);
}

void RGBA32ToRGB24SSE2(uint8_t* d, uint8_t* a, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n - 1; ++i) {
    uint32_t v;
    std::memcpy(&v, s + 4 * i, 4);
    std::memcpy(d + 3 * i, &v, 4);
    if (a) a[i] = static_cast<uint8_t>(v >> 24);
  }
  if (n > 0)
    kRenderKernelsScalar.RGBA32ToRGB24(d + 3 * (n - 1), a ? a + n - 1 : nullptr, s + 4 * (n - 1),
                                       1);
}

// SSE2 has no gather; a plain loop of its own keeps this table free of the scalar one's
// initialisation order.
void Gather8SSE2(uint8_t* d, const uint8_t* s, const int32_t* xi, int32_t n, int32_t) {
  for (int32_t i = 0; i < n; ++i) d[i] = s[xi[i]];
}

}  // namespace

const TIERenderKernelSet kRenderKernelsSSE2 = {
    Blend24SSE2, Gather24SSE2, Gray8ToRGB24SSE2, RGBA32ToRGB24SSE2, nullptr, Gather8SSE2, nullptr};

}  // namespace vellum
