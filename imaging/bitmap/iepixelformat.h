// Pixel formats: the enumeration, the set type, the table of format facts and the row-length rule.
// Everything that needs to know how big a pixel or a row is asks here.
#pragma once

#include <cstdint>

#include "platform/tset.h"

namespace vellum {

enum TIEPixelFormat : uint8_t {
  ieNull,
  ie1g,
  ie8p,
  ie8g,
  ie16g,
  ie24RGB,
  ie32f,
  ieCMYK,
  ie48RGB,
  ieCIELab,
  ie32RGB,
};
inline constexpr int kPixelFormatCount = 11;

using TIEPixelFormats = TIESet<TIEPixelFormat, uint16_t>;

namespace detail {
inline constexpr int32_t kBitsPerPixel[kPixelFormatCount] = {0,  1,  8,  8,  16, 24,
                                                             32, 32, 48, 24, 32};
inline constexpr int32_t kChannelsPerPixel[kPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
}  // namespace detail

// Bits per pixel and channel count; the ordinal's low seven bits index the table, and an ordinal
// beyond it reads as ieNull.
constexpr int32_t IEBitsPerPixel(TIEPixelFormat f) {
  unsigned i = static_cast<unsigned>(f) & 0x7F;
  return i < kPixelFormatCount ? detail::kBitsPerPixel[i] : 0;
}
constexpr int32_t IEChannelsPerPixel(TIEPixelFormat f) {
  unsigned i = static_cast<unsigned>(f) & 0x7F;
  return i < kPixelFormatCount ? detail::kChannelsPerPixel[i] : 0;
}

// Bytes in one row of Width pixels of BitCount bits, padded to Alignment bits. Computed in 64 bits
// so that no width overflows it; -1 for a negative width or bit count, or an Alignment that is not
// a positive multiple of 8.
constexpr int64_t IEBitmapRowLen(int64_t Width, int32_t BitCount, int32_t Alignment = 32) {
  if (Width < 0 || BitCount < 0 || Alignment <= 0 || Alignment % 8 != 0) return -1;
  int64_t bits = Width * BitCount;
  return (bits + Alignment - 1) / Alignment * (Alignment / 8);
}

}  // namespace vellum
