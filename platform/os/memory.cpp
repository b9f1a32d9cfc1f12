#include "platform/os/memory.h"

#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/os/threadpool.h"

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
  // sysinfo counts in units of mem_unit bytes, hence the product; /proc/meminfo is read only if
  // this call yields nothing.
  if (sysinfo(&info) == 0 && info.totalram > 0)
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
  return MemTotalFromProc();
}

void SetAllocationFailureHook(TAllocationFailureHook Hook) { FailureHook() = std::move(Hook); }

void* HeapAlloc(size_t Size) {
  if (Size == 0 || ShouldFail(TAllocKind::Heap, Size)) return nullptr;
  void* p = std::malloc(Size);
  if (!p && CachedBlockBytes() > 0) {
    ReleaseCachedBlocks();
    p = std::malloc(Size);
  }
  return p;
}

void HeapFree(void* Block) { std::free(Block); }

namespace {

// The large blocks: those handed out, by address, with their mapped lengths, and those kept for
// reuse, oldest first.
struct TLargeBlocks {
  std::mutex Lock;
  std::unordered_map<void*, size_t> Live;
  std::deque<std::pair<void*, size_t>> Kept;
  size_t KeptBytes = 0;
};

TLargeBlocks& Large() {
  static TLargeBlocks* blocks = new TLargeBlocks;  // outlives every image freed at exit
  return *blocks;
}

constexpr size_t kMaxKeptBlocks = 2;

// Negative until set: the default.
std::atomic<int64_t> gKeptBytesLimit{-1};

size_t MaxKeptBytes() {
  const int64_t set = gKeptBytesLimit.load(std::memory_order_relaxed);
  if (set >= 0) return static_cast<size_t>(set);
  static const size_t fallback =
      std::min<size_t>(kDefaultCachedBlockLimit, static_cast<size_t>(GetTotalPhysicalMemory() / 8));
  return fallback;
}

// Blocks to unmap once the lock is released; fixed room, so that freeing allocates nothing.
struct TUnmapList {
  std::pair<void*, size_t> Blocks[kMaxKeptBlocks + 2];
  size_t Count = 0;
  void Add(void* Block, size_t Length) { Blocks[Count++] = {Block, Length}; }
  ~TUnmapList() {
    for (size_t i = 0; i < Count; ++i) munmap(Blocks[i].first, Blocks[i].second);
  }
};

// Takes the oldest kept blocks out until the rest fits the limits (at most kMaxKeptBlocks + 1 are
// kept when it is called); the caller holds the lock.
void TrimKept(TLargeBlocks& l, TUnmapList& Unmap) {
  while (!l.Kept.empty() && (l.Kept.size() > kMaxKeptBlocks || l.KeptBytes > MaxKeptBytes())) {
    l.KeptBytes -= l.Kept.front().second;
    Unmap.Add(l.Kept.front().first, l.Kept.front().second);
    l.Kept.pop_front();
  }
}

// Whether a huge-page request is served without compacting memory at the fault: the policy must
// allow huge pages for advised regions, and defragment only in the background or not at all.
bool HugePagesWithoutStalls() {
  static const bool ok = [] {
    // Returns the word in brackets, the kernel's mark for the active choice: "always [madvise]
    // never" gives "madvise". A file that cannot be read gives an empty string, which fails the
    // tests below.
    auto selected = [](const char* path) -> std::string {
      std::FILE* f = std::fopen(path, "r");
      if (!f) return {};
      char line[256] = {};
      const bool read = std::fgets(line, sizeof line, f) != nullptr;
      std::fclose(f);
      if (!read) return {};
      const char* a = std::strchr(line, '[');
      const char* b = a ? std::strchr(a, ']') : nullptr;
      return a && b ? std::string(a + 1, b) : std::string();
    };
    const std::string enabled = selected("/sys/kernel/mm/transparent_hugepage/enabled");
    const std::string defrag = selected("/sys/kernel/mm/transparent_hugepage/defrag");
    return (enabled == "always" || enabled == "madvise") &&
           (defrag == "defer" || defrag == "never");
  }();
  return ok;
}

// Rounds up to whole pages: with 4096-byte pages, 16777217 becomes 16781312. A size too close to
// SIZE_MAX gives 0, which GlobalBlock answers with nullptr.
size_t PageRounded(size_t Size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return Size > SIZE_MAX - page ? 0 : (Size + page - 1) / page * page;
}

// Zeroes a kept block, in bands on the worker threads: memory bandwidth grows with the cores.
void Zero(void* Block, size_t Length) {
  constexpr size_t kBand = size_t{4} << 20;
  // Rounded up so that a short tail gets its own band: 18 MiB makes five bands, the last of 2 MiB.
  const auto bands = static_cast<int32_t>((Length + kBand - 1) / kBand);
  auto* p = static_cast<uint8_t*>(Block);
  ParallelFor(bands, PlatformThreads(), [&](int32_t i) {
    const size_t at = static_cast<size_t>(i) * kBand;
    std::memset(p + at, 0, std::min(kBand, Length - at));
  });
}

void* MapLarge(size_t Length, bool Zeroed) {
  TLargeBlocks& l = Large();
  void* reused = nullptr;
  {
    std::lock_guard<std::mutex> g(l.Lock);
    for (auto it = l.Kept.begin(); it != l.Kept.end(); ++it) {
      // Only an exact length matches, since the recorded length is later the one passed to munmap.
      if (it->second != Length) continue;
      reused = it->first;
      l.KeptBytes -= Length;
      l.Kept.erase(it);
      l.Live.emplace(reused, Length);
      break;
    }
  }
  if (reused) {
    // Only reused memory needs this; fresh anonymous mappings start as zeros.
    if (Zeroed) Zero(reused, Length);
    return reused;
  }
  void* p = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    // Called without holding the lock, because ReleaseCachedBlocks takes the same non-recursive
    // mutex.
    ReleaseCachedBlocks();
    p = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
  }
  if (HugePagesWithoutStalls()) madvise(p, Length, MADV_HUGEPAGE);
  std::lock_guard<std::mutex> g(l.Lock);
  try {
    // A mapping must be recorded before it is handed out, or GlobalFree would pass it to
    // std::free. If recording fails, the mapping is undone.
    l.Live.emplace(p, Length);
  } catch (...) {
    munmap(p, Length);
    return nullptr;
  }
  return p;
}

// False when Block is not a large block.
bool FreeLarge(void* Block) {
  TLargeBlocks& l = Large();
  TUnmapList unmap;  // declared first: unmaps after the lock is released
  {
    std::lock_guard<std::mutex> g(l.Lock);
    auto it = l.Live.find(Block);
    if (it == l.Live.end()) return false;
    const size_t length = it->second;
    l.Live.erase(it);
    if (length <= MaxKeptBytes()) {
      try {
        l.Kept.emplace_back(Block, length);
        l.KeptBytes += length;
        Block = nullptr;
      } catch (...) {
      }
      TrimKept(l, unmap);
    }
    if (Block) unmap.Add(Block, length);
  }
  return true;
}

}  // namespace

void ReleaseCachedBlocks() {
  TLargeBlocks& l = Large();
  std::deque<std::pair<void*, size_t>> kept;
  {
    std::lock_guard<std::mutex> g(l.Lock);
    // Swapping empties the queue under the lock, so no other thread can take a block that is about
    // to be unmapped.
    kept.swap(l.Kept);
    l.KeptBytes = 0;
  }
  for (const auto& [p, n] : kept) munmap(p, n);
}

size_t CachedBlockBytes() {
  TLargeBlocks& l = Large();
  std::lock_guard<std::mutex> g(l.Lock);
  return l.KeptBytes;
}

size_t CachedBlockLimit() { return MaxKeptBytes(); }

void SetCachedBlockLimit(int64_t Bytes) {
  gKeptBytesLimit.store(Bytes < 0 ? -1 : Bytes, std::memory_order_relaxed);
  TLargeBlocks& l = Large();
  TUnmapList unmap;
  std::lock_guard<std::mutex> g(l.Lock);
  TrimKept(l, unmap);
}

namespace {

void* GlobalBlock(size_t Size, bool Zeroed) {
  if (Size == 0 || ShouldFail(TAllocKind::Global, Size)) return nullptr;
  if (Size >= kLargeBlock) {
    const size_t length = PageRounded(Size);
    return length ? MapLarge(length, Zeroed) : nullptr;
  }
  void* p = std::calloc(1, Size);
  if (!p && CachedBlockBytes() > 0) {
    ReleaseCachedBlocks();
    p = std::calloc(1, Size);
  }
  return p;
}

}  // namespace

void* GlobalAlloc(size_t Size) { return GlobalBlock(Size, true); }

void* GlobalAllocForOverwrite(size_t Size) { return GlobalBlock(Size, false); }

void GlobalFree(void* Block) {
  if (!Block) return;
  // Must come before std::free, which may not be given a mapped address.
  if (FreeLarge(Block)) return;
  std::free(Block);
}

}  // namespace vellum
