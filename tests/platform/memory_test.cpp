// Large blocks of the global allocator: a freed one is kept and handed out again for the same size,
// zero-filled as a fresh one is; kept blocks go back to the system on request.
#include "platform/os/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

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

}  // namespace
}  // namespace vellum
