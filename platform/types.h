// Points and rectangles of the platform. A TRect excludes its right and bottom edges, as every
// rectangle the platform's drawing and window operations take does.
#pragma once

#include <climits>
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

// A figure computed in 64 bits brought into the 32-bit range of coordinates: one outside it becomes
// the nearer end, so arithmetic near the ends of the range clips instead of wrapping round.
constexpr int32_t SaturateInt32(int64_t Value) {
  return Value < INT32_MIN   ? INT32_MIN
         : Value > INT32_MAX ? INT32_MAX
                             : static_cast<int32_t>(Value);
}

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;

  // Edges computed in 64 bits (an origin plus a size, an edge widened by a pen), each saturated.
  static constexpr TRect Saturated(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
    return TRect{SaturateInt32(Left), SaturateInt32(Top), SaturateInt32(Right),
                 SaturateInt32(Bottom)};
  }
  // The part both rectangles cover; TRect{} when they do not meet.
  [[nodiscard]] constexpr TRect Intersect(const TRect& Other) const {
    const TRect r{Left > Other.Left ? Left : Other.Left, Top > Other.Top ? Top : Other.Top,
                  Right < Other.Right ? Right : Other.Right,
                  Bottom < Other.Bottom ? Bottom : Other.Bottom};
    return r.IsEmpty() ? TRect{} : r;
  }
  // The rectangle moved by (dx, dy), its edges saturated.
  [[nodiscard]] constexpr TRect Offset(int64_t dx, int64_t dy) const {
    return Saturated(Left + dx, Top + dy, Right + dx, Bottom + dy);
  }
};

inline TRect Rect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return TRect{Left, Top, Right, Bottom};
}

inline TPoint Point(int32_t X, int32_t Y) { return TPoint{X, Y}; }

}  // namespace vellum
