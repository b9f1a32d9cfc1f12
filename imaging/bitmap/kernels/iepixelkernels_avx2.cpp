// AVX2 row kernels. Compiled with -mavx2 and called only after the CPU check, so nothing here
// runs on a CPU without AVX2. Each must give the bytes of its portable twin. No library templates
// are used here: an inline function compiled for AVX2 could be the copy the linker keeps.
#include <immintrin.h>

#include <cstring>

#include "imaging/bitmap/kernels/iepixelkernels.h"

namespace vellum::detail {

namespace {

// Byte j of register k of a 96-byte run holds pattern byte (32k + j) mod 3; the shuffle picks it
// in-lane from a register whose every 32-bit word holds the pattern.
alignas(32) constexpr uint8_t kPatternIndex[3][32] = {
    {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0,
     1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1},
    {2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2,
     0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
    {1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1,
     2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2},
};

inline __m256i PatternRegister(__m256i words, int k) {
  return _mm256_shuffle_epi8(words,
                             _mm256_load_si256(reinterpret_cast<const __m256i*>(kPatternIndex[k])));
}

void FillPattern3AVX2(uint8_t* Dst, const uint8_t* Pattern, int32_t Count) {
  if (Count <= 0) return;
  // 96 bytes hold the pattern a whole number of times and fill three registers.
  const __m256i words =
      _mm256_set1_epi32(static_cast<int32_t>(Pattern[0] | (Pattern[1] << 8) | (Pattern[2] << 16)));
  const __m256i p0 = PatternRegister(words, 0);
  const __m256i p1 = PatternRegister(words, 1);
  const __m256i p2 = PatternRegister(words, 2);
  const int64_t total = static_cast<int64_t>(Count) * 3;
  int64_t i = 0;
  for (; i + 96 <= total; i += 96) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + i), p0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + i + 32), p1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + i + 64), p2);
  }
  if (i < total) {
    alignas(32) uint8_t tail[96];
    _mm256_store_si256(reinterpret_cast<__m256i*>(tail), p0);
    _mm256_store_si256(reinterpret_cast<__m256i*>(tail + 32), p1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(tail + 64), p2);
    std::memcpy(Dst + i, tail, static_cast<size_t>(total - i));
  }
}

// Each 128-bit lane works on 16 pixels (48 bytes) held in the same lane of three registers:
// register k holds bytes 16k..16k+15 of the group. The gather table for (k, c) picks, for pixel i
// of the lane, byte 3i+c when register k holds it (0x80, which gives 0, otherwise).
inline __m256i Gather(int k, int c) {
  alignas(16) uint8_t t[16];
  for (int i = 0; i < 16; ++i) {
    const int o = 3 * i + c - 16 * k;
    t[i] = o >= 0 && o < 16 ? static_cast<uint8_t>(o) : 0x80;
  }
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

// The channel bounds laid out as the bytes of register k of a lane group.
inline __m256i Bounds(TRGB c, int k) {
  alignas(16) uint8_t t[16];
  const uint8_t ch[3] = {c.b, c.g, c.r};
  for (int j = 0; j < 16; ++j) t[j] = ch[(16 * k + j) % 3];
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t)));
}

inline __m256i Load2(const uint8_t* lo, const uint8_t* hi) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Zero in a byte exactly when the byte lies in lo..hi.
inline __m256i OutOfRange(__m256i x, __m256i lo, __m256i hi) {
  return _mm256_or_si256(_mm256_subs_epu8(lo, x), _mm256_subs_epu8(x, hi));
}

bool TransparentRow24AVX2(const uint8_t* Pixels, uint8_t* Alpha, int32_t Count, TRGB Lo, TRGB Hi,
                          uint8_t A) {
  const __m256i lo0 = Bounds(Lo, 0), lo1 = Bounds(Lo, 1), lo2 = Bounds(Lo, 2);
  const __m256i hi0 = Bounds(Hi, 0), hi1 = Bounds(Hi, 1), hi2 = Bounds(Hi, 2);
  __m256i g[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) g[k][c] = Gather(k, c);
  const __m256i alpha = _mm256_set1_epi8(static_cast<char>(A));
  const __m256i zero = _mm256_setzero_si256();
  __m256i any = zero;
  int32_t x = 0;
  for (; x + 32 <= Count; x += 32) {
    const uint8_t* p = Pixels + static_cast<int64_t>(x) * 3;
    const __m256i d0 = OutOfRange(Load2(p, p + 48), lo0, hi0);
    const __m256i d1 = OutOfRange(Load2(p + 16, p + 64), lo1, hi1);
    const __m256i d2 = OutOfRange(Load2(p + 32, p + 80), lo2, hi2);
    // The three bytes of every pixel gathered and or-ed: zero when all three are in range.
    __m256i o = _mm256_shuffle_epi8(d0, g[0][0]);
    o = _mm256_or_si256(o, _mm256_shuffle_epi8(d0, g[0][1]));
    o = _mm256_or_si256(o, _mm256_shuffle_epi8(d0, g[0][2]));
    o = _mm256_or_si256(o, _mm256_shuffle_epi8(d1, g[1][0]));
    o = _mm256_or_si256(o, _mm256_shuffle_epi8(d1, g[1][1]));
    o = _mm256_or_si256(o, _mm256_shuffle_epi8(d1, g[1][2]));
    o = _mm256_or_si256(o, _mm256_shuffle_epi8(d2, g[2][0]));
    o = _mm256_or_si256(o, _mm256_shuffle_epi8(d2, g[2][1]));
    o = _mm256_or_si256(o, _mm256_shuffle_epi8(d2, g[2][2]));
    const __m256i match = _mm256_cmpeq_epi8(o, zero);
    any = _mm256_or_si256(any, match);
    __m256i* dst = reinterpret_cast<__m256i*>(Alpha + x);
    _mm256_storeu_si256(dst, _mm256_blendv_epi8(_mm256_loadu_si256(dst), alpha, match));
  }
  bool found = !_mm256_testz_si256(any, any);
  if (x < Count)
    found |= PortablePixelKernels().TransparentRow24(Pixels + static_cast<int64_t>(x) * 3,
                                                     Alpha + x, Count - x, Lo, Hi, A);
  return found;
}

bool TransparentRow32AVX2(const uint8_t* Pixels, uint8_t* Alpha, int32_t Count, TRGB Lo, TRGB Hi,
                          uint8_t A) {
  // The fourth byte's bounds 0..255 take every value, so it never decides.
  const __m256i lo = _mm256_set1_epi32(static_cast<int32_t>(Lo.b | (Lo.g << 8) | (Lo.r << 16)));
  const __m256i hi =
      _mm256_set1_epi32(static_cast<int32_t>(Hi.b | (Hi.g << 8) | (Hi.r << 16) | 0xFF000000u));
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i alpha = _mm256_set1_epi8(static_cast<char>(A));
  const __m256i zero = _mm256_setzero_si256();
  __m256i any = zero;
  int32_t x = 0;
  for (; x + 32 <= Count; x += 32) {
    const __m256i* p = reinterpret_cast<const __m256i*>(Pixels + static_cast<int64_t>(x) * 4);
    __m256i m[4];
    for (int k = 0; k < 4; ++k)
      m[k] = _mm256_cmpeq_epi32(OutOfRange(_mm256_loadu_si256(p + k), lo, hi), zero);
    // Pack the 32 pixel masks to bytes; the packs interleave lanes, the permute undoes it.
    const __m256i w01 = _mm256_packs_epi32(m[0], m[1]);
    const __m256i w23 = _mm256_packs_epi32(m[2], m[3]);
    const __m256i match = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(w01, w23), order);
    any = _mm256_or_si256(any, match);
    __m256i* dst = reinterpret_cast<__m256i*>(Alpha + x);
    _mm256_storeu_si256(dst, _mm256_blendv_epi8(_mm256_loadu_si256(dst), alpha, match));
  }
  bool found = !_mm256_testz_si256(any, any);
  if (x < Count)
    found |= PortablePixelKernels().TransparentRow32(Pixels + static_cast<int64_t>(x) * 4,
                                                     Alpha + x, Count - x, Lo, Hi, A);
  return found;
}

const TPixelKernels kAVX2 = {FillPattern3AVX2, TransparentRow24AVX2, TransparentRow32AVX2};

}  // namespace

const TPixelKernels& AVX2PixelKernelTable() { return kAVX2; }

}  // namespace vellum::detail
