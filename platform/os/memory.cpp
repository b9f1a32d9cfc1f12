#include "platform/os/memory.h"

#include <sys/sysinfo.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vellum {

namespace {

TAllocationFailureHook& FailureHook() {
  static TAllocationFailureHook hook;
  return hook;
}

bool ShouldFail(TAllocKind Kind, size_t Size) {
  const auto& hook = FailureHook();
  return hook && hook(Kind, Size);
}

uint64_t MemTotalFromProc() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long v = 0;
    if (std::sscanf(line, "MemTotal: %llu kB", &v) == 1) {
      kib = v;
      break;
    }
  }
  std::fclose(f);
  return kib * 1024;
}

}  // namespace

uint64_t GetTotalPhysicalMemory() {
  struct sysinfo info;
  if (sysinfo(&info) == 0 && info.totalram > 0)
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
  return MemTotalFromProc();
}

void SetAllocationFailureHook(TAllocationFailureHook Hook) { FailureHook() = std::move(Hook); }

void* HeapAlloc(size_t Size) {
  if (Size == 0 || ShouldFail(TAllocKind::Heap, Size)) return nullptr;
  return std::malloc(Size);
}

void HeapFree(void* Block) { std::free(Block); }

void* GlobalAlloc(size_t Size) {
  if (Size == 0 || ShouldFail(TAllocKind::Global, Size)) return nullptr;
  return std::calloc(1, Size);
}

void GlobalFree(void* Block) { std::free(Block); }

}  // namespace vellum
