// Loads and stores of samples inside pixel rows. Rows of 24- and 48-bit pixels put wider samples
// at any address, so every access goes through memcpy, which compilers turn into one move.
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

}  // namespace vellum
