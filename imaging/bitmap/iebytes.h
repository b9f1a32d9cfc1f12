// Loads and stores of samples inside pixel rows, and the pixels of 1-bit rows. Rows of 24- and
// 48-bit pixels put wider samples at any address, so every access goes through memcpy, which
// compilers turn into one move.
#pragma once

#include <cstdint>
#include <cstring>

namespace vellum {

template <class T>
inline T IELoad(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

template <class T>
inline void IEStore(uint8_t* p, const T& v) {
  std::memcpy(p, &v, sizeof(T));
}

// Pixels of 1-bit rows: pixel x is the bit 0x80 >> (x % 8) of byte x / 8.
constexpr uint8_t IEBitMask(int64_t x) { return static_cast<uint8_t>(0x80 >> (x & 7)); }
inline bool IEGetBit(const uint8_t* Row, int64_t x) { return (Row[x >> 3] & IEBitMask(x)) != 0; }
inline void IESetBit(uint8_t* Row, int64_t x) { Row[x >> 3] |= IEBitMask(x); }
inline void IEPutBit(uint8_t* Row, int64_t x, bool Value) {
  if (Value)
    IESetBit(Row, x);
  else
    Row[x >> 3] &= static_cast<uint8_t>(~IEBitMask(x));
}

}  // namespace vellum
