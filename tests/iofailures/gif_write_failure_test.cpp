// A GIF save with the Nth allocation of its encoder failing, for every N: the save either writes a
// file that reads back as the image, or fails and leaves the old file exactly as it was.
// Allocations fail as support/failing_new.h makes them fail.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "imaging/imaging.h"
#include "io/io_helpers.h"
#include "support/failing_new.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::FailThisOne;
using testing::gCountdown;
using testing::ReadAll;

TEST(GIFWriteFailure, EveryFailedAllocationKeepsTheOldFile) {
  TIEBitmap image(33, 21, ie8p, 0.0, 255);
  for (int i = 0; i < 4; ++i) image.SetPalette(i, TRGB(uint8_t(60 * i), uint8_t(200 - 40 * i), 9));
  image.SetPaletteUsed(4);
  for (int32_t y = 0; y < 21; ++y)
    for (int32_t x = 0; x < 33; ++x) image.GetScanline(y)[x] = uint8_t((x / 3 + y) % 4);
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/picture.gif";
  const std::string old = "the old picture, which no failed save may touch";
  bool completed = false;
  for (long n = 1; !completed && n < 100000; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " fails");
    std::ofstream(name, std::ios::binary) << old;
    // The failures are made while the encoder runs; the safe writer then commits or discards.
    const auto Encode = [&](TStream* Stream) {
      SetAllocationFailureHook([](TAllocKind, size_t) { return FailThisOne(); });
      gCountdown = n;
      try {
        IESaveGIFToStream(Stream, &image, nullptr);
      } catch (...) {
        gCountdown = 0;
        SetAllocationFailureHook(nullptr);
        throw;
      }
      completed = gCountdown.exchange(0) > 0;  // nothing failed
      SetAllocationFailureHook(nullptr);
    };
    bool saved = false;
    try {
      IEWriteFileSafely(name, Encode, "GIF");
      saved = true;
    } catch (const std::exception&) {
    }
    if (!saved) {
      ASSERT_EQ(ReadAll(name), old);
      continue;
    }
    TIEBitmap back;
    ASSERT_NO_THROW(IELoadGIF(name, &back, nullptr));
    ASSERT_EQ(back.Width(), 33);
    ASSERT_EQ(back.Height(), 21);
    ASSERT_EQ(back.PixelFormat(), ie8p);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.GetPalette(i), image.GetPalette(i)) << i;
    for (int32_t y = 0; y < 21; ++y)
      for (int32_t x = 0; x < 33; ++x)
        ASSERT_EQ(back.GetScanline(y)[x], image.GetScanline(y)[x]) << x << "," << y;
  }
  EXPECT_TRUE(completed);
  std::remove(name.c_str());
}

}  // namespace
}  // namespace vellum
