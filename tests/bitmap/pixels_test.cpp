// Pixel access: the converting Pixels accessors on every format, the typed accessors with their
// Full bookkeeping, the pointer accessors, the virtual-pixel handler and Alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "bitmap/pixels_helpers.h"

namespace vellum {
namespace {

using testing::BytesOf;
using testing::PixelBytes;
using testing::SetPixelBytes;

// TRGB fields are blue, green, red; tests name colours red first.
using testing::RGB;

// Gives the four bytes of f as they lie in memory, so that a float pixel fits the same byte tables
// as the integer formats.
std::vector<uint8_t> Float(float f) { return BytesOf(f); }

// One row of the read table. The length of stored must equal the pixel size of format, because
// SetPixelBytes copies as many bytes as the vector holds and a longer one would run into pixel (2,
// 1).
struct ReadCase {
  const char* name;
  TIEPixelFormat format;
  std::vector<uint8_t> stored;  // the bytes of pixel (1, 1)
  TRGB expected;
};

// The pixel bytes are written straight into the row, so the read conversion is tested without any
// setter. The float rows show truncation of 255 f followed by the low byte: 1.5 gives 382, which
// is 126 modulo 256, and -0.5 gives -127, which is 129.
TEST(PixelAccess, GetPixelsConvertsEveryFormat) {
  // Without a profile a channel is ink * k / 255 with 255 meaning no ink, so 85 at k 30 gives 10.
  // The destructor puts the setting back when the test ends.
  testing::PlainCMYK plain;
  const ReadCase cases[] = {
      {"8g", ie8g, {77}, RGB(77, 77, 77)},
      {"16g high byte", ie16g, {0x34, 0x12}, RGB(18, 18, 18)},
      {"24RGB", ie24RGB, {1, 2, 3}, RGB(3, 2, 1)},
      {"32f half", ie32f, Float(0.5f), RGB(127, 127, 127)},
      {"32f one", ie32f, Float(1.0f), RGB(255, 255, 255)},
      {"32f wraps above one", ie32f, Float(1.5f), RGB(126, 126, 126)},
      {"32f wraps below zero", ie32f, Float(-0.5f), RGB(129, 129, 129)},
      {"32f NaN", ie32f, Float(std::numeric_limits<float>::quiet_NaN()), RGB(0, 0, 0)},
      {"CMYK no ink at k 30", ieCMYK, {85, 170, 255, 30}, RGB(10, 20, 30)},
      {"CMYK black", ieCMYK, {255, 255, 255, 0}, RGB(0, 0, 0)},
      {"48RGB high bytes", ie48RGB, {0x34, 0x12, 0xCD, 0xAB, 0x00, 0xFF}, RGB(0x12, 0xAB, 0xFF)},
      {"Lab white", ieCIELab, {255, 0, 0}, RGB(255, 255, 255)},
      {"Lab black", ieCIELab, {0, 0, 0}, RGB(0, 0, 0)},
      {"32RGB ignores the fourth byte", ie32RGB, {1, 2, 3, 99}, RGB(3, 2, 1)},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Three columns and two rows leave a neighbour on both sides of pixel (1, 1) and a row above
    // it, so a wrong pixel size or row offset shows.
    TIEBitmap b(3, 2, c.format, 0.0);
    SetPixelBytes(b, 1, 1, c.stored);
    EXPECT_EQ(b.GetPixels(1, 1), c.expected);
    EXPECT_EQ(b.GetPixels(0, 0), b.GetPixels(2, 1));  // the neighbours keep the fill
  }
}

// Covers the reads that are no arithmetic on the pixel's own bytes: one bit of a byte, a palette
// lookup, and an image without storage, which yields the default TRGB instead of failing.
TEST(PixelAccess, GetPixelsOnBitsPaletteAndNull) {
  TIEBitmap bits(10, 1, ie1g, 0.0);
  // Bits run from the highest down: x = 9 lies in byte 9 / 8 = 1 at bit 7 - 9 % 8 = 6, and 1 << 6
  // is 0x40.
  bits.GetScanline(0)[1] = 0x40;  // x = 9
  for (int x = 0; x < 10; ++x)
    EXPECT_EQ(bits.GetPixels(x, 0), x == 9 ? RGB(255, 255, 255) : TRGB());

  TIEBitmap pal(2, 1, ie8p, 0.0);
  pal.SetPalette(7, RGB(9, 8, 7));
  pal.GetScanline(0)[1] = 7;
  EXPECT_EQ(pal.GetPixels(1, 0), RGB(9, 8, 7));

  TIEBitmap empty;
  EXPECT_EQ(empty.GetPixels(0, 0), TRGB());
}

// One row of the write table; expected holds the complete pixel, so its length also checks the
// pixel size.
struct WriteCase {
  const char* name;
  TIEPixelFormat format;
  TRGB value;
  std::vector<uint8_t> expected;  // the bytes of pixel (1, 0) afterwards
};

// Shows the inverse conversions on one colour. For CMYK, k is the largest channel, 30, and the
// inks are 255 c / k: 10 gives 85, 20 gives 170 and 30 gives 255. Black has k = 0, where that
// division has no meaning, and is stored as no ink.
TEST(PixelAccess, SetPixelsConvertsEveryFormat) {
  testing::PlainCMYK plain;
  const TRGB c = RGB(10, 20, 30);  // gray (210 + 1420 + 240) div 100 = 18
  const WriteCase cases[] = {
      {"8g gray", ie8g, c, {18}},
      {"8g white", ie8g, RGB(255, 255, 255), {255}},
      {"16g gray times 257", ie16g, c, BytesOf(uint16_t{4626})},
      {"24RGB", ie24RGB, c, {30, 20, 10}},
      {"32f gray / 255", ie32f, c, Float(static_cast<float>(18 / 255.0))},
      {"CMYK", ieCMYK, c, {85, 170, 255, 30}},
      {"CMYK black", ieCMYK, TRGB(), {255, 255, 255, 0}},
      {"48RGB times 257, red first", ie48RGB, c, BytesOf(TRGB48{2570, 5140, 7710})},
      {"Lab", ieCIELab, c, {15, 0, 0xF8}},
      {"32RGB opaque fourth byte", ie32RGB, c, {30, 20, 10, 255}},
      {"8p stores nothing", ie8p, c, {0}},
  };
  for (const WriteCase& w : cases) {
    SCOPED_TRACE(w.name);
    TIEBitmap b(3, 1, w.format, 0.0);
    // Cleared here so that the last check shows what SetPixels itself does: the flag stays false,
    // and a caller who needs it must set it.
    b.SetModified(false);
    // The fill is the same in each column, so this one copy serves for both neighbours, whatever
    // bytes the format uses for a fill of 0.
    const std::vector<uint8_t> before = PixelBytes(b, 0, 0);
    b.SetPixels(1, 0, w.value);
    EXPECT_EQ(PixelBytes(b, 1, 0), w.expected);
    EXPECT_EQ(PixelBytes(b, 0, 0), before);
    EXPECT_EQ(PixelBytes(b, 2, 0), before);
    EXPECT_FALSE(b.Modified());
  }
}

// There is no gray threshold on a 1-bit image: a channel value of 1 is enough to set the bit, and
// only black clears it. The pixels sit in different bytes so that a write to the wrong byte shows.
TEST(PixelAccess, SetPixelsOnBitsSetsForAnyChannel) {
  TIEBitmap b(10, 1, ie1g, 0.0);
  b.SetPixels(9, 0, RGB(0, 0, 1));
  b.SetPixels(0, 0, RGB(1, 0, 0));
  EXPECT_EQ(b.GetScanline(0)[0], 0x80);
  EXPECT_EQ(b.GetScanline(0)[1], 0x40);
  b.SetPixels(9, 0, TRGB());
  EXPECT_EQ(b.GetScanline(0)[1], 0x00);
  EXPECT_EQ(b.GetScanline(0)[0], 0x80);
}

// The weights are global and read at the time of the call. With 100, 0, 0 the gray is 10 * 100 /
// 100 = 10, the red channel itself.
TEST(PixelAccess, GraySetterFollowsTheGlobalCoefficients) {
  TIEGlobalSettings* gs = GetGlobalSettings();
  gs->SetRedToGrayCoef(100);
  gs->SetGreenToGrayCoef(0);
  gs->SetBlueToGrayCoef(0);
  TIEBitmap b(1, 1, ie8g, 0.0);
  b.SetPixels(0, 0, RGB(10, 20, 30));
  TIEBitmap big(1, 1, ie8g, 0.0);
  gs->SetRedToGrayCoef(100000000);  // 255 * 10^8 / 100 = 255000000, whose low byte is 192
  big.SetPixels(0, 0, RGB(255, 0, 0));
  // The weights go back before the checks, since other expectations rest on them, such as gray 18
  // for (10, 20, 30). The results already sit in the two images.
  gs->SetRedToGrayCoef(21);
  gs->SetGreenToGrayCoef(71);
  gs->SetBlueToGrayCoef(8);
  EXPECT_EQ(b.GetScanline(0)[0], 10);
  EXPECT_EQ(big.GetScanline(0)[0], 192);
}

// One setter call and the state of Full it must leave when Full was true before. The std::function
// lets setters with different value types share one table.
struct FullCase {
  const char* name;
  TIEPixelFormat format;
  std::function<void(TIEBitmap&)> write;
  bool fullAfter;
};

// A write may turn Full off but not on. The largest value keeps it, a smaller one in a single
// channel clears it, and NaN counts as smaller. The fourth byte of ie32RGB has no say, and the
// CMYK and Lab setters leave the flag alone.
TEST(PixelAccess, TypedSettersOnlyClearFull) {
  const FullCase cases[] = {
      {"1g set", ie1g, [](TIEBitmap& b) { b.SetPixels_ie1g(0, 0, true); }, true},
      {"1g clear", ie1g, [](TIEBitmap& b) { b.SetPixels_ie1g(0, 0, false); }, false},
      {"8 max", ie8g, [](TIEBitmap& b) { b.SetPixels_ie8(0, 0, 255); }, true},
      {"8 below", ie8g, [](TIEBitmap& b) { b.SetPixels_ie8(0, 0, 254); }, false},
      {"16g max", ie16g, [](TIEBitmap& b) { b.SetPixels_ie16g(0, 0, 65535); }, true},
      {"16g below", ie16g, [](TIEBitmap& b) { b.SetPixels_ie16g(0, 0, 65534); }, false},
      {"32f one", ie32f, [](TIEBitmap& b) { b.SetPixels_ie32f(0, 0, 1.0f); }, true},
      {"32f below", ie32f, [](TIEBitmap& b) { b.SetPixels_ie32f(0, 0, 0.999f); }, false},
      {"32f NaN", ie32f,
       [](TIEBitmap& b) { b.SetPixels_ie32f(0, 0, std::numeric_limits<float>::quiet_NaN()); },
       false},
      {"24 white", ie24RGB, [](TIEBitmap& b) { b.SetPixels_ie24RGB(0, 0, RGB(255, 255, 255)); },
       true},
      {"24 blue below", ie24RGB,
       [](TIEBitmap& b) { b.SetPixels_ie24RGB(0, 0, RGB(255, 255, 254)); }, false},
      {"32RGB white, alpha ignored", ie32RGB,
       [](TIEBitmap& b) { b.SetPixels_ie32RGB(0, 0, TRGBA(255, 255, 255, 0)); }, true},
      {"32RGB red below", ie32RGB,
       [](TIEBitmap& b) { b.SetPixels_ie32RGB(0, 0, TRGBA(255, 255, 0, 255)); }, false},
      {"48 max", ie48RGB,
       [](TIEBitmap& b) {
         b.SetPixels_ie48RGB(0, 0, TRGB48{65535, 65535, 65535});
       },
       true},
      {"48 green below", ie48RGB,
       [](TIEBitmap& b) {
         b.SetPixels_ie48RGB(0, 0, TRGB48{65535, 0, 65535});
       },
       false},
      {"CMYK never", ieCMYK, [](TIEBitmap& b) { b.SetPixels_ieCMYK(0, 0, TCMYK{}); }, true},
      {"Lab never", ieCIELab, [](TIEBitmap& b) { b.SetPixels_ieCIELab(0, 0, TCIELab{}); }, true},
  };
  for (const FullCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b(2, 2, c.format, 0.0);
    b.SetFull(true);
    c.write(b);
    EXPECT_EQ(b.Full(), c.fullAfter);
    // The same write again from the other state: even the largest value must not claim that the
    // whole image is full, since the setter knows only one pixel.
    b.SetFull(false);
    c.write(b);
    EXPECT_FALSE(b.Full());  // never set by a setter
  }
}

// Pins the byte order in memory, which code working on whole rows relies on, and checks that each
// getter returns what its setter stored. Pixel 1 is used so that a wrong pixel size shows.
TEST(PixelAccess, TypedAccessorsUseTheStoredLayout) {
  TIEBitmap g16(2, 1, ie16g, 0.0);
  g16.SetPixels_ie16g(1, 0, 0x1234);
  EXPECT_EQ(PixelBytes(g16, 1, 0), (std::vector<uint8_t>{0x34, 0x12}));
  EXPECT_EQ(g16.GetPixels_ie16g(1, 0), 0x1234);

  TIEBitmap rgb48(2, 1, ie48RGB, 0.0);
  // The value 0x0300 has unlike low and high bytes and is stored as 0, 3, so swapped bytes would
  // be noticed.
  rgb48.SetPixels_ie48RGB(1, 0, TRGB48{1, 2, 0x0300});
  EXPECT_EQ(PixelBytes(rgb48, 1, 0), (std::vector<uint8_t>{1, 0, 2, 0, 0, 3}));
  EXPECT_EQ(rgb48.GetPixels_ie48RGB(1, 0), (TRGB48{1, 2, 0x0300}));

  TIEBitmap f(2, 1, ie32f, 0.0);
  f.SetPixels_ie32f(1, 0, 0.25f);
  EXPECT_EQ(f.GetPixels_ie32f(1, 0), 0.25f);

  TIEBitmap cmyk(2, 1, ieCMYK, 0.0);
  cmyk.SetPixels_ieCMYK(1, 0, TCMYK{1, 2, 3, 4});
  EXPECT_EQ(PixelBytes(cmyk, 1, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(cmyk.GetPixels_ieCMYK(1, 0), (TCMYK{1, 2, 3, 4}));

  TIEBitmap lab(2, 1, ieCIELab, 0.0);
  // The second and third fields are signed: -5 is stored as 0xFB.
  lab.SetPixels_ieCIELab(1, 0, TCIELab{200, -5, 7});
  EXPECT_EQ(PixelBytes(lab, 1, 0), (std::vector<uint8_t>{200, 0xFB, 7}));
  EXPECT_EQ(lab.GetPixels_ieCIELab(1, 0), (TCIELab{200, -5, 7}));

  TIEBitmap bits(9, 2, ie1g, 0.0);
  // Column 8 is the first bit of the second byte, hence 0x80. The reads after it check the last
  // bit of the byte before and the same column one row up.
  bits.SetPixels_ie1g(8, 1, true);
  EXPECT_EQ(bits.GetScanline(1)[1], 0x80);
  EXPECT_TRUE(bits.GetPixels_ie1g(8, 1));
  EXPECT_FALSE(bits.GetPixels_ie1g(7, 1));
  EXPECT_FALSE(bits.GetPixels_ie1g(8, 0));
}

// The offset within a row is x times the pixel size: for x = 4 it is 12, 16 and 24 bytes. Row 2
// brings in the row step as well.
TEST(PixelAccess, PointerAccessorsAddressThePixel) {
  TIEBitmap b24(5, 3, ie24RGB, 0.0);
  TIEBitmap b32(5, 3, ie32RGB, 0.0);
  TIEBitmap b48(5, 3, ie48RGB, 0.0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b24.GetPPixels_ie24RGB(4, 2)), b24.GetScanline(2) + 12);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b32.GetPPixels_ie32RGB(4, 2)), b32.GetScanline(2) + 16);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(b48.GetPPixels_ie48RGB(4, 2)), b48.GetScanline(2) + 24);
  *b24.GetPPixels_ie24RGB(1, 1) = RGB(7, 8, 9);
  EXPECT_EQ(b24.GetPixels_ie24RGB(1, 1), RGB(7, 8, 9));
}

TEST(PixelAccess, VirtualPixelHandlerAnswersThe8BitRead) {
  // The fill puts 3 in each stored byte, so a stored value cannot be mistaken for the handler's
  // answer, 2 * 10 + 3 = 23.
  TIEBitmap b(4, 4, ie8g, 3.0);
  TObject* sender = nullptr;
  b.SetOnRenderVirtualPixel([&](TObject* s, int32_t x, int32_t y, uint8_t& out) {
    sender = s;
    out = static_cast<uint8_t>(x * 10 + y);
  });
  EXPECT_EQ(b.GetPixels_ie8(2, 3), 23);
  EXPECT_EQ(sender, &b);
  // The converting read goes to the row itself.
  EXPECT_EQ(b.GetPixels(2, 3), RGB(3, 3, 3));
  // A handler that leaves its output alone gives 0 and not the stored 3, so the accessor hands
  // over a zeroed value and does not fall back to the row.
  b.SetOnRenderVirtualPixel([](TObject*, int32_t, int32_t, uint8_t&) {});
  EXPECT_EQ(b.GetPixels_ie8(2, 3), 0);
  b.SetOnRenderVirtualPixel(nullptr);
  EXPECT_EQ(b.GetPixels_ie8(2, 3), 3);
}

// AlphaChannelOpt only reports the channel, so the null before the read and the pointer after it
// show that GetAlpha made it. The new channel is opaque and marked Full.
TEST(PixelAccess, AlphaReadCreatesAnOpaqueChannel) {
  TIEBitmap b(3, 2, ie24RGB, 0.0);
  ASSERT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.GetAlpha(2, 1), 255);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaChannelOpt()->PixelFormat(), ie8g);
  EXPECT_TRUE(b.AlphaChannelOpt()->Full());
}

TEST(PixelAccess, SetAlphaReachesEachPlaceAndMarksModified) {
  TIEBitmap b(3, 2, ie24RGB, 0.0);
  b.SetModified(false);
  // Set by hand so that the change to false is visible; an alpha of 40 means the image can no
  // longer count as full.
  b.SetFull(true);
  b.SetAlpha(1, 1, 40);
  EXPECT_TRUE(b.Modified());
  EXPECT_FALSE(b.Full());
  EXPECT_EQ(testing::Samples8(b.AlphaChannelOpt()),
            (std::vector<uint8_t>{255, 255, 255, 255, 40, 255}));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  EXPECT_EQ(b.GetAlpha(1, 1), 40);

  // On the channel itself: its own byte.
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->SetAlpha(0, 0, 9);
  EXPECT_EQ(alpha->GetAlpha(0, 0), 9);
  EXPECT_EQ(b.GetAlpha(0, 0), 9);

  // Under iaRGBA: the fourth byte, and no channel is made.
  TIEBitmap rgba(2, 1, ie32RGB, 0.0);
  rgba.SetAlphaLocation(iaRGBA);
  rgba.SetAlpha(1, 0, 77);
  EXPECT_EQ(PixelBytes(rgba, 1, 0), (std::vector<uint8_t>{0, 0, 0, 77}));
  EXPECT_EQ(rgba.GetAlpha(1, 0), 77);
  EXPECT_EQ(rgba.AlphaChannelOpt(), nullptr);
}

// The channel is a bitmap of its own and can be resized behind the image's back. Both GetAlpha and
// SetAlpha must bring it to the image size before they use coordinates such as (3, 1), which lie
// outside a 2 x 1 channel.
TEST(PixelAccess, AlphaOfAChannelResizedOnItsOwnIsReadAtTheImageSize) {
  TIEBitmap b(4, 2, ie24RGB, 0.0);
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->SetWidth(2);  // smaller than the coordinates the image hands out
  alpha->SetHeight(1);
  alpha->Fill(100.0);
  EXPECT_EQ(b.GetAlpha(3, 1), 100);
  ASSERT_EQ(b.AlphaChannelOpt()->Width(), 4);
  ASSERT_EQ(b.AlphaChannelOpt()->Height(), 2);

  b.AlphaChannelOpt()->SetWidth(1);
  // The write lands on sample 1 * 4 + 3 = 7 of the restored 4 x 2 channel, and the other samples
  // keep 100.
  b.SetAlpha(3, 1, 5);
  EXPECT_EQ(testing::Samples8(b.AlphaChannelOpt()),
            (std::vector<uint8_t>{100, 100, 100, 100, 100, 100, 100, 5}));
}

}  // namespace
}  // namespace vellum
