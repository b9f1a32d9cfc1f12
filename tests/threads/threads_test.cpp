// Different images in different threads at once: every thread runs the same work on images of its
// own (memory, file and platform-bitmap storage, conversions through the shared CMYK transform,
// fills, alpha, transparent colours, resampling, rendering) and must get the result a single thread
// gets. CI also runs this under ThreadSanitizer, which reports any unguarded shared state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "imaging/imaging.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

// The bytes of every row of b, from the top.
std::vector<uint8_t> Bytes(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    out.insert(out.end(), row, row + (b.Width() * b.BitCount() + 7) / 8);
  }
  return out;
}

// What one thread does; Seed varies the pixels between threads.
std::vector<uint8_t> Work(int Seed) {
  std::vector<uint8_t> result;
  for (TIELocation where : {ieMemory, ieFile, ieTBitmap}) {
    TIEBitmap b;
    b.SetMinFileSize(where == ieFile ? 0 : 1 << 20);
    b.SetLocation(where);
    b.Allocate(23, 17, ie24RGB, 0.0);
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x)
        b.SetPixels(x, y,
                    TRGB(static_cast<uint8_t>(x * 11 + Seed), static_cast<uint8_t>(y * 13),
                         static_cast<uint8_t>(x ^ y)));
    b.FillRect(2, 3, 9, 5, 0x00336699);
    b.SetTransparentColors(TRGB(0, 0, 0), TRGB(255, 128, 128), 40);
    b.SetPixelFormat(ieCMYK);  // through the process-wide CMYK transform
    b.SetPixelFormat(ie24RGB);
    b.SetPixelFormat(ieCIELab);
    b.SetPixelFormat(ie8p);
    b.SetPixelFormat(ie32RGB);
    b.SetAlphaLocation(iaRGBA);
    TIEBitmap dest(31, 19, ie24RGB, 0x00808080);
    b.RenderToTIEBitmapEx(&dest, -3, 1, 40, 15, 0, 0, 23, 17, true, 200, rfBicubic);
    b.RenderToTIEBitmapEx(&dest, 5, 2, 9, 9, 1, 1, 20, 12, true, 255, rfNone, ielMultiply, 0.75);
    TIEBitmap small(7, 5, ie24RGB);
    IEResampleBitmap(&dest, &small, rfLanczos3);
    small.RemoveAlphaChannel(true, clWhite);
    const std::vector<uint8_t> d = Bytes(dest), s = Bytes(small);
    result.insert(result.end(), d.begin(), d.end());
    result.insert(result.end(), s.begin(), s.end());
  }
  return result;
}

TEST(Threads, DifferentImagesInDifferentThreadsGiveWhatOneThreadGives) {
  testing::TTempFolder folder;
  constexpr int kThreads = 4;
  // The threads start together, so that they also race to make the shared state first.
  std::vector<std::vector<uint8_t>> got(kThreads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      got[t] = Work(t);
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_FALSE(got[t].empty());
    EXPECT_EQ(got[t], Work(t)) << "thread " << t;
  }
}

}  // namespace
}  // namespace vellum
