/*
 * Checks the library's pixel format tables, row length arithmetic and colour conversions against
 * fixed numbers. Most tests are plain pairs of input and answer that share nothing. The CMYK tests
 * differ: the global settings decide between a colour profile and the plain formulas, so tests
 * that change those settings put them back at the end for the tests that follow. TRGB and TRGBA
 * are built blue first while TRGB48 lists red first, and the expected values rest on that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/imaging.h"

namespace vellum {
namespace {

TEST(PixelFormats, TablesAndSets) {
  const int32_t bits[] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
  const int32_t channels[] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};
  for (int f = 0; f < kPixelFormatCount; ++f) {
    EXPECT_EQ(IEBitsPerPixel(TIEPixelFormat(f)), bits[f]) << f;
    EXPECT_EQ(IEChannelsPerPixel(TIEPixelFormat(f)), channels[f]) << f;
    // The lookup uses the ordinal's low seven bits.
    EXPECT_EQ(IEBitsPerPixel(TIEPixelFormat(f | 0x80)), bits[f]) << f;
  }
  // Each format is the bit of its ordinal: ie1g is 1, ie24RGB 5 and ie32RGB 10, so the set is 2 +
  // 32 + 1024 = 1058.
  EXPECT_EQ((TIEPixelFormats{ie1g, ie24RGB, ie32RGB}).Bits(), 1058);
  TIEPixelFormats s{ie8g};
  EXPECT_TRUE(s.Contains(ie8g));
  EXPECT_FALSE(s.Contains(ie8p));
}

TEST(PixelFormats, RowLength) {
  struct Case {
    int64_t Width;
    TIEPixelFormat Format;
    int32_t Alignment;
    int64_t Expected;
  };
  // The row's bits are rounded up to a multiple of the alignment, itself in bits, and answered in
  // bytes. 647 pixels of 24 bits take 1941 bytes, which 32-bit alignment raises to 1944. The
  // alignment need not be a power of two: 56 bits at 24 become 72, or 9 bytes.
  const Case cases[] = {
      {647, ie24RGB, 32, 1944}, {647, ie8g, 32, 648}, {10, ie1g, 32, 4},    {1, ie24RGB, 32, 4},
      {4, ie24RGB, 32, 12},     {5, ie32RGB, 32, 20}, {3, ieNull, 32, 0},   {647, ie24RGB, 8, 1941},
      {10, ie1g, 8, 2},         {5, ie24RGB, 64, 16}, {3, ie48RGB, 16, 18}, {7, ie8g, 24, 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEBitmapRowLen(c.Width, IEBitsPerPixel(c.Format), c.Alignment), c.Expected)
        << c.Width << " " << int(c.Format) << " " << c.Alignment;
  // Widths whose bit count overflows 32 bits are still exact, and bad input answers -1.
  EXPECT_EQ(IEBitmapRowLen(2147483647, 48, 32), 12884901884);
  EXPECT_EQ(IEBitmapRowLen(-1, 24, 32), -1);
  EXPECT_EQ(IEBitmapRowLen(4, 24, 0), -1);
  // 12 is refused because it is not a whole number of bytes, while 24 in the table above is
  // accepted.
  EXPECT_EQ(IEBitmapRowLen(4, 24, 12), -1);
}

TEST(Colors, TColorAndRecords) {
  // A TColor keeps red in its low byte, so blue 1, green 2, red 3 become 0x010203 = 66051. The
  // packed form further down has red on top instead.
  EXPECT_EQ(TRGB(1, 2, 3).ToColor(), 66051);
  EXPECT_EQ(TRGB(TColor(66051)), TRGB(1, 2, 3));
  EXPECT_EQ(TRGB(clNone), TRGB(255, 255, 255));
  // This is 0xFF00000F: the top byte marks a system colour and the low byte is its index, so it
  // must be looked up before it has channels.
  EXPECT_EQ(clBtnFace, -16777201);
  EXPECT_EQ(TRGB(clBtnFace), TRGB(240, 240, 240));
  EXPECT_EQ(TRGB(clBtnShadow), TRGB(160, 160, 160));
  EXPECT_EQ(TRGB(clWindowText), TRGB(0, 0, 0));
  EXPECT_EQ(TRGB(clWindow), TRGB(255, 255, 255));
  EXPECT_EQ(TRGBA(TColor(0x7F102030)), TRGBA(0x10, 0x20, 0x30, 0x7F));
  // The top byte of a plain colour becomes alpha, as 0x7F does above, but the marker byte of a
  // system colour does not.
  EXPECT_EQ(TRGBA(clBtnFace), TRGBA(240, 240, 240, 0));
  EXPECT_EQ(TRGBA(clRed, 9), TRGBA(0, 0, 255, 9));
  EXPECT_NE(TRGBA(1, 2, 3, 4), TRGBA(1, 2, 3, 5));
  EXPECT_EQ(TRGBA(1, 2, 3, 4).ToColor(), TRGB(1, 2, 3).ToColor());
  EXPECT_EQ(IERGBToPacked(TRGB(1, 2, 3)), 0x030201u);
  EXPECT_EQ(IEPackedToRGB(0xFF030201u), TRGB(1, 2, 3));
}

TEST(Colors, GrayAnd48Bit) {
  EXPECT_EQ(IERGB2Gray(TRGB(255, 255, 255)), 255);
  // Red weighs 21 of 100: 255 * 21 / 100 = 53.55, and the fraction is dropped.
  EXPECT_EQ(IERGB2Gray(TRGB(0, 0, 255)), 53);
  EXPECT_EQ(IERGB2Gray(TRGB(30, 20, 10)), 18);
  // Multiplying by 257 takes 255 exactly to 65535. The way back keeps the high byte, so 0x12FF
  // gives 0x12.
  EXPECT_EQ(IERGB2RGB48(TRGB(1, 128, 255)), (TRGB48{65535, 32896, 257}));
  EXPECT_EQ(IERGB482RGB(TRGB48{0x12FF, 0x3400, 0xFFFF}), TRGB(255, 0x34, 0x12));
}

TEST(Colors, IntegerRoundings) {
  // Halves go to the even neighbour. NaN gives 0, and values beyond 32 bits stop at the end of the
  // range.
  EXPECT_EQ(IERound(0.5), 0);
  EXPECT_EQ(IERound(1.5), 2);
  EXPECT_EQ(IERound(2.5), 2);
  EXPECT_EQ(IERound(-2.5), -2);
  EXPECT_EQ(IETrunc(-1.9), -1);
  EXPECT_EQ(IETrunc(1.9), 1);
  EXPECT_EQ(IERound(NAN), 0);
  EXPECT_EQ(IETrunc(1e300), 2147483647);
  EXPECT_EQ(IETrunc(-1e300), -2147483647 - 1);
}

TEST(Colors, PlainCMYK) {
  // Inks are stored inverted, 255 meaning none. Black has k = 0, which cannot be a divisor, so its
  // inks are simply 255.
  EXPECT_EQ(IERGB2CMYK_Plain(TRGB(0, 0, 0)), (TCMYK{255, 255, 255, 0}));
  EXPECT_EQ(IECMYK2RGB_Plain(TCMYK{255, 255, 255, 0}), TRGB(0, 0, 0));
  EXPECT_EQ(IERGB2CMYK_Plain(TRGB(255, 255, 255)), (TCMYK{255, 255, 255, 255}));
  // r 200, g 100, b 50: k = 200; c = 255, m = 127, y = 63.
  EXPECT_EQ(IERGB2CMYK_Plain(TRGB(50, 100, 200)), (TCMYK{255, 127, 63, 200}));
  // Each step back truncates: 127 * 200 / 255 = 99.6 gives 99, and 63 * 200 / 255 = 49.4 gives 49.
  EXPECT_EQ(IECMYK2RGB_Plain(TCMYK{255, 127, 63, 200}), TRGB(49, 99, 200));
}

// The colour-managed path follows the settings: with the profile off, or a profile that cannot
// be loaded, the plain formulas apply.
TEST(Colors, CMYKProfileFallsBackToPlainFormulas) {
  TIEGlobalSettings* gs = GetGlobalSettings();
  // The settings are shared by the whole process, so the path is kept here and restored on the
  // last line.
  const std::string file = gs->CMYKProfileFile();
  const TRGB c(50, 100, 200);
  gs->SetUseCMYKProfile(false);
  EXPECT_EQ(IERGB2CMYK(c), IERGB2CMYK_Plain(c));
  gs->SetUseCMYKProfile(true);
  gs->SetCMYKProfileFile("/nonexistent/profile.icc");
  EXPECT_EQ(IEGlobalCMYKTransform(), nullptr);
  EXPECT_EQ(IERGB2CMYK(c), IERGB2CMYK_Plain(c));
  EXPECT_EQ(IECMYK2RGB(TCMYK{1, 2, 3, 4}), IECMYK2RGB_Plain(TCMYK{1, 2, 3, 4}));
  gs->SetCMYKProfileFile("/proc/self/status");  // exists, but is no profile
  EXPECT_EQ(IEGlobalCMYKTransform(), nullptr);
  EXPECT_EQ(IERGB2CMYK(c), IERGB2CMYK_Plain(c));
  gs->SetCMYKProfileFile(file);
}

TEST(Colors, CMYKThroughTheDefaultProfile) {
  TIEGlobalSettings* gs = GetGlobalSettings();
  if (!IEGlobalCMYKTransform()) GTEST_SKIP() << "no CMYK profile at " << gs->CMYKProfileFile();
  // No ink is white and white carries no ink; a mid colour goes through the profile, not the
  // plain formulas (which would keep its largest channel as k).
  EXPECT_EQ(IECMYK2RGB(TCMYK{255, 255, 255, 255}), TRGB(255, 255, 255));
  EXPECT_EQ(IERGB2CMYK(TRGB(255, 255, 255)), (TCMYK{255, 255, 255, 255}));
  const TRGB mid(50, 100, 200);
  EXPECT_NE(IERGB2CMYK(mid), IERGB2CMYK_Plain(mid));
  const TRGB back = IECMYK2RGB(IERGB2CMYK(mid));
  // Inks are rounded to bytes and the profile is not exactly invertible, so the way back is only
  // close.
  EXPECT_NEAR(back.r, mid.r, 12);
  EXPECT_NEAR(back.g, mid.g, 12);
  EXPECT_NEAR(back.b, mid.b, 12);
}

// The row forms give what the per-pixel forms give, on both paths and across the chunks the
// transform is run in.
TEST(Colors, CMYKRowsMatchSinglePixels) {
  TIEGlobalSettings* gs = GetGlobalSettings();
  std::vector<TRGB> rgb(600);
  std::vector<TCMYK> cmyk(600);
  for (size_t i = 0; i < rgb.size(); ++i) {
    // The casts wrap modulo 256, which spreads 600 pixels over many different colours.
    rgb[i] =
        TRGB(static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), static_cast<uint8_t>(i));
    cmyk[i] = TCMYK{static_cast<uint8_t>(i * 3), static_cast<uint8_t>(255 - i),
                    static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i * 5)};
  }
  for (bool profile : {true, false}) {
    gs->SetUseCMYKProfile(profile);
    std::vector<TCMYK> toCmyk(rgb.size());
    std::vector<TRGB> toRgb(cmyk.size());
    IERGB2CMYKRow(rgb.data(), toCmyk.data(), static_cast<int32_t>(rgb.size()));
    IECMYK2RGBRow(cmyk.data(), toRgb.data(), static_cast<int32_t>(cmyk.size()));
    for (size_t i = 0; i < rgb.size(); ++i) {
      ASSERT_EQ(toCmyk[i], IERGB2CMYK(rgb[i])) << i << " profile " << profile;
      ASSERT_EQ(toRgb[i], IECMYK2RGB(cmyk[i])) << i << " profile " << profile;
    }
    if (!profile) {
      EXPECT_EQ(toCmyk[5], IERGB2CMYK_Plain(rgb[5]));
      EXPECT_EQ(toRgb[5], IECMYK2RGB_Plain(cmyk[5]));
    }
  }
  // The profile was switched off by the last pass of the loop, and later tests expect it on.
  gs->SetUseCMYKProfile(true);
}

TEST(Colors, CIELab) {
  struct Case {
    TRGB Rgb;
    TCIELab Lab;
  };
  // Lab values from the formulas, truncated; white's L reads 254 because 100 x 2.55 is just
  // below 255 in binary floating point.
  const Case cases[] = {
      {TRGB(0, 0, 0), TCIELab{0, 0, 0}},        {TRGB(255, 255, 255), TCIELab{254, 0, 0}},
      {TRGB(0, 0, 255), TCIELab{135, 80, 67}},  {TRGB(10, 200, 30), TCIELab{180, -69, 68}},
      {TRGB(0, 255, 0), TCIELab{223, -86, 83}}, {TRGB(255, 0, 0), TCIELab{82, 79, -107}},
  };
  for (const Case& c : cases) {
    const TCIELab lab = IERGB2CIELab(c.Rgb);
    // The fields are byte sized and would print as characters, hence the int casts.
    EXPECT_EQ(int(lab.l), int(c.Lab.l))
        << int(c.Rgb.r) << "," << int(c.Rgb.g) << "," << int(c.Rgb.b);
    EXPECT_EQ(int(lab.a), int(c.Lab.a))
        << int(c.Rgb.r) << "," << int(c.Rgb.g) << "," << int(c.Rgb.b);
    EXPECT_EQ(int(lab.b), int(c.Lab.b))
        << int(c.Rgb.r) << "," << int(c.Rgb.g) << "," << int(c.Rgb.b);
  }
  struct Back {
    TCIELab Lab;
    TRGB Rgb;
  };
  // Back to RGB, rounded half to even and clamped (the last one lies outside sRGB).
  const Back backs[] = {
      {TCIELab{0, 0, 0}, TRGB(0, 0, 0)},          {TCIELab{255, 0, 0}, TRGB(255, 255, 255)},
      {TCIELab{135, 80, 67}, TRGB(0, 0, 254)},    {TCIELab{180, -69, 68}, TRGB(14, 200, 36)},
      {TCIELab{100, -128, 127}, TRGB(0, 121, 0)},
  };
  for (const Back& c : backs)
    EXPECT_EQ(IECIELab2RGB(c.Lab), c.Rgb)
        << int(c.Lab.l) << "," << int(c.Lab.a) << "," << int(c.Lab.b);
}

}  // namespace
}  // namespace vellum
