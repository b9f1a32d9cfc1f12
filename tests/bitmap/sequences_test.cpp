// Call sequences that once broke the image buffer: ownership along chains of alpha channels,
// copies into platform-bitmap storage, alpha channels changed on their own and platform bitmaps
// resized from outside.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bitmap/pixels_helpers.h"
#include "platform/drawing/tbitmap.h"
#include "platform/os/memory.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::Samples8;
using testing::SetSamples8;

// ---- Ownership along a chain of alpha channels

// a owns the alpha channel b; assigning an ordinary image with a channel of its own into b makes
// b an ordinary image that owns d.
struct Chain {
  TIEBitmap a{2, 1, ie24RGB, 0.0};
  TIEBitmap* b = nullptr;
  TIEBitmap* d = nullptr;
  Chain() {
    TIEBitmap c(2, 1, ie24RGB, 0.0);
    SetSamples8(c.AlphaChannel(), {7, 8});
    b = a.AlphaChannel();
    b->Assign(&c);
    d = b->AlphaChannelOpt();
  }
};

TEST(AlphaChain, ImagesAlongTheChainTradeNoStorage) {
  const std::pair<const char*, std::function<void(Chain&)>> moves[] = {
      {"a.Swap(d)", [](Chain& c) { c.a.Swap(c.d); }},
      {"a.SwitchTo(d)", [](Chain& c) { c.a.SwitchTo(c.d); }},
      {"d.Swap(a)", [](Chain& c) { c.d->Swap(&c.a); }},
      {"d.SwitchTo(a)", [](Chain& c) { c.d->SwitchTo(&c.a); }},
  };
  for (const auto& [name, move] : moves) {
    Chain c;
    ASSERT_NE(c.d, nullptr);
    move(c);
    EXPECT_EQ(c.a.AlphaChannelOpt(), c.b) << name;
    EXPECT_EQ(c.b->AlphaChannelOpt(), c.d) << name;
    EXPECT_EQ(c.a.Width(), 2) << name;
    EXPECT_EQ(Samples8(c.d), (std::vector<uint8_t>{7, 8})) << name;
  }
}

TEST(AlphaChain, CopiesFromFurtherDownTheChainReadTheSourceBeforeFreeingIt) {
  const std::pair<const char*, std::function<void(Chain&)>> copies[] = {
      {"Assign", [](Chain& c) { c.a.Assign(c.d); }},
      {"AssignImage", [](Chain& c) { c.a.AssignImage(c.d); }},
  };
  for (const auto& [name, copy] : copies) {
    Chain c;
    copy(c);
    EXPECT_EQ(c.a.PixelFormat(), ie8g) << name;
    EXPECT_EQ(Samples8(&c.a), (std::vector<uint8_t>{7, 8})) << name;
  }
}

TEST(AlphaChain, AssignImageFromTheOwnEmptyChannel) {
  TIEBitmap a(2, 1, ie24RGB, 0.0);
  a.AlphaChannel()->FreeImage(true);
  a.AssignImage(a.AlphaChannelOpt());
  EXPECT_TRUE(a.IsEmpty());
  EXPECT_EQ(a.PixelFormat(), ie8g);
  EXPECT_EQ(a.AlphaChannelOpt(), nullptr);
}

// ---- Copies and locations

TEST(AssignLocation, FormatsAPlatformBitmapCannotHoldGoToMemory) {
  for (bool whole : {true, false}) {
    for (bool encapsulated : {false, true}) {
      TIEBitmap src(2, 1, ie48RGB);
      src.SetPixels_ie48RGB(0, 0, TRGB48{1, 2, 3});
      src.SetPixels_ie48RGB(1, 0, TRGB48{4, 5, 65535});
      TBitmap outside;
      outside.SetPixelFormat(pf24bit);
      outside.SetSize(3, 3);
      TIEBitmap dst;
      if (encapsulated) {
        dst.EncapsulateTBitmap(&outside);
      } else {
        dst.SetLocation(ieTBitmap);
        ASSERT_TRUE(dst.Allocate(1, 1, ie24RGB));
      }
      if (whole)
        dst.Assign(&src);
      else
        dst.AssignImage(&src);
      const std::string where = std::string(whole ? "Assign" : "AssignImage") +
                                (encapsulated ? ", encapsulated" : ", owned");
      EXPECT_EQ(dst.Location(), ieMemory) << where;
      EXPECT_FALSE(dst.EncapsulatedFromTBitmap()) << where;
      ASSERT_EQ(dst.PixelFormat(), ie48RGB) << where;
      ASSERT_EQ(dst.Width(), 2) << where;
      EXPECT_EQ(dst.GetPixels_ie48RGB(0, 0), (TRGB48{1, 2, 3})) << where;
      EXPECT_EQ(dst.GetPixels_ie48RGB(1, 0), (TRGB48{4, 5, 65535})) << where;
      EXPECT_EQ(outside.Width(), 3) << where;  // someone else's bitmap is left as it was
    }
  }
}

TEST(AssignLocation, LeavingAnEmptyEncapsulatedBitmapLetsItGo) {
  TBitmap empty;
  TIEBitmap b;
  b.EncapsulateTBitmap(&empty);
  b.SetLocation(ieMemory);
  EXPECT_FALSE(b.EncapsulatedFromTBitmap());
  // Each allocation frees the one before (the leak checker of the sanitizer build watches).
  ASSERT_TRUE(b.Allocate(4, 4, ie24RGB));
  ASSERT_TRUE(b.Allocate(5, 5, ie24RGB));
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(empty.Width(), 0);
}

TEST(AssignLocation, AFailedAllocationEmptiesAnEncapsulatedBitmap) {
  TBitmap outside;
  outside.SetSize(3, 2);
  TIEBitmap b;
  b.EncapsulateTBitmap(&outside);
  ASSERT_EQ(b.Width(), 3);
  EXPECT_FALSE(b.Allocate(0, 0, ie24RGB));
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_TRUE(b.IsEmpty());
  ASSERT_TRUE(b.Allocate(2, 2, ie8g, 9.0));  // the bitmap is still the storage
  EXPECT_EQ(outside.Width(), 2);
  EXPECT_EQ(outside.ScanLine(1)[1], 9);
}

TEST(AssignLocation, AChannelWhoseRowsRunTopFirstIsCopiedTheRightWayUp) {
  TIEBitmap src(1, 3, ie24RGB, 0.0);
  src.AlphaChannel()->SetOrigin(ieboTOPLEFT);
  SetSamples8(src.AlphaChannelOpt(), {10, 20, 30});
  TIEBitmap dst;
  dst.Assign(&src);
  ASSERT_NE(dst.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(dst.AlphaChannelOpt()), (std::vector<uint8_t>{10, 20, 30}));
  EXPECT_EQ(dst.GetAlpha(0, 2), 30);
}

// ---- Alpha channels changed on their own

TEST(AlphaOnItsOwn, AlphaOfAConvertedChannelAddressesItsOwnPixels) {
  struct Case {
    TIEPixelFormat format;
    uint8_t written, read;
  };
  // 1-bit samples keep only whether a pixel is opaque at all.
  for (const Case& k :
       {Case{ie1g, 0, 0}, Case{ie1g, 77, 255}, Case{ie24RGB, 77, 77}, Case{ie16g, 77, 77}}) {
    TIEBitmap b(40, 1, ie24RGB, 0.0);
    TIEBitmap* a = b.AlphaChannel();
    a->SetPixelFormat(k.format);
    a->SetAlpha(39, 0, 0);
    a->SetAlpha(38, 0, k.written);
    EXPECT_EQ(a->GetAlpha(39, 0), 0) << k.format;
    EXPECT_EQ(a->GetAlpha(38, 0), k.read) << k.format;
    EXPECT_EQ(a->GetAlpha(37, 0), 255) << k.format;
    // The owner brings the channel back as ie8g and finds the same opacities.
    EXPECT_EQ(b.GetAlpha(39, 0), 0) << k.format;
    EXPECT_EQ(b.GetAlpha(38, 0), k.read) << k.format;
    EXPECT_EQ(b.GetAlpha(0, 0), 255) << k.format;
  }
}

TEST(AlphaOnItsOwn, APlatformBitmapResizedFromOutsideKeepsTheOpacitiesThatRemain) {
  struct Case {
    int32_t w, h;
    std::vector<uint8_t> alpha;
  };
  for (const Case& k : {Case{3, 1, {1, 2, 255}}, Case{1, 3, {1, 3, 255}},
                        Case{3, 3, {1, 2, 255, 3, 4, 255, 255, 255, 255}}}) {
    TIEBitmap b;
    b.SetLocation(ieTBitmap);
    ASSERT_TRUE(b.Allocate(2, 2, ie24RGB, 0.0));
    SetSamples8(b.AlphaChannel(), {1, 2, 3, 4});
    b.VclBitmap()->SetSize(k.w, k.h);
    ASSERT_EQ(b.Width(), k.w);
    ASSERT_EQ(b.AlphaChannelOpt()->Width(), k.w);
    ASSERT_EQ(b.AlphaChannelOpt()->Height(), k.h);
    EXPECT_EQ(Samples8(b.AlphaChannelOpt()), k.alpha) << k.w << "x" << k.h;
  }
}

TEST(AlphaOnItsOwn, ReadingBackAResizedPlatformBitmapFreesNoImageAlongTheChain) {
  TIEBitmap a;
  a.SetLocation(ieTBitmap);
  ASSERT_TRUE(a.Allocate(2, 1, ie24RGB, 0.0));
  TIEBitmap c(2, 1, ie24RGB, 0.0);
  SetSamples8(c.AlphaChannel(), {7, 8});
  TIEBitmap* b = a.AlphaChannel();
  b->Assign(&c);  // an ie24RGB channel owning one of its own
  TIEBitmap* d = b->AlphaChannelOpt();
  ASSERT_NE(d, nullptr);
  a.VclBitmap()->SetSize(3, 1);
  ASSERT_EQ(a.Width(), 3);
  EXPECT_EQ(a.AlphaChannelOpt(), b);
  EXPECT_EQ(b->PixelFormat(), ie8g);
  EXPECT_EQ(Samples8(b), (std::vector<uint8_t>{255, 255, 255}));
  ASSERT_EQ(b->AlphaChannelOpt(), d);
  EXPECT_EQ(Samples8(d), (std::vector<uint8_t>{7, 8}));
}

// ---- The 32-bit blend under iaRGBA

TEST(RenderRGBA, AnAlphaChannelKeptBesideTheFourthBytesGivesTheOpacities) {
  struct Case {
    uint8_t fourth, channel;
    TResampleFilter filter;
    int32_t width;  // drawn at
    uint8_t expected;
  };
  // Black over white: opaque gives 0, 128 gives 255 + floor(128 * -255 / 256) = 127.
  for (const Case& k : {Case{0, 255, rfNone, 2, 0}, Case{255, 128, rfNone, 2, 127},
                        Case{0, 255, rfTriangle, 4, 0}}) {
    TIEBitmap b(2, 1, ie32RGB, 0.0);
    b.AlphaChannel()->Fill(k.channel);
    b.SetAlphaLocation(iaRGBA);
    for (int x = 0; x < 2; ++x) b.GetScanline(0)[4 * x + 3] = k.fourth;
    ASSERT_EQ(b.AlphaLocation(), iaRGBA);
    ASSERT_NE(b.AlphaChannelOpt(), nullptr);
    TIEBitmap dest(k.width, 1, ie24RGB, 0x00FFFFFF);
    b.RenderToTIEBitmapEx(&dest, 0, 0, k.width, 1, 0, 0, 2, 1, true, 255, k.filter);
    for (int x = 0; x < 3 * k.width; ++x)
      EXPECT_EQ(dest.GetScanline(0)[x], k.expected) << int(k.fourth) << "/" << int(k.channel);
  }
}

// ---- Steps as designed

TEST(DesignedSteps, StartingWithFourFragmentsMakesFourBlocks) {
  // 9 rows of 4 MiB: one block fails, four fragments of 3 rows follow, the last without rows.
  std::vector<size_t> blocks;
  SetAllocationFailureHook([&blocks](TAllocKind, size_t n) {
    if (n > 20u * 1048576) return true;
    if (n > 1048576) blocks.push_back(n);
    return false;
  });
  TIEBitmap b(1024 * 1024, 9, ie32RGB);
  SetAllocationFailureHook(nullptr);
  EXPECT_EQ(b.FragmentsCount(), 4);
  EXPECT_EQ(b.fRowsPerFragment, 3);
  EXPECT_EQ(blocks, std::vector<size_t>(4, 3u * 4 * 1024 * 1024));
  b.GetScanline(8)[0] = 9;
  EXPECT_EQ(b.fFragments[2][2 * b.RowLen()], 9);
}

TEST(DesignedSteps, ResizesAndMovesAnnounceTheirAllocations) {
  testing::TTempFolder folder;
  const std::pair<const char*, std::function<void(TIEBitmap&)>> steps[] = {
      {"SetWidth", [](TIEBitmap& b) { b.SetWidth(5); }},
      {"SetHeight", [](TIEBitmap& b) { b.SetHeight(5); }},
      {"SetBitAlignment", [](TIEBitmap& b) { b.SetBitAlignment(8); }},
      {"SetLocation(ieFile)",
       [](TIEBitmap& b) {
         b.SetMinFileSize(0);
         b.SetLocation(ieFile);
         EXPECT_EQ(b.Location(), ieFile);
       }},
  };
  // The new storage announces itself, and a resize or re-lay once more when it is done; a move
  // only through its allocation.
  const int expected[] = {2, 2, 2, 1};
  int i = 0;
  for (const auto& [name, step] : steps) {
    TIEBitmap b(3, 2, ie24RGB, 0.0);
    int changes = 0;
    b.SetOnChanged([&changes](TObject*) { ++changes; });
    step(b);
    EXPECT_EQ(changes, expected[i++]) << name;
  }
}

TEST(PlatformBitmapSides, ASideOfZeroKeepsNothingAndCopiesNothing) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(3, 2);
  b.ScanLine(0)[0] = 5;
  b.SetSize(0, 2);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.RowLen(), 0);
  b.SetSize(3, 2);
  EXPECT_EQ(b.ScanLine(0)[0], 0);
}

}  // namespace
}  // namespace vellum
