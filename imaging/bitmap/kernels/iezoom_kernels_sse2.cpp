// SSE2 loops of the display resampler (the x86-64 baseline). Byte-exact with the plain set: the
// same products, summed in 32 bits, rounded and clamped by the same shifts and saturating packs.
#include <emmintrin.h>

#include <cstring>

#include "imaging/bitmap/kernels/iezoom_kernels.h"

namespace vellum {

namespace {

// Always reads four bytes, so for a 3-byte pixel the byte after it must be readable; AcrossSSE2
// checks this through Safe.
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

// Two weights as the word pair of every 32-bit lane; lane 3 cleared for 3-byte pixels, whose
// fourth byte belongs to the next pixel.
inline __m128i WeightPair(int16_t w0, int16_t w1, __m128i Keep) {
  // Going through uint16_t keeps a negative w0 from spreading its sign over w1 in the upper word.
  const auto pair = static_cast<int32_t>(static_cast<uint16_t>(w0) |
                                         (static_cast<uint32_t>(static_cast<uint16_t>(w1)) << 16));
  return _mm_and_si128(_mm_set1_epi32(pair), Keep);
}

void AcrossSSE2(int16_t* d, const uint8_t* s, int32_t P, const int32_t* First, const int16_t* W,
                int32_t Taps, int32_t n, int32_t Safe) {
  const __m128i keep = P == 4 ? _mm_set1_epi32(-1) : _mm_set_epi32(0, -1, -1, -1);
  const __m128i round = _mm_set1_epi32(1 << (kZoomAcrossShift - 1));
  for (int32_t i = 0; i < n; ++i) {
    const int16_t* w = W + static_cast<int64_t>(i) * Taps;
    int16_t* out = d + 4 * static_cast<int64_t>(i);
    const int32_t f = First[i];
    // Only an output whose last tap lies beyond Safe takes the plain path; later outputs are
    // tested afresh, so First need not ascend for the fast path to resume.
    if (P == 3 && f + Taps - 1 > Safe) {
      IEZoomAcrossPixel(out, s, P, f, w, Taps);
      continue;
    }
    const uint8_t* p = s + static_cast<int64_t>(f) * P;
    __m128i acc = _mm_setzero_si128();
    int32_t k = 0;
    // p moves along with k, so after the loop it already points at the pixel of an odd last tap.
    for (; k + 1 < Taps; k += 2, p += 2 * P) {
      const __m128i x = _mm_unpacklo_epi16(Load4(p), Load4(p + P));
      // Interleaving sets the same channel of two neighbouring pixels side by side, and the
      // multiply-add gives one 32-bit sum for each channel.
      acc = _mm_add_epi32(acc, _mm_madd_epi16(x, WeightPair(w[k], w[k + 1], keep)));
    }
    if (k < Taps) {
      const __m128i x = _mm_unpacklo_epi16(Load4(p), _mm_setzero_si128());
      acc = _mm_add_epi32(acc, _mm_madd_epi16(x, WeightPair(w[k], 0, keep)));
    }
    const __m128i t = _mm_srai_epi32(_mm_add_epi32(acc, round), kZoomAcrossShift);
    // The pack saturates to 16 bits like the plain clamp. Only its low 8 bytes are stored, exactly
    // one output, so the last one writes nothing past the row.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(t, t));
  }
}

void DownSSE2(uint8_t* d, const int16_t* const* Rows, const int16_t* W, int32_t Taps, int32_t n) {
  const int32_t samples = 4 * n;
  const __m128i round = _mm_set1_epi32(1 << (kZoomDownShift - 1));
  int32_t x = 0;
  for (; x + 8 <= samples; x += 8) {
    // Starting from the rounding term saves an addition before the shift.
    __m128i lo = round, hi = round;
    int32_t k = 0;
    for (; k + 1 < Taps; k += 2) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[k] + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[k + 1] + x));
      const __m128i w = WeightPair(W[k], W[k + 1], _mm_set1_epi32(-1));
      // lo gathers samples x to x + 3 and hi x + 4 to x + 7, the order in which the pack below
      // joins them again.
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
    }
    // An odd last row is paired with zeros, since Rows[k + 1] and W[k + 1] would lie past the Taps
    // entries.
    if (k < Taps) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Rows[k] + x));
      const __m128i z = _mm_setzero_si128();
      const __m128i w = WeightPair(W[k], 0, _mm_set1_epi32(-1));
      lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, z), w));
      hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, z), w));
    }
    const __m128i v =
        _mm_packs_epi32(_mm_srai_epi32(lo, kZoomDownShift), _mm_srai_epi32(hi, kZoomDownShift));
    // The two packs together clamp to 0..255, and just the eight finished bytes are written.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(v, v));
  }
  // Samples come in fours and the loop takes eight, so an odd n leaves one pixel for this call and
  // an even n leaves none.
  IEZoomDownSamples(d, Rows, W, Taps, x, samples);
}

}  // namespace

const TIEZoomKernelSet kZoomKernelsSSE2 = {AcrossSSE2, DownSSE2};

}  // namespace vellum
