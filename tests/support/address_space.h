// The address space a process uses, for tests that set RLIMIT_AS a little above it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace vellum::testing {

// Bytes of address space the process uses now.
inline uint64_t AddressSpaceInUse() {
  unsigned long long pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace vellum::testing
