// Small helpers for tests that build images and read them back through GetScanline, byte for byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/bitmap/iebitmap.h"

namespace vellum::testing {

// Writes Bytes into row Row of Image (as many bytes as given, from the row's start).
inline void PutRow(TIEBitmap& Image, int32_t Row, const std::vector<uint8_t>& Bytes) {
  std::memcpy(Image.GetScanline(Row), Bytes.data(), Bytes.size());
}

// The first Count bytes of row Row of Image.
inline std::vector<uint8_t> RowBytes(TIEBitmap& Image, int32_t Row, size_t Count) {
  const uint8_t* p = Image.GetScanline(Row);
  return std::vector<uint8_t>(p, p + Count);
}

// Samples of type T stored in row Row, Count of them.
template <class T>
std::vector<T> RowSamples(TIEBitmap& Image, int32_t Row, size_t Count) {
  std::vector<T> v(Count);
  std::memcpy(v.data(), Image.GetScanline(Row), Count * sizeof(T));
  return v;
}

template <class T>
void PutSamples(TIEBitmap& Image, int32_t Row, const std::vector<T>& Samples) {
  std::memcpy(Image.GetScanline(Row), Samples.data(), Samples.size() * sizeof(T));
}

}  // namespace vellum::testing
