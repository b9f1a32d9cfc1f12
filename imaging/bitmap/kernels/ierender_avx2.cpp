// AVX2 kernels of the renderer, chosen at run time on CPUs that have it. Byte-exact with the scalar
// set; tails shorter than a block go to the SSE2 set.
#include <immintrin.h>

#include <cstring>

#include "imaging/bitmap/kernels/ierender_kernels.h"

namespace vellum {

namespace {

// pshufb masks that spread the k of each pixel over its three bytes, as 16-bit lanes: the even
// mask gives lane j the k of byte 2j, the odd mask the k of byte 2j + 1 (high bytes zero). Block c
// covers bytes 32c to 32c + 31 of 32 pixels; its k are loaded from pixel kBase[c] (both lanes
// hold the same 16 k).
constexpr int kBase[3] = {0, 10, 16};

struct TSpreadMasks {
  alignas(32) int8_t even[3][32];
  alignas(32) int8_t odd[3][32];
  constexpr TSpreadMasks() : even{}, odd{} {
    for (int c = 0; c < 3; ++c)
      for (int b = 0; b < 32; b += 2) {
        even[c][b] = static_cast<int8_t>((32 * c + b) / 3 - kBase[c]);
        odd[c][b] = static_cast<int8_t>((32 * c + b + 1) / 3 - kBase[c]);
        even[c][b + 1] = odd[c][b + 1] = -128;
      }
  }
};
constexpr TSpreadMasks kSpread;

// 32 pixels: d[0..95] from u[0..95], s[0..95], k[0..31]. Even and odd bytes are worked on in
// separate 16-bit lanes; 256 u + k (s - u) taken modulo 65536 is the exact sum, which lies in
// 0..65280, and its high byte is u + floor(k (s - u) / 256).
inline void Blend32Pixels(uint8_t* d, const uint8_t* u, const uint8_t* s, const uint8_t* k) {
  const __m256i low = _mm256_set1_epi16(0x00FF),
                high = _mm256_set1_epi16(static_cast<short>(0xFF00));
  for (int c = 0; c < 3; ++c) {
    const __m256i kv = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + kBase[c])));
    const __m256i ke = _mm256_shuffle_epi8(
        kv, _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread.even[c])));
    const __m256i ko = _mm256_shuffle_epi8(
        kv, _mm256_load_si256(reinterpret_cast<const __m256i*>(kSpread.odd[c])));
    auto* dp = reinterpret_cast<__m256i*>(d + 32 * c);
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + 32 * c));
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32 * c));
    const __m256i te = _mm256_add_epi16(
        _mm256_slli_epi16(dv, 8),
        _mm256_mullo_epi16(ke,
                           _mm256_sub_epi16(_mm256_and_si256(sv, low), _mm256_and_si256(dv, low))));
    const __m256i to = _mm256_add_epi16(
        _mm256_and_si256(dv, high),
        _mm256_mullo_epi16(ko,
                           _mm256_sub_epi16(_mm256_srli_epi16(sv, 8), _mm256_srli_epi16(dv, 8))));
    _mm256_storeu_si256(dp, _mm256_or_si256(_mm256_srli_epi16(te, 8), _mm256_and_si256(to, high)));
  }
}

void Blend24AVX2(uint8_t* d, const uint8_t* u, const uint8_t* s, const uint8_t* k, int32_t n) {
  int32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    // Fully transparent runs keep what is under them.
    const __m256i k32 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k + i));
    if (_mm256_testz_si256(k32, k32)) {
      if (u != d) std::memcpy(d + 3 * i, u + 3 * i, 96);
      continue;
    }
    Blend32Pixels(d + 3 * i, u + 3 * i, s + 3 * i, k + i);
  }
  if (i == n) return;
  // The last pixels go through one block in scratch copies, so nothing outside them is touched.
  const int32_t r = n - i;
  alignas(32) uint8_t dt[96] = {}, st[96] = {}, kt[32] = {};
  std::memcpy(dt, u + 3 * i, 3 * static_cast<size_t>(r));
  std::memcpy(st, s + 3 * i, 3 * static_cast<size_t>(r));
  std::memcpy(kt, k + i, static_cast<size_t>(r));
  Blend32Pixels(dt, dt, st, kt);
  std::memcpy(d + 3 * i, dt, 3 * static_cast<size_t>(r));
}

// Eight pixels per step: a gather of 4-byte words, then the fourth bytes squeezed out. The two
// 16-byte stores reach 4 bytes past the eight pixels, into pixels the next steps write, so a
// step runs only while two more pixels follow it.
void Gather24AVX2(uint8_t* d, const uint8_t* s, const int32_t* xi, int32_t n, int32_t Safe) {
  const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i safe = _mm256_set1_epi32(Safe);
  int32_t i = 0;
  for (; i + 10 <= n; i += 8) {
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xi + i));
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(idx, safe)) != 0) {
      kRenderKernelsSSE2.Gather24(d + 3 * i, s, xi + i, 8, Safe);
      continue;
    }
    const __m256i off = _mm256_add_epi32(idx, _mm256_add_epi32(idx, idx));
    const __m256i px = _mm256_shuffle_epi8(
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(s), off, 1), squeeze);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i), _mm256_castsi256_si128(px));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i + 12), _mm256_extracti128_si256(px, 1));
  }
  kRenderKernelsSSE2.Gather24(d + 3 * i, s, xi + i, n - i, Safe);
}

void Gray8ToRGB24AVX2(uint8_t* d, const uint8_t* g, int32_t n) {
  const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
    auto* dp = reinterpret_cast<__m128i*>(d + 3 * i);
    _mm_storeu_si128(dp, _mm_shuffle_epi8(v, m0));
    _mm_storeu_si128(dp + 1, _mm_shuffle_epi8(v, m1));
    _mm_storeu_si128(dp + 2, _mm_shuffle_epi8(v, m2));
  }
  kRenderKernelsSSE2.Gray8ToRGB24(d + 3 * i, g + i, n - i);
}

// Sixteen pixels per step, written as four overlapping 16-byte stores that reach 4 bytes past the
// step; so a step runs only while two more pixels follow it.
void RGBA32ToRGB24AVX2(uint8_t* d, uint8_t* a, const uint8_t* s, int32_t n) {
  const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
  int32_t i = 0;
  for (; i + 18 <= n; i += 16) {
    for (int q = 0; q < 4; ++q) {
      const __m128i v = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i + 16 * q)), squeeze);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * i + 12 * q), v);
      if (a) {
        const int32_t alphas = _mm_cvtsi128_si32(_mm_srli_si128(v, 12));
        std::memcpy(a + i + 4 * q, &alphas, 4);
      }
    }
  }
  kRenderKernelsSSE2.RGBA32ToRGB24(d + 3 * i, a ? a + i : nullptr, s + 4 * i, n - i);
}

// Eight bytes per step: a gather of 4-byte words whose low bytes are kept.
void Gather8AVX2(uint8_t* d, const uint8_t* s, const int32_t* xi, int32_t n, int32_t Safe) {
  const __m256i low = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                       0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i safe = _mm256_set1_epi32(Safe);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i idx = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(xi + i));
    if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(idx, safe)) != 0) {
      for (int32_t j = i; j < i + 8; ++j) d[j] = s[xi[j]];
      continue;
    }
    const __m256i v =
        _mm256_shuffle_epi8(_mm256_i32gather_epi32(reinterpret_cast<const int*>(s), idx, 1), low);
    const __m256i packed =
        _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm256_castsi256_si128(packed));
  }
  for (; i < n; ++i) d[i] = s[xi[i]];
}

template <int W>
void RunPlan(uint8_t* d, const uint8_t* s, const TIEGatherPlanView& Plan) {
  const int32_t* base = Plan.Base;
  const uint8_t* masks = Plan.Masks;
  for (int32_t c = 0; c < Plan.Chunks; ++c, masks += 16 * W) {
    const uint8_t* p = s + base[c];
    __m128i r = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks)));
    for (int w = 1; w < W; ++w)
      r = _mm_or_si128(
          r, _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * w)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + 16 * w))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * c), r);
  }
}

// The chunks of a plan of one to three windows; false (nothing done) for a longer one.
bool RunAnyPlan(uint8_t* d, const uint8_t* s, const TIEGatherPlanView& Plan) {
  switch (Plan.Windows) {
    case 1:
      RunPlan<1>(d, s, Plan);
      return true;
    case 2:
      RunPlan<2>(d, s, Plan);
      return true;
    case 3:
      RunPlan<3>(d, s, Plan);
      return true;
    default:
      return false;
  }
}

void GatherPlanned24AVX2(uint8_t* d, const uint8_t* s, const TIEGatherPlanView& Plan,
                         const int32_t* xi, int32_t n, int32_t Safe) {
  if (!RunAnyPlan(d, s, Plan)) return Gather24AVX2(d, s, xi, n, Safe);
  const int32_t t = Plan.TailStart;
  Gather24AVX2(d + 3 * t, s, xi + t, n - t, Safe);
}

// Bytes through a plan: a shuffle per 16 output bytes, where the 4-byte gather instruction costs a
// load per byte on some processors.
void GatherPlanned8AVX2(uint8_t* d, const uint8_t* s, const TIEGatherPlanView& Plan,
                        const int32_t* xi, int32_t n, int32_t Safe) {
  if (!RunAnyPlan(d, s, Plan)) return Gather8AVX2(d, s, xi, n, Safe);
  const int32_t t = Plan.TailStart;
  Gather8AVX2(d + t, s, xi + t, n - t, Safe);
}

}  // namespace

const TIERenderKernelSet kRenderKernelsAVX2 = {
    Blend24AVX2,         Gather24AVX2, Gray8ToRGB24AVX2,  RGBA32ToRGB24AVX2,
    GatherPlanned24AVX2, Gather8AVX2,  GatherPlanned8AVX2};

}  // namespace vellum
