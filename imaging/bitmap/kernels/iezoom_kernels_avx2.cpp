// AVX2 loops of the display resampler: two outputs a step across, four pixels a step down.
// Byte-exact with the plain set, as the SSE2 one.
#include <immintrin.h>

#include <cstring>

#include "imaging/bitmap/kernels/iezoom_kernels.h"

namespace vellum {

namespace {

// Reads four bytes even of a 3-byte pixel, so the caller must know that the byte after the pixel
// can be read.
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtepu8_epi16(_mm_cvtsi32_si128(v));
}

// Each weight passes through uint16_t first, or the sign bits of a negative w0 would overwrite w1:
// Pair(-1, 2) is 0x0002FFFF.
inline int32_t Pair(int16_t w0, int16_t w1) {
  return static_cast<int32_t>(static_cast<uint16_t>(w0) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(w1)) << 16));
}

// The products of output i's taps k, k + 1 (k + 1 only when Two) in one 128-bit half.
inline __m128i Taps2(const uint8_t* p, int32_t P, const int16_t* w, bool Two, __m128i Keep) {
  // Without Two neither p + P nor w[1] is touched, so an odd last tap reads no pixel or weight
  // beyond its own.
  const __m128i x = _mm_unpacklo_epi16(Load4(p), Two ? Load4(p + P) : _mm_setzero_si128());
  const __m128i wv = _mm_and_si128(_mm_set1_epi32(Pair(w[0], Two ? w[1] : int16_t{0})), Keep);
  return _mm_madd_epi16(x, wv);
}

void AcrossAVX2(int16_t* d, const uint8_t* s, int32_t P, const int32_t* First, const int16_t* W,
                int32_t Taps, int32_t n, int32_t Safe) {
  // For 3-byte pixels the fourth loaded byte is the next pixel's blue. Zero weights in lane 3
  // cancel it and leave the fourth sample 0, as the plain loop does.
  const __m128i keep = P == 4 ? _mm_set1_epi32(-1) : _mm_set_epi32(0, -1, -1, -1);
  const __m256i keep2 = _mm256_set_m128i(keep, keep);
  const __m256i round = _mm256_set1_epi32(1 << (kZoomAcrossShift - 1));
  int32_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const int32_t f0 = First[i], f1 = First[i + 1];
    const int16_t* w0 = W + static_cast<int64_t>(i) * Taps;
    const int16_t* w1 = w0 + Taps;
    int16_t* out = d + 4 * static_cast<int64_t>(i);
    // The last tap of the farther output must lie within Safe: with 4 taps and Safe 99, a first
    // pixel of 96 passes and 97 stops the loop. Pixels of four bytes need no such test, since
    // Load4 stays inside them.
    if (P == 3 && (f0 > f1 ? f0 : f1) + Taps - 1 > Safe)
      break;  // the rest, near the row's end, one by one
    const uint8_t* p0 = s + static_cast<int64_t>(f0) * P;
    const uint8_t* p1 = s + static_cast<int64_t>(f1) * P;
    __m256i acc = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 1 < Taps; k += 2) {
      // The low half works on output i and the high half on output i + 1. Interleaving two taps
      // puts the same channel of both in one 32-bit lane, where the multiply-add yields their two
      // products already summed.
      const __m256i x =
          _mm256_set_m128i(_mm_unpacklo_epi16(Load4(p1 + k * P), Load4(p1 + (k + 1) * P)),
                           _mm_unpacklo_epi16(Load4(p0 + k * P), Load4(p0 + (k + 1) * P)));
      const __m256i wv = _mm256_and_si256(_mm256_set_m128i(_mm_set1_epi32(Pair(w1[k], w1[k + 1])),
                                                           _mm_set1_epi32(Pair(w0[k], w0[k + 1]))),
                                          keep2);
      acc = _mm256_add_epi32(acc, _mm256_madd_epi16(x, wv));
    }
    // An odd tap count leaves one tap, which is paired with zeros.
    if (k < Taps)
      acc = _mm256_add_epi32(acc, _mm256_set_m128i(Taps2(p1 + k * P, P, w1 + k, false, keep),
                                                   Taps2(p0 + k * P, P, w0 + k, false, keep)));
    // The arithmetic shift rounds negative sums down as the plain >> does, and the saturating pack
    // below stands for its clamp to 16 bits. Packing the low half before the high one stores
    // output i ahead of i + 1.
    const __m256i t = _mm256_srai_epi32(_mm256_add_epi32(acc, round), kZoomAcrossShift);
    const __m128i packed =
        _mm_packs_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
  }
  // Finishes the odd last output as well as everything from the pair that stopped the loop above.
  for (; i < n; ++i)
    IEZoomAcrossPixel(d + 4 * static_cast<int64_t>(i), s, P, First[i],
                      W + static_cast<int64_t>(i) * Taps, Taps);
}

void DownAVX2(uint8_t* d, const int16_t* const* Rows, const int16_t* W, int32_t Taps, int32_t n) {
  const int32_t samples = 4 * n;
  const __m256i round = _mm256_set1_epi32(1 << (kZoomDownShift - 1));
  int32_t x = 0;
  for (; x + 16 <= samples; x += 16) {
    // Both sums start at the rounding term, so nothing has to be added before the shift.
    __m256i lo = round, hi = round;
    int32_t k = 0;
    for (; k + 1 < Taps; k += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[k] + x));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[k + 1] + x));
      const __m256i w = _mm256_set1_epi32(Pair(W[k], W[k + 1]));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
    }
    // Rows and W hold Taps entries, so the odd last row is interleaved with zeros instead of a row
    // k + 1.
    if (k < Taps) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Rows[k] + x));
      const __m256i z = _mm256_setzero_si256();
      const __m256i w = _mm256_set1_epi32(Pair(W[k], 0));
      lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, z), w));
      hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, z), w));
    }
    // Per 128-bit half, lo holds samples 0-3 and hi 4-7: the packs keep the order.
    const __m256i v = _mm256_packs_epi32(_mm256_srai_epi32(lo, kZoomDownShift),
                                         _mm256_srai_epi32(hi, kZoomDownShift));
    // The pack repeats its eight bytes within each half, so samples 0-7 sit in quadword 0 and 8-15
    // in quadword 2. Selector 0x08 brings those two together in the low 16 bytes. Saturating first
    // to 16 bits and then to 0..255 gives the same result as one clamp.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm256_castsi256_si128(bytes));
  }
  // Up to three pixels remain; for n = 7, samples 16 to 27 are done here.
  IEZoomDownSamples(d, Rows, W, Taps, x, samples);
}

}  // namespace

const TIEZoomKernelSet kZoomKernelsAVX2 = {AcrossAVX2, DownAVX2};

}  // namespace vellum
