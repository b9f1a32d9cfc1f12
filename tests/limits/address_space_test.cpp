// Large images under an address-space limit, each in a child process: what runs out of memory
// fails the way each call promises (false, EIEException, the image as it was), never with a
// standard exception, and freed images leave their room to the rest of the process.
#include "support/address_space.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "imaging/imaging.h"

namespace vellum {
namespace {

// Runs Body in a child process and expects it to count no failed check. Body calls Limit(room) to
// leave room bytes of address space beyond what the child uses at that point.
void InChild(const std::function<void(std::function<void(bool)> Check,
                                      std::function<void(uint64_t)> Limit)>& Body) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int failures = 0, checks = 0;
    auto check = [&](bool ok) {
      ++checks;
      if (ok) return;
      ++failures;
      std::fprintf(stderr, "check %d failed\n", checks);
    };
    auto limit = [&check](uint64_t Room) {
      const rlimit l{testing::AddressSpaceInUse() + Room, testing::AddressSpaceInUse() + Room};
      check(setrlimit(RLIMIT_AS, &l) == 0);
    };
    // Blocks the parent freed and kept would widen the room.
    ReleaseCachedBlocks();
    // Images of any size in memory: a file would leave the address space alone.
    GetGlobalSettings()->SetDefMinFileSize(int64_t{1} << 40);
    try {
      Body(check, limit);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "escaped: %s\n", e.what());
      _exit(1);
    }
    _exit(failures == 0 ? 0 : 10 + std::min(failures, 100));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child died";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: an exception escaped; 10 + n: n checks failed";
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_SANITIZERS() \
  GTEST_SKIP() << "the sanitizer's shadow memory needs more address space than the limit leaves"
#else
#define SKIP_UNDER_SANITIZERS() (void)0
#endif

// Whether Call raises EIEException (true) or nothing (false); any other exception goes on.
template <class F>
bool RaisesOurs(F&& Call) {
  try {
    Call();
  } catch (const EIEException&) {
    return true;
  }
  return false;
}

// A 2 x 5,000,000 gray image, 20 MB: the weight tables of a filter along it take about 50 bytes a
// row, a quarter of a gigabyte, where the room left is 200 MB.
TEST(Limits, ResamplingATallImageUnderAnAddressSpaceLimitFailsAsEachCallSays) {
  SKIP_UNDER_SANITIZERS();
  InChild([](auto Check, auto Limit) {
    constexpr int32_t kTall = 5000000;
    TIEBitmap src;
    Check(src.Allocate(2, kTall, ie8g, 90, 255));
    TIEBitmap dest;
    Check(dest.Allocate(1, kTall - 1, ie8g, 7, 255));
    TIEBitmap rgb;
    Check(rgb.Allocate(1, kTall - 1, ie24RGB, 0, 255));
    Limit(200u << 20);
    // false, and nothing raised.
    Check(!IEResampleBitmap(&src, &dest, rfLanczos3));
    // EIEException, and the image as it was.
    Check(RaisesOurs([&] { IEGaussianBlur(&src, 2.0); }));
    Check(src.GetPixels_ie8(1, kTall - 1) == 90 && src.GetPixels_ie8(0, 0) == 90);
    // A filtered draw that cannot have its weights draws nearest pixels; the image is flat, so
    // every filter gives the same values.
    Check(!RaisesOurs([&] {
      src.RenderToTIEBitmapEx(&rgb, 0, 0, 1, kTall - 1, 0, 0, 2, kTall, false, 255, rfLanczos3);
    }));
    const TRGB drawn = rgb.GetPixels_ie24RGB(0, kTall / 2);
    Check(drawn.r == 90 && drawn.g == 90 && drawn.b == 90);
  });
}

// A 100,000,000 x 2 one-bit image, 25 MB, made 8-bit gray (200 MB) where 250 MB are left: the new
// storage can be had, the converter's row of 100 MB cannot.
TEST(Limits, AFormatChangeUnderAnAddressSpaceLimitLeavesTheImageAsItWas) {
  SKIP_UNDER_SANITIZERS();
  InChild([](auto Check, auto Limit) {
    constexpr int32_t kWide = 100000000;
    TIEBitmap b;
    Check(b.Allocate(kWide, 2, ie1g, 0, 255));
    b.SetPixels_ie1g(kWide - 1, 1, true);
    Limit(250u << 20);
    b.SetPixelFormat(ie8g);
    Check(b.PixelFormat() == ie1g && b.Width() == kWide && b.Height() == 2);
    Check(b.GetPixels_ie1g(kWide - 1, 1) && !b.GetPixels_ie1g(kWide - 2, 1));
    Check(!b.CheckFormat({ie8g}, true) && b.PixelFormat() == ie1g);
  });
}

// Two freed images of 100 MB leave room for 150 MB that code outside the library allocates, where
// 300 MB are left; with a cache large enough to keep them, the library's own allocations (from the
// heap, and of large blocks) still get their room, and ReleaseCachedBlocks gives the rest back.
TEST(Limits, FreedLargeImagesUnderAnAddressSpaceLimitLeaveTheirRoomToOthers) {
  SKIP_UNDER_SANITIZERS();
  InChild([](auto Check, auto Limit) {
    constexpr int32_t kSide = 10000;  // 100 MB in ie8g
    constexpr size_t kOther = size_t{150} << 20;
    auto twoImages = [&] {
      TIEBitmap a, b;
      Check(a.Allocate(kSide, kSide, ie8g, -1, 255) && b.Allocate(kSide, kSide, ie8g, -1, 255));
    };
    Limit(300u << 20);
    twoImages();
    Check(static_cast<int64_t>(CachedBlockBytes()) <= GetGlobalSettings()->LargeBlockCache());
    void* other = std::malloc(kOther);
    Check(other != nullptr);
    std::free(other);

    GetGlobalSettings()->SetLargeBlockCache(int64_t{1} << 30);
    twoImages();
    Check(CachedBlockBytes() >= size_t{2} * kSide * kSide);
    void* heap = HeapAlloc(kOther);  // the kept blocks go back for it
    Check(heap != nullptr && CachedBlockBytes() == 0);
    HeapFree(heap);
    twoImages();
    {
      TIEBitmap c;  // another size than the kept blocks: they go back for it
      Check(c.Allocate(kSide + 5000, kSide, ie8g, -1, 255));
    }
    twoImages();
    Check(CachedBlockBytes() >= size_t{2} * kSide * kSide);
    ReleaseCachedBlocks();
    Check(CachedBlockBytes() == 0);
    other = std::malloc(kOther);
    Check(other != nullptr);
    std::free(other);
    GetGlobalSettings()->SetLargeBlockCache(-1);
    Check(GetGlobalSettings()->LargeBlockCache() <= int64_t{64} << 20);
  });
}

}  // namespace
}  // namespace vellum
