// Allocation failures on purpose for a test program: the Nth allocation from now fails, counted
// across operator new (which then throws std::bad_alloc) and, where a test hands FailThisOne to
// SetAllocationFailureHook, the library's allocators (which then answer nullptr). Replaces the
// global operator new: include it in exactly one source file of a test program.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace vellum::testing {

// Allocations left before the one that fails; 0 or less: none fails.
inline std::atomic<long> gCountdown{0};

inline bool FailThisOne() { return gCountdown.load() > 0 && gCountdown.fetch_sub(1) == 1; }

}  // namespace vellum::testing

void* operator new(std::size_t Size) {
  if (vellum::testing::FailThisOne()) throw std::bad_alloc();
  if (void* p = std::malloc(Size ? Size : 1)) return p;
  throw std::bad_alloc();
}
// Not inlined, so that the compiler does not pair its free with the new it sees at a call site.
[[gnu::noinline]] void operator delete(void* Block) noexcept { std::free(Block); }
[[gnu::noinline]] void operator delete(void* Block, std::size_t) noexcept { std::free(Block); }
