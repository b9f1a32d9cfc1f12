// The allocation failures a fuzz input may ask for, shared by the fuzzers that drive the library's
// allocations: none, exactly the n-th request from now, or every request from the n-th.
#pragma once

#include <cstdint>

#include "platform/os/memory.h"

namespace vellum {

struct TFailures {
  int64_t countdown = -1;
  bool sticky = false;
  bool Active() const { return countdown >= 0; }
  void Install() {
    SetAllocationFailureHook([this](TAllocKind, size_t) {
      if (countdown < 0) return false;
      if (countdown > 0) {
        --countdown;
        return false;
      }
      if (!sticky) countdown = -1;
      return true;
    });
  }
};

}  // namespace vellum
