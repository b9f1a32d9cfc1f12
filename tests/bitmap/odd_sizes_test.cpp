// Sizes and rectangles at the ends of the 32-bit range, and images that have a size but no pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "bitmap/pixels_helpers.h"
#include "imaging/imaging.h"

namespace vellum {
namespace {

using testing::RGB;
using testing::Samples8;

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

TEST(OddSizes, TransparentRectanglesClipForAnyCorners) {
  struct Case {
    int32_t x1, y1, x2, y2;
    std::vector<uint8_t> alpha;  // 3 x 2, top row first
  };
  const std::vector<uint8_t> all(6, 0), none(6, 255);
  const Case cases[] = {
      {kMin, kMin, kMax, kMax, all},
      {kMin, kMin, kMin, kMin, none},
      {kMax, kMax, kMax, kMax, none},
      {kMin, 1, 2, kMax, {255, 255, 255, 0, 0, 255}},
      {2, kMin, kMax, 1, {255, 255, 0, 255, 255, 255}},
      {kMax, kMin, kMin, kMax, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
    TIEBitmap b(3, 2, ie24RGB, 0.0);
    int reports = 0;
    b.SetTransparentColorsRect(RGB(0, 0, 0), RGB(0, 0, 0), 0, c.x1, c.y1, c.x2, c.y2, nullptr,
                               [&](TObject*, int32_t) { ++reports; });
    EXPECT_EQ(Samples8(b.AlphaChannelOpt()), c.alpha);
    EXPECT_LE(reports, 2);
  }
}

TEST(OddSizes, NegativeWidthsAndHeightsLeaveTheImageEmpty) {
  struct Case {
    const char* name;
    TIEPixelFormat format;  // ieNull: the image has a size but no storage
    TIELocation location;
    bool width;  // SetWidth, else SetHeight
    int32_t value;
  };
  const Case cases[] = {
      {"empty, width", ieNull, ieMemory, true, -1},
      {"empty, height", ieNull, ieMemory, false, kMin},
      {"memory", ie24RGB, ieMemory, true, -7},
      {"platform bitmap", ie24RGB, ieTBitmap, false, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    b.SetLocation(c.location);
    if (c.format == ieNull) {
      b.SetWidth(3);
      b.SetHeight(2);
    } else {
      ASSERT_TRUE(b.Allocate(3, 2, c.format, 0.0, 255));
    }
    c.width ? b.SetWidth(c.value) : b.SetHeight(c.value);
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.PixelFormat(), c.format);
    // The clips of an empty image have nothing to reach.
    b.FillRect(kMin, kMin, kMax, kMax, 5.0);
    b.SetTransparentColorsRect(RGB(0, 0, 0), RGB(0, 0, 0), 0, kMin, kMin, kMax, kMax, nullptr,
                               nullptr);
  }
}

// Rows per fragment for a height near the limit used to overflow and give an image with no storage
// that Allocate reported as allocated.
TEST(OddSizes, FragmentPlanOfTheTallestImageFailsCleanly) {
  TIEGlobalSettings* gs = GetGlobalSettings();
  gs->SetAutoLocateOnDisk(false);
  SetAllocationFailureHook([](TAllocKind, size_t n) { return n > 1048576; });
  TIEBitmap b;
  b.SetMinFileSize(std::numeric_limits<int64_t>::max());  // memory, then fragments
  EXPECT_FALSE(b.Allocate(1, kMax, ie8g, -1, 255));
  SetAllocationFailureHook(nullptr);
  gs->SetAutoLocateOnDisk(true);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.FragmentsCount(), 0);
  EXPECT_EQ(b.Height(), 0);
}

// An image of width 0 keeps any height it is given, but builds and walks nothing per row.
TEST(OddSizes, AnImageWithoutPixelsDoesNoWorkPerRow) {
  struct Case {
    const char* name;
    TIELocation location;
    int32_t height;
  };
  const Case cases[] = {
      {"memory", ieMemory, kMax},
      {"platform bitmap", ieTBitmap, 1 << 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b;
    b.SetLocation(c.location);
    ASSERT_TRUE(b.Allocate(1, 1, ie24RGB, 0.0, 255));
    b.AlphaChannel();
    b.SetWidth(0);
    size_t requests = 0;
    SetAllocationFailureHook([&](TAllocKind, size_t) {
      ++requests;
      return false;
    });
    b.SetHeight(c.height);
    EXPECT_EQ(b.Height(), c.height);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.fBitmapScanlines.capacity(), 0u);
    int reports = 0;
    b.SetTransparentColorsRect(RGB(0, 0, 0), RGB(0, 0, 0), 0, 0, 0, 0, c.height, nullptr,
                               [&](TObject*, int32_t) { ++reports; });
    b.SetTransparentColors(clBlack, clBlack, 0);
    b.Fill(0.0);
    b.SyncFull();
    b.SetOrigin(ieboTOPLEFT);
    SetAllocationFailureHook(nullptr);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(requests, 0u);
  }
}

}  // namespace
}  // namespace vellum
