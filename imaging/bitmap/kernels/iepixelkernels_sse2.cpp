// SSE2 row kernels, for x86-64 CPUs without AVX2 (SSE2 is part of the baseline, so no flag and no
// CPU check are needed). Each must give the bytes of its portable twin. As in the AVX2 source, no
// library templates are used here.
#include <emmintrin.h>

#include <cstring>

#include "imaging/bitmap/kernels/iepixelkernels.h"

namespace vellum::detail {

namespace {

void FillPattern3SSE2(uint8_t* Dst, const uint8_t* Pattern, int32_t Count) {
  if (Count <= 0) return;
  // 48 bytes hold the pattern a whole number of times and fill three registers.
  alignas(16) uint8_t pat[48];
  for (int i = 0; i < 48; ++i) pat[i] = Pattern[i % 3];
  const __m128i p0 = _mm_load_si128(reinterpret_cast<const __m128i*>(pat));
  const __m128i p1 = _mm_load_si128(reinterpret_cast<const __m128i*>(pat + 16));
  const __m128i p2 = _mm_load_si128(reinterpret_cast<const __m128i*>(pat + 32));
  const int64_t total = static_cast<int64_t>(Count) * 3;
  int64_t i = 0;
  for (; i + 48 <= total; i += 48) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i), p0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i + 16), p1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + i + 32), p2);
  }
  std::memcpy(Dst + i, pat, static_cast<size_t>(total - i));
}

// For 12 in-range flags (three channels of four pixels, a set bit per channel in range), the four
// pixel flags: bit i set when bits 3i, 3i+1 and 3i+2 all are.
struct TTripleTable {
  uint8_t v[4096];
};
constexpr TTripleTable MakeTripleTable() {
  TTripleTable t{};
  for (int m = 0; m < 4096; ++m) {
    int out = 0;
    for (int i = 0; i < 4; ++i)
      if (((m >> (3 * i)) & 7) == 7) out |= 1 << i;
    t.v[m] = static_cast<uint8_t>(out);
  }
  return t;
}
constexpr TTripleTable kTriples = MakeTripleTable();

inline __m128i Bounds(TRGB c, int k) {
  alignas(16) uint8_t t[16];
  const uint8_t ch[3] = {c.b, c.g, c.r};
  for (int j = 0; j < 16; ++j) t[j] = ch[(16 * k + j) % 3];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(t));
}

// 0xFF in a byte exactly when the byte lies in lo..hi.
inline __m128i InRange(__m128i x, __m128i lo, __m128i hi) {
  const __m128i d = _mm_or_si128(_mm_subs_epu8(lo, x), _mm_subs_epu8(x, hi));
  return _mm_cmpeq_epi8(d, _mm_setzero_si128());
}

// The 16 bits of Mask spread to 16 bytes: byte i is 0xFF when bit i is set.
inline __m128i ExpandMask(uint32_t Mask) {
  const __m128i bits = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  const __m128i bytes =
      _mm_set_epi64x(static_cast<int64_t>(((Mask >> 8) & 0xFF) * 0x0101010101010101ull),
                     static_cast<int64_t>((Mask & 0xFF) * 0x0101010101010101ull));
  return _mm_cmpeq_epi8(_mm_and_si128(bytes, bits), bits);
}

inline void Blend(uint8_t* Alpha, __m128i a, __m128i match) {
  __m128i* dst = reinterpret_cast<__m128i*>(Alpha);
  const __m128i old = _mm_loadu_si128(dst);
  _mm_storeu_si128(dst, _mm_or_si128(_mm_and_si128(match, a), _mm_andnot_si128(match, old)));
}

bool TransparentRow24SSE2(const uint8_t* Pixels, uint8_t* Alpha, int32_t Count, TRGB Lo, TRGB Hi,
                          uint8_t A) {
  const __m128i lo0 = Bounds(Lo, 0), lo1 = Bounds(Lo, 1), lo2 = Bounds(Lo, 2);
  const __m128i hi0 = Bounds(Hi, 0), hi1 = Bounds(Hi, 1), hi2 = Bounds(Hi, 2);
  const __m128i a = _mm_set1_epi8(static_cast<char>(A));
  uint32_t any = 0;
  int32_t x = 0;
  for (; x + 16 <= Count; x += 16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(Pixels + static_cast<int64_t>(x) * 3);
    // 48 flags, one per byte; every 12 of them are four whole pixels.
    const uint64_t flags =
        static_cast<uint64_t>(_mm_movemask_epi8(InRange(_mm_loadu_si128(p), lo0, hi0))) |
        static_cast<uint64_t>(_mm_movemask_epi8(InRange(_mm_loadu_si128(p + 1), lo1, hi1))) << 16 |
        static_cast<uint64_t>(_mm_movemask_epi8(InRange(_mm_loadu_si128(p + 2), lo2, hi2))) << 32;
    const uint32_t mask = kTriples.v[flags & 0xFFF] | kTriples.v[(flags >> 12) & 0xFFF] << 4 |
                          kTriples.v[(flags >> 24) & 0xFFF] << 8 |
                          kTriples.v[(flags >> 36) & 0xFFF] << 12;
    any |= mask;
    if (mask) Blend(Alpha + x, a, ExpandMask(mask));
  }
  bool found = any != 0;
  if (x < Count)
    found |= PortablePixelKernels().TransparentRow24(Pixels + static_cast<int64_t>(x) * 3,
                                                     Alpha + x, Count - x, Lo, Hi, A);
  return found;
}

bool TransparentRow32SSE2(const uint8_t* Pixels, uint8_t* Alpha, int32_t Count, TRGB Lo, TRGB Hi,
                          uint8_t A) {
  // The fourth byte's bounds 0..255 take every value, so it never decides.
  const __m128i lo = _mm_set1_epi32(static_cast<int32_t>(Lo.b | (Lo.g << 8) | (Lo.r << 16)));
  const __m128i hi =
      _mm_set1_epi32(static_cast<int32_t>(Hi.b | (Hi.g << 8) | (Hi.r << 16) | 0xFF000000u));
  const __m128i all = _mm_set1_epi32(-1);
  const __m128i a = _mm_set1_epi8(static_cast<char>(A));
  __m128i any = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 16 <= Count; x += 16) {
    const __m128i* p = reinterpret_cast<const __m128i*>(Pixels + static_cast<int64_t>(x) * 4);
    __m128i m[4];
    for (int k = 0; k < 4; ++k)
      m[k] = _mm_cmpeq_epi32(InRange(_mm_loadu_si128(p + k), lo, hi), all);
    const __m128i match = _mm_packs_epi16(_mm_packs_epi32(m[0], m[1]), _mm_packs_epi32(m[2], m[3]));
    any = _mm_or_si128(any, match);
    Blend(Alpha + x, a, match);
  }
  bool found = _mm_movemask_epi8(any) != 0;
  if (x < Count)
    found |= PortablePixelKernels().TransparentRow32(Pixels + static_cast<int64_t>(x) * 4,
                                                     Alpha + x, Count - x, Lo, Hi, A);
  return found;
}

const TPixelKernels kSSE2 = {FillPattern3SSE2, TransparentRow24SSE2, TransparentRow32SSE2};

}  // namespace

const TPixelKernels& SSE2PixelKernelTable() { return kSSE2; }

}  // namespace vellum::detail
