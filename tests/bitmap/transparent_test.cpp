// Transparent colours on the bitmap: the three overloads, the range test per channel, each pixel
// format's loop, the alpha's low 8 bits, Full afterwards and the progress of the partial scan.
#include <gtest/gtest.h>

#include <functional>

#include "bitmap/pixels_helpers.h"

namespace vellum {
namespace {

using testing::PixelBytes;
using testing::Samples8;
using testing::SetSamples8;

using testing::RGB;

TEST(TransparentColors, BlackImageBecomesFullyTransparent) {
  TIEBitmap b(5, 3, ie24RGB, 0.0);
  b.SetModified(false);
  const TRGB black = b.GetPixels(0, b.Height() - 1);
  b.SetTransparentColors(black, black, 0);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), std::vector<uint8_t>(15, 0));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  EXPECT_FALSE(b.Modified());  // the 24-bit loop reports no change of its own
  EXPECT_EQ(b.GetPixels(2, 1), RGB(0, 0, 0));
}

TEST(TransparentColors, OnlyTheMatchingPixel) {
  TIEBitmap b(3, 2, ie24RGB, double{clBtnFace});
  b.SetPixels(2, 0, RGB(0, 0, 0));
  b.SetTransparentColors(clBlack, clBlack, 0);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{255, 255, 0, 255, 255, 255}));
  EXPECT_EQ(b.GetPixels(0, 0), RGB(240, 240, 240));
}

TEST(TransparentColors, RangeIsInclusivePerChannel) {
  const TRGB pixels[] = {
      RGB(20, 30, 40),  // upper corner: in
      RGB(10, 20, 30),  // lower corner: in
      RGB(15, 25, 35),  // inside
      RGB(21, 30, 40),  // red above
      RGB(20, 31, 40),  // green above
      RGB(20, 30, 41),  // blue above
      RGB(9, 20, 30),   // red below
      RGB(10, 19, 30),  // green below
      RGB(10, 20, 29),  // blue below
  };
  const std::vector<uint8_t> expected = {9, 9, 9, 255, 255, 255, 255, 255, 255};
  for (TIEPixelFormat format : {ie24RGB, ie32RGB}) {
    SCOPED_TRACE(format);
    TIEBitmap b(9, 1, format, 0.0);
    for (int x = 0; x < 9; ++x) b.SetPixels(x, 0, pixels[x]);
    b.SetTransparentColors(RGB(10, 20, 30), RGB(20, 30, 40), 9);
    EXPECT_EQ(Samples8(b.AlphaChannelOpt()), expected);
  }
}

TEST(TransparentColors, InvertedRangeMatchesNothing) {
  TIEBitmap b(2, 1, ie24RGB, double{0x141414});
  b.SetTransparentColors(RGB(10, 30, 10), RGB(30, 10, 30), 0);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), std::vector<uint8_t>(2, 255));
  EXPECT_TRUE(b.AlphaChannelOpt()->Full());
}

TEST(TransparentColors, ToleranceClampsTheRange) {
  // Colour (250, 5, 128) with tolerance 10: (240, 0, 118) to (255, 15, 138).
  const TRGB pixels[] = {RGB(240, 0, 118),  RGB(255, 15, 138), RGB(239, 0, 118),
                         RGB(240, 16, 118), RGB(240, 0, 117),  RGB(255, 15, 139)};
  TIEBitmap b(6, 1, ie24RGB, 0.0);
  for (int x = 0; x < 6; ++x) b.SetPixels(x, 0, pixels[x]);
  b.SetTransparentColors(RGB(250, 5, 128), 10, 0);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{0, 0, 255, 255, 255, 255}));
}

TEST(TransparentColors, AlphaKeepsItsLow8Bits) {
  TIEBitmap b(1, 1, ie24RGB, 0.0);
  b.SetTransparentColors(TRGB(), TRGB(), 300);
  EXPECT_EQ(b.GetAlpha(0, 0), 44);
  b.SetTransparentColors(TRGB(), TRGB(), -1);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
  EXPECT_TRUE(b.AlphaChannelOpt()->Full());  // 255 everywhere again
}

TEST(TransparentColors, SecondCallKeepsTheFirstCallsPixels) {
  TIEBitmap b(3, 1, ie24RGB, 0.0);
  b.SetPixels(1, 0, RGB(255, 0, 0));
  b.SetPixels(2, 0, RGB(0, 0, 255));
  b.SetTransparentColors(clBlack, clBlack, 10);
  b.SetTransparentColors(clRed, clRed, 20);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{10, 20, 255}));
}

TEST(TransparentColors, BitsLookAtMinimumRedOnly) {
  TIEBitmap b(10, 1, ie1g, 0.0);
  b.SetPixels_ie1g(1, 0, true);
  b.SetPixels_ie1g(9, 0, true);
  b.SetTransparentColors(TRGB(), RGB(0, 0, 0), 0);  // black, whatever the maximum
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()),
            (std::vector<uint8_t>{0, 255, 0, 0, 0, 0, 0, 0, 0, 255}));
  b.AlphaChannel()->Fill(255.0);
  b.SetTransparentColors(RGB(1, 0, 0), TRGB(), 7);  // white pixels
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()),
            (std::vector<uint8_t>{255, 7, 255, 255, 255, 255, 255, 255, 255, 7}));
}

TEST(TransparentColors, ThirtyTwoBitGetsTheChannelInItsFourthBytes) {
  TIEBitmap b(3, 1, ie32RGB, 0.0);
  b.SetPixels_ie32RGB(1, 0, TRGBA(5, 5, 5, 77));  // the fourth byte is not compared
  b.SetModified(false);
  b.SetTransparentColors(clBlack, clBlack, 3);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{3, 255, 3}));
  EXPECT_EQ(PixelBytes(b, 0, 0), (std::vector<uint8_t>{0, 0, 0, 3}));
  EXPECT_EQ(PixelBytes(b, 1, 0), (std::vector<uint8_t>{5, 5, 5, 255}));
  EXPECT_EQ(PixelBytes(b, 2, 0), (std::vector<uint8_t>{0, 0, 0, 3}));
  EXPECT_TRUE(b.Modified());
}

TEST(TransparentColors, OtherFormatsOnlyGainAnOpaqueChannel) {
  TIEBitmap b(2, 1, ie8g, 0.0);
  b.SetTransparentColors(clBlack, clWhite, 0);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), std::vector<uint8_t>(2, 255));
  EXPECT_TRUE(b.AlphaChannelOpt()->Full());

  TIEBitmap* alpha = b.AlphaChannel();
  alpha->SetTransparentColors(clBlack, clWhite, 0);  // an alpha channel has none of its own
  EXPECT_EQ(alpha->AlphaChannelOpt(), nullptr);
}

TEST(TransparentColors, WideRowsMatchEveryPixel) {
  // Long enough for the vector loop and a tail, with matches at the edges of each block.
  const int w = 101;
  TIEBitmap b(w, 2, ie24RGB, double{clWhite});
  std::vector<uint8_t> expected(2 * w, 255);
  for (int x : {0, 15, 16, 31, 32, 47, 63, 64, 95, 96, 100}) {
    b.SetPixels(x, 1, RGB(1, 2, 3));
    expected[w + x] = 0;
  }
  b.SetPixels(50, 0, RGB(1, 2, 4));
  b.SetTransparentColors(RGB(1, 2, 3), RGB(1, 2, 3), 0);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), expected);
}

TEST(TransparentColors, PartialScanReportsProgressPerRow) {
  TIEBitmap b(4, 12, ie24RGB, 0.0);
  std::vector<int32_t> seen;
  TObject sender;
  TObject* from = nullptr;
  b.SetTransparentColorsRect(TRGB(), TRGB(), 0, 1, 1, 3, 11, &sender, [&](TObject* s, int32_t per) {
    from = s;
    seen.push_back(per);
  });
  // Ten rows, step 100 / 9.5: the last rows report just above 100.
  EXPECT_EQ(seen, (std::vector<int32_t>{10, 21, 31, 42, 52, 63, 73, 84, 94, 105}));
  EXPECT_EQ(from, &sender);
  TIEBitmap* alpha = b.AlphaChannelOpt();
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(alpha->GetPixels_ie8(x, y), x >= 1 && x <= 2 && y >= 1 && y <= 10 ? 0 : 255)
          << x << "," << y;
}

TEST(TransparentColors, AnEmptyColumnRangeStillVisitsEveryRow) {
  TIEBitmap b(4, 3, ie32RGB, 0.0);
  b.SetModified(false);
  std::vector<int32_t> seen;
  b.SetTransparentColorsRect(TRGB(), TRGB(), 0, 2, 0, 2, 3, nullptr,
                             [&](TObject*, int32_t per) { seen.push_back(per); });
  // Three rows, step 100 / 2.5; no pixel is examined, and the fourth bytes follow the channel.
  EXPECT_EQ(seen, (std::vector<int32_t>{40, 80, 120}));
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), std::vector<uint8_t>(12, 255));
  EXPECT_EQ(PixelBytes(b, 3, 2), (std::vector<uint8_t>{0, 0, 0, 255}));
  EXPECT_TRUE(b.Modified());
}

TEST(TransparentColors, AChannelOfAnotherSizeIsBroughtToTheImageFirst) {
  TIEBitmap b(4, 2, ie24RGB, 0.0);
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->SetWidth(2);  // narrower than the rows the scan writes
  alpha->SetHeight(1);
  alpha->Fill(100.0);
  b.SetPixels(3, 1, RGB(9, 9, 9));
  b.SetTransparentColors(clBlack, clBlack, 0);
  alpha = b.AlphaChannelOpt();
  EXPECT_EQ(alpha->Width(), 4);
  EXPECT_EQ(Samples8(alpha), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 100}));
}

// The progress handler runs between rows (between groups of rows on worker threads): what it does
// to the image decides whether the loop can go on.
TEST(TransparentColors, AProgressHandlerThatChangesTheImageStopsTheLoop) {
  struct TCase {
    const char* name;
    int32_t threads;
    std::function<void(TIEBitmap&)> change;
    bool goesOn;
  };
  const TCase cases[] = {
      {"resized", 1, [](TIEBitmap& b) { b.Allocate(3, 2, ie24RGB, 0.0); }, false},
      {"resized, threads", 4, [](TIEBitmap& b) { b.Allocate(3, 2, ie24RGB, 0.0); }, false},
      {"alpha removed", 4, [](TIEBitmap& b) { b.RemoveAlphaChannel(false, clNone); }, false},
      {"storage freed", 4, [](TIEBitmap& b) { b.FreeImage(true); }, false},
      // Only the channel changed: brought back to the image's size, it takes the rows left.
      {"alpha shrunk", 4, [](TIEBitmap& b) { b.AlphaChannel()->Allocate(1, 1, ie8g, 7.0); }, true},
      {"alpha to a file", 4,
       [](TIEBitmap& b) {
         b.AlphaChannel()->SetMinFileSize(0);
         b.AlphaChannel()->SetLocation(ieFile);
       },
       true},
  };
  const int32_t saved = GetGlobalSettings()->ThreadCount();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    GetGlobalSettings()->SetThreadCount(c.threads);
    TIEBitmap b(1024, 1100, ie24RGB, 0.0);  // large enough for worker threads
    b.AlphaFill(200);
    int32_t calls = 0;
    b.SetTransparentColorsRect(RGB(0, 0, 0), RGB(0, 0, 0), 0, 0, 0, b.Width(), b.Height(), nullptr,
                               [&](TObject*, int32_t) {
                                 if (++calls == 1) c.change(b);
                               });
    if (!c.goesOn) {
      EXPECT_EQ(calls, 1);
      if (TIEBitmap* alpha = b.AlphaChannelOpt()) {
        EXPECT_EQ(alpha->Width(), b.Width());
      }
      continue;
    }
    EXPECT_EQ(calls, 101);  // 0 to 100 over 1100 rows
    // The rows after the first report (the bottom rows come first) are transparent in the channel
    // the image has now.
    TIEBitmap* alpha = b.AlphaChannelOpt();
    ASSERT_NE(alpha, nullptr);
    ASSERT_EQ(alpha->Width(), 1024);
    EXPECT_EQ(alpha->GetPixels_ie8(5, 0), 0);
    EXPECT_EQ(alpha->GetPixels_ie8(1023, 600), 0);
    EXPECT_FALSE(alpha->Full());
  }
  GetGlobalSettings()->SetThreadCount(saved);
}

}  // namespace
}  // namespace vellum
