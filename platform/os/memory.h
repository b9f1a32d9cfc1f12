// The OS memory services the image buffer relies on: the machine's physical memory, a run-time heap
// and a "global" allocator whose blocks start zero-filled. Both allocators answer nullptr on
// failure.
//
// Tests make allocations fail on purpose through SetAllocationFailureHook rather than exhausting
// the machine; the hook is consulted before every request and is off (nullptr) by default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace vellum {

// Total physical memory in bytes, or 0 when it cannot be read.
uint64_t GetTotalPhysicalMemory();

enum class TAllocKind : uint8_t { Heap, Global };

// Returns true to make the request fail.
using TAllocationFailureHook = std::function<bool(TAllocKind Kind, size_t Size)>;
void SetAllocationFailureHook(TAllocationFailureHook Hook);

// Where the library's automatic choices switch allocators: blocks smaller than this come from the
// heap, larger ones from the global allocator.
inline constexpr size_t kHeapBlockLimit = 1048576;

// Uninitialised heap block; nullptr on failure or for a size of 0.
void* HeapAlloc(size_t Size);
void HeapFree(void* Block);

// Zero-filled block; nullptr on failure or for a size of 0.
//
// Blocks of kLargeBlock bytes and more are mapped from the system directly. A freed one is kept
// (up to two, within CachedBlockLimit bytes) and handed out again, zeroed, for a request of the
// same size: filling memory already touched costs a fraction of the page faults of fresh memory,
// which dominate the time from decoded pixels to the first paint of a large image. Transparent
// huge pages are asked for only where the system's policy does not compact memory at the fault (a
// stall of seconds on a fragmented machine). Any request of HeapAlloc and GlobalAlloc that fails
// gives the kept blocks back first and tries again.
void* GlobalAlloc(size_t Size);
// GlobalAlloc for a caller that writes every byte it will read: a kept large block comes back with
// the bytes its last user left, sparing a pass over memory the caller overwrites anyway. Freed
// with GlobalFree; the failure hook sees it as a Global request.
void* GlobalAllocForOverwrite(size_t Size);
void GlobalFree(void* Block);

inline constexpr size_t kLargeBlock = size_t{16} << 20;

// Gives the kept large blocks back to the system: memory that code outside the library may need.
void ReleaseCachedBlocks();
// Bytes held in kept large blocks.
size_t CachedBlockBytes();
// At most how many bytes the kept blocks may hold (a block larger than that is never kept), set
// by the library's LargeBlockCache setting. By default kDefaultCachedBlockLimit, or an eighth of
// the physical memory when that is less; a negative Bytes restores it, 0 keeps no block. Lowering
// it gives back what no longer fits.
inline constexpr size_t kDefaultCachedBlockLimit = size_t{64} << 20;
size_t CachedBlockLimit();
void SetCachedBlockLimit(int64_t Bytes);

}  // namespace vellum
