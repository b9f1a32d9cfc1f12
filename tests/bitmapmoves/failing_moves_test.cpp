// The moves that re-lay an image's storage, with the Nth allocation failing for every N: each move
// either completes or leaves the image as it was. Allocations are counted across the library's
// allocators (through the failure hook, which makes them answer nullptr) and operator new (which
// then throws std::bad_alloc), replaced in this test program only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

#include "imaging/imaging.h"
#include "support/failing_new.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::FailThisOne;
using testing::gCountdown;

// What a caller can see of an image: size, format, alignment, pixel bytes, palette and alpha.
struct TState {
  int32_t w = 0, h = 0, align = 0;
  TIEPixelFormat format = ieNull;
  TIELocation location = ieMemory;  // only where the move is about it: fallbacks may choose
  std::vector<uint8_t> pixels, palette;
  bool alpha = false;
  int32_t aw = 0, ah = 0;
  std::vector<uint8_t> alphaPixels;
  bool operator==(const TState&) const = default;
};

constexpr int32_t kW = 7, kH = 5;

// The bytes of the pixels that were there from the start (those a resize adds are undefined).
std::vector<uint8_t> PixelBytesOf(TIEBitmap& b) {
  std::vector<uint8_t> out;
  const int64_t bytes = (static_cast<int64_t>(std::min(b.Width(), kW)) * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < std::min(b.Height(), kH); ++y) {
    const uint8_t* row = b.GetScanline(y);
    out.insert(out.end(), row, row + bytes);
  }
  return out;
}

TState StateOf(TIEBitmap& b, bool WithLocation) {
  TState s;
  if (WithLocation) s.location = b.Location();
  s.w = b.Width();
  s.h = b.Height();
  s.align = b.BitAlignment();
  s.format = b.PixelFormat();
  s.pixels = PixelBytesOf(b);
  if (s.format == ie8p)
    for (int32_t i = 0; i < b.PaletteUsed() && i < b.GetPaletteLen(); ++i) {
      const TRGB c = b.GetPalette(i);
      s.palette.insert(s.palette.end(), {c.b, c.g, c.r});
    }
  if (TIEBitmap* a = b.AlphaChannelOpt()) {
    s.alpha = true;
    s.aw = a->Width();
    s.ah = a->Height();
    s.alphaPixels = PixelBytesOf(*a);
  }
  return s;
}

// A kW x kH image with distinct pixels and an alpha channel, in memory or in a file.
void MakeImage(TIEBitmap& b, TIEPixelFormat Format, bool InFile) {
  b.SetMinFileSize(InFile ? 0 : 1 << 20);
  ASSERT_TRUE(b.Allocate(kW, kH, Format, -1, 255));
  const int64_t bytes = (kW * static_cast<int64_t>(b.BitCount()) + 7) / 8;
  for (int32_t y = 0; y < kH; ++y) {
    uint8_t* row = b.GetRow(y);
    for (int64_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(y * 41 + i * 13 + 3);
    b.FreeRow(y);
  }
  TIEBitmap* a = b.AlphaChannel();
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) a->SetPixels_ie8(x, y, static_cast<uint8_t>(x * 30 + y));
  a->SetFull(false);
}

TEST(FailingMoves, EveryMoveCompletesOrLeavesTheImageAsItWas) {
  testing::TTempFolder folder;
  struct Case {
    const char* name;
    TIEPixelFormat format;
    bool inFile;
    std::function<void(TIEBitmap&)> move;
    bool location = false;
  };
  const Case cases[] = {
      {"format 24 to 8 gray", ie24RGB, false, [](TIEBitmap& b) { b.SetPixelFormat(ie8g); }},
      {"format 24 to palette", ie24RGB, false, [](TIEBitmap& b) { b.SetPixelFormat(ie8p); }},
      {"format in a file", ie8g, true, [](TIEBitmap& b) { b.SetPixelFormat(ie48RGB); }},
      {"format to 32 with alpha", ie24RGB, false, [](TIEBitmap& b) { b.SetPixelFormat(ie32RGB); }},
      {"memory to file", ie24RGB, false,
       [](TIEBitmap& b) {
         b.SetMinFileSize(0);
         b.SetLocation(ieFile);
       },
       true},
      {"file to memory", ie24RGB, true,
       [](TIEBitmap& b) {
         b.SetMinFileSize(1 << 20);
         b.SetLocation(ieMemory);
       },
       true},
      {"memory to platform bitmap", ie24RGB, false, [](TIEBitmap& b) { b.SetLocation(ieTBitmap); },
       true},
      {"wider", ie24RGB, false, [](TIEBitmap& b) { b.SetWidth(9); }},
      {"lower in a file", ie24RGB, true, [](TIEBitmap& b) { b.SetHeight(3); }},
      {"alignment", ie8g, false, [](TIEBitmap& b) { b.SetBitAlignment(8); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap reference;
    MakeImage(reference, c.format, c.inFile);
    const TState before = StateOf(reference, c.location);
    c.move(reference);
    const TState after = StateOf(reference, c.location);
    ASSERT_NE(before, after);
    for (long n = 1;; ++n) {
      TIEBitmap b;
      MakeImage(b, c.format, c.inFile);
      SetAllocationFailureHook([](TAllocKind, size_t) { return FailThisOne(); });
      gCountdown = n;
      try {
        c.move(b);
      } catch (const std::bad_alloc&) {
      }
      const bool failed = gCountdown.load() <= 0;
      gCountdown = 0;
      SetAllocationFailureHook(nullptr);
      const TState state = StateOf(b, c.location);
      if (!failed) {  // the move ran out of allocations to fail: it must have completed
        EXPECT_EQ(state, after) << "with no failure";
        break;
      }
      EXPECT_TRUE(state == before || state == after) << "allocation " << n << " failing";
      ASSERT_LT(n, 5000);
    }
  }
}

// Rows brought in with GetRow are recorded before they are handed out: when the records cannot
// grow, the row is not handed out and says so, nothing is thrown and no buffer is left behind (the
// sanitizer build reports any that is).
TEST(FailingMoves, AFileRowThatCannotBeRecordedIsNotHandedOut) {
  testing::TTempFolder folder;
  for (long n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    TIEBitmap b;  // fresh: no room in its records yet
    b.SetMinFileSize(0);
    ASSERT_TRUE(b.Allocate(kW, kH, ie8g, -1, 255));
    SetAllocationFailureHook([](TAllocKind, size_t) { return FailThisOne(); });
    gCountdown = n;
    uint8_t* row = nullptr;
    EXPECT_NO_THROW(row = b.GetRow(2));
    gCountdown = 0;
    SetAllocationFailureHook(nullptr);
    EXPECT_EQ(row == nullptr, b.FileError());
    if (row) b.FreeRow(2);
  }
}

}  // namespace
}  // namespace vellum
