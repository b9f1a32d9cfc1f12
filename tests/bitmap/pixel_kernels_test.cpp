// The SSE2 and AVX2 row kernels give the portable kernels' bytes, every byte of every row, with
// guard bytes after each row that none may touch; and VELLUM_NO_SIMD=1 keeps the portable ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/bitmap/kernels/iepixelkernels.h"

namespace vellum {
namespace {

using detail::TPixelKernels;

constexpr int kGuard = 64;
constexpr uint8_t kGuardByte = 0xA5;

struct TVersion {
  const char* name;
  const TPixelKernels* kernels;
};

// The vector versions this CPU can run.
std::vector<TVersion> VectorVersions() {
  std::vector<TVersion> v = {{"SSE2", &detail::SSE2PixelKernelTable()}};
  if (detail::AVX2PixelKernels()) v.push_back({"AVX2", detail::AVX2PixelKernels()});
  return v;
}

// A row of n bytes followed by guard bytes, starting at an odd offset so that nothing is aligned.
struct GuardedRow {
  explicit GuardedRow(size_t n) : bytes(1 + n + kGuard, kGuardByte), size(n) {}
  uint8_t* data() { return bytes.data() + 1; }
  bool GuardsIntact() const {
    if (bytes[0] != kGuardByte) return false;
    for (size_t i = 1 + size; i < bytes.size(); ++i)
      if (bytes[i] != kGuardByte) return false;
    return true;
  }
  std::vector<uint8_t> bytes;
  size_t size;
};

TEST(PixelKernels, FillPatternMatchesPortable) {
  const uint8_t pattern[3] = {0x12, 0x34, 0x56};
  for (const TVersion& version : VectorVersions())
    for (int count = 0; count <= 260; ++count) {
      SCOPED_TRACE(version.name);
      GuardedRow a(static_cast<size_t>(count) * 3), b(static_cast<size_t>(count) * 3);
      detail::PortablePixelKernels().FillPattern3(a.data(), pattern, count);
      version.kernels->FillPattern3(b.data(), pattern, count);
      ASSERT_EQ(a.bytes, b.bytes) << count;
      ASSERT_TRUE(b.GuardsIntact()) << count;
      for (int i = 0; i < count * 3; ++i) ASSERT_EQ(a.data()[i], pattern[i % 3]);
    }
}

class TransparentRowKernels : public ::testing::TestWithParam<int> {};

TEST_P(TransparentRowKernels, MatchPortable) {
  const int bytesPerPixel = GetParam();
  auto pick = [&](const TPixelKernels& k) {
    return bytesPerPixel == 3 ? k.TransparentRow24 : k.TransparentRow32;
  };
  std::mt19937 rng(1234);
  // Pixels drawn from a few values around the bounds, so that every channel meets both edges.
  const uint8_t values[] = {0, 9, 10, 11, 19, 20, 21, 254, 255};
  auto value = [&] { return values[rng() % (sizeof values)]; };
  const TRGB ranges[][2] = {
      {TRGB(10, 10, 10), TRGB(20, 20, 20)},       {TRGB(0, 10, 20), TRGB(255, 10, 21)},
      {TRGB(20, 0, 0), TRGB(10, 255, 255)},  // inverted blue: nothing
      {TRGB(0, 0, 0), TRGB(255, 255, 255)},  // everything
      {TRGB(255, 255, 255), TRGB(255, 255, 255)},
  };
  for (const TVersion& version : VectorVersions())
    for (const auto& range : ranges) {
      SCOPED_TRACE(version.name);
      for (int count = 0; count <= 140; ++count) {
        const size_t rowBytes = static_cast<size_t>(count) * bytesPerPixel;
        for (int rep = 0; rep < 3; ++rep) {
          GuardedRow px(rowBytes), a1(count), a2(count);
          for (size_t i = 0; i < rowBytes; ++i) px.data()[i] = value();
          for (int i = 0; i < count; ++i) a1.data()[i] = a2.data()[i] = static_cast<uint8_t>(rng());
          const bool m1 = pick(detail::PortablePixelKernels())(px.data(), a1.data(), count,
                                                               range[0], range[1], 0x3C);
          const bool m2 =
              pick(*version.kernels)(px.data(), a2.data(), count, range[0], range[1], 0x3C);
          ASSERT_EQ(a1.bytes, a2.bytes) << count;
          ASSERT_EQ(m1, m2) << count;
          ASSERT_TRUE(a2.GuardsIntact()) << count;
          ASSERT_TRUE(px.GuardsIntact()) << count;
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(BytesPerPixel, TransparentRowKernels, ::testing::Values(3, 4));

TEST(PixelKernels, PortableTransparentRowWritesOnlyMatches) {
  // The reference itself, on a row small enough to read: pixels 1 and 3 match.
  const uint8_t px[] = {9, 9, 9, 10, 20, 30, 10, 20, 31, 15, 25, 30};
  uint8_t alpha[] = {1, 2, 3, 4};
  EXPECT_TRUE(detail::PortablePixelKernels().TransparentRow24(px, alpha, 4, TRGB(10, 20, 30),
                                                              TRGB(15, 25, 30), 0));
  EXPECT_EQ(std::vector<uint8_t>(alpha, alpha + 4), (std::vector<uint8_t>{1, 0, 3, 0}));
}

TEST(PixelKernels, NoSimdEnvironmentChoosesPortable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The choice is made once per process, so it is checked in a fresh one.
  EXPECT_EXIT(
      {
        setenv("VELLUM_NO_SIMD", "1", 1);
        std::exit(&detail::PixelKernels() == &detail::PortablePixelKernels() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // And without it, the best version the CPU has.
  EXPECT_EXIT(
      {
        unsetenv("VELLUM_NO_SIMD");
        unsetenv("VELLUM_SIMD");
        const TPixelKernels* want = VectorVersions().back().kernels;
        std::exit(&detail::PixelKernels() == want ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // VELLUM_SIMD=sse2 runs the path of a CPU without AVX2.
  EXPECT_EXIT(
      {
        unsetenv("VELLUM_NO_SIMD");
        setenv("VELLUM_SIMD", "sse2", 1);
        std::exit(&detail::PixelKernels() == &detail::SSE2PixelKernelTable() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vellum
