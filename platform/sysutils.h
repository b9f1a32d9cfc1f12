// The platform's run-time errors that code raises on purpose, and the overflow-checked integer
// arithmetic that raises one of them.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace vellum {

class EIntOverflow : public std::overflow_error {
 public:
  EIntOverflow() : std::overflow_error("Integer overflow") {}
};

inline int32_t CheckedSub(int32_t A, int32_t B) {
  int32_t r;
  if (__builtin_sub_overflow(A, B, &r)) throw EIntOverflow();
  return r;
}

inline int32_t CheckedMul(int32_t A, int32_t B) {
  int32_t r;
  if (__builtin_mul_overflow(A, B, &r)) throw EIntOverflow();
  return r;
}

}  // namespace vellum
