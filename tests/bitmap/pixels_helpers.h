// Helpers shared by the pixel, fill and alpha tests: tiny images read and written byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/imaging.h"

namespace vellum::testing {

// A TRGB written in the usual red, green, blue order.
constexpr TRGB RGB(uint8_t r, uint8_t g, uint8_t b) { return TRGB(b, g, r); }

// The bytes of pixel x of row y (BitCount / 8 of them; ie1g is not meant here).
inline std::vector<uint8_t> PixelBytes(TIEBitmap& b, int32_t x, int32_t y) {
  const int32_t n = b.BitCount() / 8;
  const uint8_t* p = b.GetScanline(y) + static_cast<int64_t>(x) * n;
  return std::vector<uint8_t>(p, p + n);
}

inline void SetPixelBytes(TIEBitmap& b, int32_t x, int32_t y, const std::vector<uint8_t>& v) {
  std::memcpy(b.GetScanline(y) + static_cast<int64_t>(x) * (b.BitCount() / 8), v.data(), v.size());
}

template <class T>
std::vector<uint8_t> BytesOf(const T& v) {
  std::vector<uint8_t> out(sizeof(T));
  std::memcpy(out.data(), &v, sizeof(T));
  return out;
}

// Every sample of an 8-bit image, row by row from the top.
inline std::vector<uint8_t> Samples8(TIEBitmap* b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) out.push_back(b->GetScanline(y)[x]);
  return out;
}

inline void SetSamples8(TIEBitmap* b, const std::vector<uint8_t>& v) {
  size_t i = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) b->GetScanline(y)[x] = v[i++];
}

// Switches the CMYK conversions to the plain formulas for the life of the object.
class PlainCMYK {
 public:
  PlainCMYK() : fSaved(GetGlobalSettings()->UseCMYKProfile()) {
    GetGlobalSettings()->SetUseCMYKProfile(false);
  }
  ~PlainCMYK() { GetGlobalSettings()->SetUseCMYKProfile(fSaved); }

 private:
  bool fSaved;
};

}  // namespace vellum::testing
