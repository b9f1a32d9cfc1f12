// Large blocks of the global allocator: a freed one is kept and handed out again for the same size,
// zero-filled as a fresh one is (or as it was left, for overwriting); kept blocks go back to the
// system on request.
#include "platform/os/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vellum {
namespace {

TEST(LargeBlocks, AFreedBlockComesBackZeroedForTheSameSizeAndIsReleasedOnRequest) {
  ReleaseCachedBlocks();
  const size_t size = kLargeBlock + 12345;
  auto* a = static_cast<uint8_t*>(GlobalAlloc(size));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(std::all_of(a, a + size, [](uint8_t v) { return v == 0; }));
  std::memset(a, 0x5A, size);
  GlobalFree(a);
  EXPECT_GE(CachedBlockBytes(), size);
  auto* b = static_cast<uint8_t*>(GlobalAlloc(size));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b, a);  // the kept block, not fresh pages
  EXPECT_EQ(CachedBlockBytes(), 0u);
  EXPECT_TRUE(std::all_of(b, b + size, [](uint8_t v) { return v == 0; }));
  // Another size gets a block of its own.
  auto* c = static_cast<uint8_t*>(GlobalAlloc(2 * size));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(std::all_of(c, c + 2 * size, [](uint8_t v) { return v == 0; }));
  GlobalFree(b);
  GlobalFree(c);
  EXPECT_GE(CachedBlockBytes(), 3 * size);
  ReleaseCachedBlocks();
  EXPECT_EQ(CachedBlockBytes(), 0u);
  GlobalFree(nullptr);
}

TEST(LargeBlocks, ForOverwritingAKeptBlockComesBackAsLeftAndStaysZeroedForOthers) {
  ReleaseCachedBlocks();
  const size_t size = kLargeBlock + 777;
  auto zero = [](const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t v) { return v == 0; });
  };
  auto* a = static_cast<uint8_t*>(GlobalAllocForOverwrite(size));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(zero(a, size));  // fresh pages
  std::memset(a, 0x5A, size);
  GlobalFree(a);
  auto* b = static_cast<uint8_t*>(GlobalAllocForOverwrite(size));
  ASSERT_EQ(b, a);
  EXPECT_TRUE(std::all_of(b, b + size, [](uint8_t v) { return v == 0x5A; }));
  GlobalFree(b);
  // The same kept block, asked for by a caller of the zero-filling allocator.
  auto* c = static_cast<uint8_t*>(GlobalAlloc(size));
  ASSERT_EQ(c, a);
  EXPECT_TRUE(zero(c, size));
  GlobalFree(c);
  // Small blocks are zero-filled, and the failure hook sees a global request.
  auto* d = static_cast<uint8_t*>(GlobalAllocForOverwrite(100));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(zero(d, 100));
  GlobalFree(d);
  std::vector<TAllocKind> asked;
  SetAllocationFailureHook([&](TAllocKind k, size_t) {
    asked.push_back(k);
    return true;
  });
  EXPECT_EQ(GlobalAllocForOverwrite(size), nullptr);
  EXPECT_EQ(GlobalAllocForOverwrite(100), nullptr);
  SetAllocationFailureHook(nullptr);
  EXPECT_EQ(asked, (std::vector<TAllocKind>{TAllocKind::Global, TAllocKind::Global}));
  ReleaseCachedBlocks();
}

}  // namespace
}  // namespace vellum
