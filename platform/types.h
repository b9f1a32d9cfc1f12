// Points and rectangles of the platform. A TRect excludes its right and bottom edges, as every
// rectangle the platform's drawing and window operations take does.
#pragma once

#include <cstdint>

namespace vellum {

// The platform colour: 0x00BBGGRR, or a negative value naming a system colour
// (imaging/bitmap/iecolors.h has the named constants and the conversions).
using TColor = int32_t;

struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TSize {
  int32_t cx = 0, cy = 0;
  bool operator==(const TSize&) const = default;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

inline TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return TRect{Left, Top, Right, Bottom};
}

inline TPoint Point(int32_t X, int32_t Y) { return TPoint{X, Y}; }

}  // namespace vellum
