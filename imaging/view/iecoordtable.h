// One axis of an image view's coordinate tables: which image column (row) each zoomed column of the
// whole image shows, and which zoomed column each image column starts at.
//
// The whole-image tables are not stored. Their entries follow from the zoom and the image size
// (a descending fill, so each entry names the first column that maps to it), and each is computed
// exactly from those figures on demand. What is stored is the window the painter and the
// conversions read for the current origin, of the visible size only; moving the origin refills
// that window in place, so scrolling never allocates, and a huge zoom or image never allocates
// more than the client area needs.
#pragma once

#include <cstdint>
#include <vector>

namespace vellum {

// IERound and IETrunc for layout figures: saturated to +-kIEMaxCoord (NaN gives 0), so that a sum
// of two coordinates never overflows a 32-bit integer.
inline constexpr int32_t kIEMaxCoord = 1 << 30;
int32_t IECoordRound(double Value);
int32_t IECoordTrunc(double Value);

class TIECoordAxis {
 public:
  // Sets up the whole-image tables for zoomed size ZoomedSize (the axis's Zoomed), destination size
  // DestSize (R), image size ImageSize and zoom (ZoomD100 = zoom / 100, Z100D = 100 / zoom), and
  // sizes the windows: the screen-to-image one to min(DestSize, StoredLimit) entries, the
  // image-to-screen one to Trunc(DestSize * Z100D) entries (capped likewise by the image size).
  void Build(int32_t ZoomedSize, int32_t DestSize, int32_t ImageSize, double Zoom, double ZoomD100,
             double Z100D, int32_t StoredLimit);
  void Clear();
  bool Built() const { return fBuilt; }
  // Image pixels per zoomed pixel, the factor the tables are made of.
  double Z100D() const { return fZ100D; }

  // Entries of the whole-image tables (0 outside them, as the zero-filled tables hold).
  int64_t Scr2BmpSize() const { return fBuilt ? fN + 2 : 0; }
  int32_t Scr2Bmp(int64_t i) const;
  int32_t Bmp2Scr(int64_t u) const;

  // Points the windows at zoomed column c; Sc is the first visible image column (Sc).
  void Position(int32_t c, int32_t Sc);
  // The windows: logical sizes (fXScr2BmpSize, fXBmp2ScrSize) and entries.
  int32_t WinScr2BmpSize() const { return fWinScrSize; }
  int32_t WinBmp2ScrSize() const { return fWinBmpSize; }
  int32_t WinScr2Bmp(int32_t d) const;
  int32_t WinBmp2Scr(int32_t d) const;
  // The stored part of the screen-to-image window, for the painter's column or row table.
  const int32_t* Scr2BmpTable() const { return fScr.empty() ? nullptr : fScr.data(); }
  int32_t* Scr2BmpTable() { return fScr.empty() ? nullptr : fScr.data(); }
  int32_t Scr2BmpStored() const { return static_cast<int32_t>(fScr.size()); }

 private:
  // Smallest k in [0, Limit] with Trunc(k * Factor) >= Target (Limit when none is).
  static int64_t FirstAtLeast(int64_t Target, double Factor, int64_t Limit);
  void FillBmp() const;

  bool fBuilt = false;
  bool fZoomIn = false;  // zoom above 100: one image column spans several zoomed columns
  double fZD100 = 1, fZ100D = 1;
  int64_t fN = 0, fL = 0;              // NX and LX of the whole-image tables
  int64_t fScrHit = -1, fBmpHit = -1;  // last entries the descending fill writes
  int32_t fLast = 0;                   // Max(W - 1, 0)
  int32_t fWinScrSize = 0, fWinBmpSize = 0;
  int64_t fScrStart = -1, fBmpStart = -1;  // where the windows start in the whole-image tables
  std::vector<int32_t> fScr;
  mutable std::vector<int32_t> fBmp;
  mutable bool fBmpFilled = false;
};

}  // namespace vellum
