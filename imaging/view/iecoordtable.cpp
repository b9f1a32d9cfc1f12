/*
 * Converts between zoomed columns and image columns by arithmetic alone, and keeps two small
 * arrays with the results for the visible part. Build must come first: it stores the factors, the
 * last valid index in each direction and the array sizes, but leaves the arrays zeroed. Position
 * then fills the screen-to-image array for an origin, while the image-to-screen one waits for its
 * first read through WinBmp2Scr. Above zoom 100, screen-to-image is a truncated product and
 * image-to-screen a search for the first match; at 100 and below the roles swap.
 */
#include "imaging/view/iecoordtable.h"

#include <algorithm>
#include <cmath>

#include "platform/types.h"

namespace vellum {

namespace {

int32_t Saturate(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v > kIEMaxCoord) return kIEMaxCoord;
  if (v < -kIEMaxCoord) return -kIEMaxCoord;
  return static_cast<int32_t>(v);
}

// Trunc(k * Factor) for the non-negative figures of the tables.
inline int64_t TruncMul(int64_t k, double Factor) {
  const double v = static_cast<double>(k) * Factor;
  return v >= 9.0e18 ? INT64_MAX : static_cast<int64_t>(v);
}

// FirstAtLeast for the fills: Target / Factor (Target * Inverse) lands within one of the answer,
// so counting the failures among four neighbours finds it without a search. Trunc(v) < t is
// v < t for v >= 0 and a whole t, so the products are compared as they are.
inline int64_t FirstAtLeastNear(int64_t Target, double Factor, double Inverse, int64_t Limit) {
  const double t = static_cast<double>(Target);
  // Starting at 1 or more keeps the lowest candidate, k - 1, from going negative. With Target 3,
  // Factor 0.5 and Inverse 2, k is 6; only 5 * 0.5 falls short of 3, so the result is 5 + 1 = 6.
  const int64_t k = std::max<int64_t>(static_cast<int64_t>(t * Inverse), 1);
  const double kd = static_cast<double>(k);
  const int64_t u = k - 1 + ((kd - 1) * Factor < t) + (kd * Factor < t) + ((kd + 1) * Factor < t) +
                    ((kd + 2) * Factor < t);
  return std::min(u, Limit);
}

}  // namespace

// Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t IECoordRound(double Value) { return Saturate(std::nearbyint(Value)); }
int32_t IECoordTrunc(double Value) { return Saturate(std::trunc(Value)); }

int64_t TIECoordAxis::FirstAtLeast(int64_t Target, double Factor, int64_t Limit) {
  if (Target <= 0) return 0;
  // The quotient is only an estimate, so the search starts one below it and the two loops correct
  // it either way. Target 3 with Factor 0.25 starts at 11, where Trunc(2.75) is too small, and
  // stops at 12.
  int64_t k = static_cast<int64_t>(std::min(static_cast<double>(Target) / Factor, 9.0e18)) - 1;
  k = std::clamp<int64_t>(k, 0, Limit);
  while (k > 0 && TruncMul(k - 1, Factor) >= Target) --k;
  while (k < Limit && TruncMul(k, Factor) < Target) ++k;
  return k;
}

// Lookups give 0 afterwards: with the arrays empty, window reads fall through to Scr2Bmp and
// Bmp2Scr, which test fBuilt.
void TIECoordAxis::Clear() {
  fBuilt = false;
  fWinScrSize = fWinBmpSize = 0;
  fScrStart = fBmpStart = -1;
  fBmpFilled = false;
  fScr.clear();
  fBmp.clear();
}

void TIECoordAxis::Build(int32_t ZoomedSize, int32_t DestSize, int32_t ImageSize, double Zoom,
                         double ZoomD100, double Z100D, int32_t StoredLimit) {
  fBuilt = true;
  fZoomIn = Zoom > 100;
  fZD100 = ZoomD100;
  fZ100D = Z100D;
  fWinScrSize = DestSize;
  fWinBmpSize = IECoordTrunc(DestSize * Z100D);
  // Widened before adding, since the two sizes together may exceed 32 bits.
  fN = static_cast<int64_t>(ZoomedSize) + DestSize;
  fL = static_cast<int64_t>(std::min((static_cast<double>(fN) + 1) * Z100D, 4.0e18));
  fLast = std::max(ImageSize - 1, 0);
  if (fZoomIn) {
    fScrHit = fN;
    fBmpHit = TruncMul(fN, fZ100D);
  } else {
    fBmpHit = fL;
    fScrHit = std::min(TruncMul(fL, fZD100), fN + 1);
  }
  // No origin of 0 or more matches -1, so the next Position refills even at the same column as
  // before.
  fScrStart = fBmpStart = -1;
  fScr.assign(static_cast<size_t>(std::clamp(StoredLimit, 0, std::max(DestSize, 0))), 0);
  fBmp.assign(static_cast<size_t>(std::clamp(fWinBmpSize, 0, std::max(ImageSize, 0) + 2)), 0);
}

// At zoom 400 column 5 gives Trunc(5 * 0.25) = 1; at zoom 50 column 3 gives 6, the first k with
// Trunc(k * 0.5) >= 3. Columns past the image but within fScrHit repeat its last column.
int32_t TIECoordAxis::Scr2Bmp(int64_t i) const {
  if (!fBuilt || i < 0 || i > fScrHit) return 0;
  const int64_t u = fZoomIn ? TruncMul(i, fZ100D) : FirstAtLeast(i, fZD100, fL);
  return static_cast<int32_t>(std::min<int64_t>(u, fLast));
}

int32_t TIECoordAxis::Bmp2Scr(int64_t u) const {
  if (!fBuilt || u < 0 || u > fBmpHit) return 0;
  const int64_t v = fZoomIn ? FirstAtLeast(u, fZ100D, fN) : TruncMul(u, fZD100);
  return SaturateInt32(v);
}

void TIECoordAxis::Position(int32_t c, int32_t Sc) {
  if (!fBuilt) return;
  const int64_t scrStart = c;
  if (scrStart != fScrStart) {
    fScrStart = scrStart;
    const int64_t n = static_cast<int64_t>(fScr.size());
    if (fZoomIn) {
      // Trunc(i * f) limited to the last column, counted in doubles (exact for these integers)
      // so that the loop vectorises.
      const int64_t valid = std::clamp<int64_t>(fScrHit - scrStart + 1, 0, n);
      const double last = fLast;
      double x = static_cast<double>(scrStart);
      for (int64_t d = 0; d < valid; ++d, x += 1)
        fScr[d] = static_cast<int32_t>(std::min(x * fZ100D, last));
      // The array is reused between origins, so the tail must be zeroed or it would keep entries
      // of the previous one.
      for (int64_t d = valid; d < n; ++d) fScr[d] = 0;
    } else if (fZD100 == 1) {
      // Zoom 100: each zoomed column shows the image column of its own number.
      const int64_t valid = std::clamp<int64_t>(fScrHit - scrStart + 1, 0, n);
      for (int64_t d = 0; d < valid; ++d)
        fScr[d] = static_cast<int32_t>(std::min<int64_t>(scrStart + d, fLast));
      for (int64_t d = valid; d < n; ++d) fScr[d] = 0;
    } else {
      for (int64_t d = 0; d < n; ++d) {
        const int64_t i = scrStart + d;
        fScr[d] = i < 0 || i > fScrHit ? 0
                                       : static_cast<int32_t>(std::min<int64_t>(
                                             FirstAtLeastNear(i, fZD100, fZ100D, fL), fLast));
      }
    }
  }
  // The image-to-screen window serves only the conversions: it is filled when one first reads it.
  const int64_t bmpStart = std::max<int64_t>(0, static_cast<int64_t>(Scr2Bmp(c)) - Sc);
  // Only marks the array stale; several moves without a conversion between them cost no fill.
  if (bmpStart != fBmpStart) {
    fBmpStart = bmpStart;
    fBmpFilled = false;
  }
}

void TIECoordAxis::FillBmp() const {
  fBmpFilled = true;
  const int64_t bmpStart = fBmpStart;
  const int64_t n = static_cast<int64_t>(fBmp.size());
  if (fZoomIn) {
    for (int64_t d = 0; d < n; ++d) {
      const int64_t u = bmpStart + d;
      fBmp[d] = u > fBmpHit ? 0 : SaturateInt32(FirstAtLeastNear(u, fZ100D, fZD100, fN));
    }
  } else {
    const int64_t valid = std::clamp<int64_t>(fBmpHit - bmpStart + 1, 0, n);
    double x = static_cast<double>(bmpStart);
    for (int64_t d = 0; d < valid; ++d, x += 1) fBmp[d] = static_cast<int32_t>(x * fZD100);
    for (int64_t d = valid; d < n; ++d) fBmp[d] = 0;
  }
}

int32_t TIECoordAxis::WinScr2Bmp(int32_t d) const {
  if (d >= 0 && d < static_cast<int32_t>(fScr.size())) return fScr[d];
  // Offsets beyond the stored entries are computed directly, so a low StoredLimit costs time but
  // does not change the answer.
  return Scr2Bmp(fScrStart + d);
}

int32_t TIECoordAxis::WinBmp2Scr(int32_t d) const {
  if (d >= 0 && d < static_cast<int32_t>(fBmp.size())) {
    if (!fBmpFilled) FillBmp();
    return fBmp[d];
  }
  return Bmp2Scr(fBmpStart + d);
}

}  // namespace vellum
