// Fills: Fill on every format with its Full rule, Fill(TRGBA), FillRect with clipping, the alpha
// fills with the scaled variant, and the fills Allocate applies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bitmap/pixels_helpers.h"

namespace vellum {
namespace {

using testing::BytesOf;
using testing::PixelBytes;
using testing::Samples8;

using testing::RGB;

// One line of the table below. After Fill(value) on an image of this format, every pixel must hold
// the given bytes in memory order and Full() must equal full. Colours are given as 0xBBGGRR and
// stored blue first, so 65280 (0x00FF00) is stored as 0, 255, 0 and 0x123456 as 0x12, 0x34, 0x56.
struct FillCase {
  const char* name;
  TIEPixelFormat format;
  double value;
  std::vector<uint8_t> pixel;  // every pixel afterwards
  bool full;
};

TEST(Fill, EveryFormatWithItsFullRule) {
  testing::PlainCMYK plain;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Gray values are truncated toward zero and cut to their low 32 bits, then to the width of the
  // sample. Full is judged on the value asked for, not on the bytes stored: 511 is 0x1FF, whose
  // low byte is 255, yet the image does not count as full. NaN, infinity and values beyond 64 bits
  // give 0. Float samples skip the truncation. CMYK is stored inverted here, with 255 for no ink,
  // so black is 255, 255, 255, 0.
  const FillCase cases[] = {
      {"8g 255", ie8g, 255, {255}, true},
      {"8g 0", ie8g, 0, {0}, false},
      {"8g 511 writes 255, not full", ie8g, 511, {255}, false},
      {"8g 256 writes 0", ie8g, 256, {0}, false},
      {"8g -1 writes 255, not full", ie8g, -1, {255}, false},
      {"8g 2.9 truncates", ie8g, 2.9, {2}, false},
      {"8g 0.5 truncates to 0", ie8g, 0.5, {0}, false},
      {"8g low 32 bits of 2^32 + 5", ie8g, 4294967301.0, {5}, false},
      {"8g NaN is 0", ie8g, nan, {0}, false},
      {"8g infinity is 0", ie8g, inf, {0}, false},
      {"8g beyond 64 bits is 0", ie8g, -1e30, {0}, false},
      {"8p index", ie8p, 7, {7}, false},
      {"16g max", ie16g, 65535, BytesOf(uint16_t{65535}), true},
      {"16g -1 writes max, not full", ie16g, -1, BytesOf(uint16_t{65535}), false},
      {"16g low 16 bits", ie16g, 65536 + 0x1234, BytesOf(uint16_t{0x1234}), false},
      {"24 green", ie24RGB, 65280, {0, 255, 0}, false},
      {"24 white", ie24RGB, 16777215, {255, 255, 255}, true},
      {"24 black", ie24RGB, 0, {0, 0, 0}, false},
      {"24 button face", ie24RGB, clBtnFace, {240, 240, 240}, false},
      {"24 clNone reads white", ie24RGB, clNone, {255, 255, 255}, true},
      {"32f the value itself", ie32f, 0.5, BytesOf(0.5f), false},
      {"32f one", ie32f, 1.0, BytesOf(1.0f), true},
      {"32f rounded to single", ie32f, 0.1, BytesOf(0.1f), false},
      {"32f NaN stores 0", ie32f, nan, BytesOf(0.0f), false},
      {"32f beyond float range", ie32f, 1e300, BytesOf(std::numeric_limits<float>::infinity()),
       false},
      {"32f just above the largest float rounds to it", ie32f, 0x1.fffffe8p127,
       BytesOf(std::numeric_limits<float>::max()), false},
      {"32f the midpoint to 2^128 rounds to infinity", ie32f, -0x1.ffffffp127,
       BytesOf(-std::numeric_limits<float>::infinity()), false},
      {"CMYK white", ieCMYK, clWhite, {255, 255, 255, 255}, true},
      {"CMYK black", ieCMYK, clBlack, {255, 255, 255, 0}, false},
      {"48 red", ie48RGB, clRed, BytesOf(TRGB48{65535, 0, 0}), false},
      {"48 white", ie48RGB, clWhite, BytesOf(TRGB48{65535, 65535, 65535}), true},
      {"Lab black", ieCIELab, clBlack, {0, 0, 0}, false},
      {"Lab white", ieCIELab, clWhite, {254, 0, 0}, true},
      {"32RGB fourth byte 0", ie32RGB, 0x123456, {0x12, 0x34, 0x56, 0}, false},
      {"32RGB system colour", ie32RGB, clBtnFace, {240, 240, 240, 0}, false},
      {"32RGB top byte of the value", ie32RGB, clNone, {255, 255, 255, 0x1F}, true},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b(3, 2, c.format, -1.0);
    // The flag starts as the opposite of what is expected, so a Fill that forgot to update it
    // would fail in both directions.
    b.SetFull(!c.full);
    b.Fill(c.value);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelBytes(b, x, y), c.pixel) << x << "," << y;
    EXPECT_EQ(b.Full(), c.full);
  }
}

TEST(Fill, WholeRowsOn8BitAndBitsPaddingIncluded) {
  TIEBitmap bits(10, 2, ie1g, -1.0);  // 4-byte rows, 22 padding bits
  // On 1-bit images 3 sets every bit and counts as full, unlike 511 on ie8g, which writes the
  // maximum without being full.
  bits.Fill(3);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits.GetScanline(y)[i], 0xFF);
  EXPECT_TRUE(bits.Full());
  bits.Fill(0);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits.GetScanline(y)[i], 0x00);
  EXPECT_FALSE(bits.Full());

  TIEBitmap gray(3, 2, ie8g, -1.0);  // 4-byte rows
  gray.Fill(9);
  // Byte 3 lies past the three pixels of the row. It holds the fill value because 8-bit rows are
  // filled over their whole length.
  for (int y = 0; y < 2; ++y) EXPECT_EQ(gray.GetScanline(y)[3], 9);
}

TEST(Fill, TwentyFourBitPaddingIsZeroed) {
  TIEBitmap b(3, 2, ie24RGB, -1.0);  // 9 bytes of pixels in 12-byte rows
  // The rows are preset to 0xAA so that zeros in the last three bytes can only come from Fill.
  for (int y = 0; y < 2; ++y) std::memset(b.GetScanline(y), 0xAA, 12);
  b.Fill(clWhite);
  for (int y = 0; y < 2; ++y) {
    const uint8_t* row = b.GetScanline(y);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 12),
              (std::vector<uint8_t>{255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0}));
  }
  EXPECT_EQ(b.GetPixels(0, 1), RGB(255, 255, 255));
  b.Fill(65280);
  EXPECT_EQ(b.GetPixels(0, b.Height() - 1), RGB(0, 255, 0));
}

TEST(Fill, RowsWithoutPaddingAreWrittenExactly) {
  // Unpadded rows are filled as one run: every pixel of every row, and not a byte beyond the last.
  struct Case {
    TIEPixelFormat format;
    int32_t width;
    double value;
    std::vector<uint8_t> pixel;
  };
  const Case cases[] = {
      {ie24RGB, 36, 0x010203, {1, 2, 3}},
      {ie32RGB, 5, 0x010203, {1, 2, 3, 0}},
      {ie16g, 6, 0x1234, {0x34, 0x12}},
      {ie48RGB, 2, clWhite, {255, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    TIEBitmap b(c.width, 7, c.format, -1.0);
    // The test means something only while the rows have no padding. The widths are chosen so that
    // each row is a multiple of 4 bytes: 36 * 3 = 108, 5 * 4 = 20, 6 * 2 = 12 and 2 * 6 = 12. A
    // width of 35 at 24 bits would need 105 bytes and be padded to 108, which is a different case.
    ASSERT_EQ(b.RowLen(), static_cast<int64_t>(c.width) * (b.BitCount() / 8));
    uint8_t* end = b.Memory() + b.RowLen() * b.Height();
    std::memset(end, 0xA5, 64);
    b.Fill(c.value);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(PixelBytes(b, x, y), c.pixel) << x << "," << y;
    EXPECT_EQ(std::vector<uint8_t>(end, end + 64), std::vector<uint8_t>(64, 0xA5));
  }
}

// The third padding rule: 8-bit and 1-bit rows take the fill value to their end, 24-bit rows get
// zeros there, and 16-bit rows keep what they had. Clearing whole rows as a shortcut for the value
// 0 would break this.
TEST(Fill, OtherFormatsKeepTheirPadding) {
  TIEBitmap b(3, 1, ie16g, -1.0);  // 6 bytes of samples in 8-byte rows
  std::memset(b.GetScanline(0), 0xAA, 8);
  b.Fill(0);
  const uint8_t* row = b.GetScanline(0);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 8),
            (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xAA, 0xAA}));
}

TEST(Fill, LeavesTheAlphaChannelAlone) {
  TIEBitmap b(2, 2, ie24RGB, 0.0);
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->Fill(0.0);
  alpha->SetPixels_ie8(1, 1, 200);
  b.Fill(clWhite);
  // AlphaChannelOpt gives the channel only if there is one, while AlphaChannel creates it. The
  // same pointer here shows that Fill neither replaced nor dropped the channel.
  EXPECT_EQ(b.AlphaChannelOpt(), alpha);
  EXPECT_EQ(Samples8(alpha), (std::vector<uint8_t>{0, 0, 0, 200}));
  EXPECT_FALSE(alpha->Full());

  TIEBitmap none(2, 2, ie24RGB, 0.0);
  none.Fill(0.0);
  EXPECT_EQ(none.AlphaChannelOpt(), nullptr);
}

// Records the access mode under which the fill asks for its rows.
class AccessProbe : public TIEBitmap {
 public:
  using TIEBitmap::TIEBitmap;
  // Notes the mode in force at the moment of the call, then lets the base class fetch the row.
  // This sees a fill only if it goes through the virtual GetScanline. Calls made while the base
  // constructor runs do not arrive here, since the derived part does not exist yet.
  uint8_t* GetScanline(int32_t Row) override {
    seen.push_back(fAccess);
    return TIEBitmap::GetScanline(Row);
  }
  std::vector<TIEDataAccess> seen;
};

TEST(Fill, RowsAreFetchedWriteOnlyAndTheModeComesBack) {
  // Rows with padding, so that every fill goes row by row through GetScanline.
  for (TIEPixelFormat format : {ie8g, ie16g, ie24RGB}) {
    // Three pixels give 3, 6 and 9 bytes in rows of 4, 8 and 12, so all three formats have
    // padding.
    AccessProbe b(3, 3, format, -1.0);
    // Read is set on purpose: it differs from the write mode expected during the fill, so both the
    // switch and the restoring afterwards can be seen.
    b.fAccess = TIEDataAccess{iedRead};
    b.seen.clear();
    b.Fill(1.0);
    // One fetch for each of the three rows.
    ASSERT_EQ(b.seen.size(), 3u);
    for (const TIEDataAccess& a : b.seen) EXPECT_EQ(a, TIEDataAccess{iedWrite});
    EXPECT_EQ(b.fAccess, TIEDataAccess{iedRead});
    b.seen.clear();
    b.Fill(TRGBA(1, 2, 3, 4));
    for (const TIEDataAccess& a : b.seen) EXPECT_EQ(a, TIEDataAccess{iedWrite});
    EXPECT_EQ(b.fAccess, TIEDataAccess{iedRead});
  }
}

TEST(Fill, EmptyImageIsNotWrittenButChanges) {
  TIEBitmap b;
  int changes = 0;
  b.SetOnChanged([&](TObject*) { ++changes; });
  // With no pixels to write, the fill still goes through the change report: Modified is set and
  // OnChanged is called exactly once.
  b.Fill(0.0);
  EXPECT_TRUE(b.Modified());
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(b.IsEmpty());

  TIEBitmap noRows;
  noRows.Allocate(5, 0, ie24RGB);
  // Cleared first, so that the flag checked below can only come from Fill.
  noRows.SetModified(false);
  noRows.Fill(clWhite);
  EXPECT_TRUE(noRows.Modified());
}

TEST(Fill, RGBAStoresTheFourthByteOn32Bit) {
  TIEBitmap b(2, 1, ie32RGB, 0.0);
  b.Fill(TRGBA(1, 2, 3, 4));
  EXPECT_EQ(PixelBytes(b, 0, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(PixelBytes(b, 1, 0), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_FALSE(b.Full());
  // The opacities live in the channel by default: it is filled too.
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{4, 4}));
  // Full looks at the three colour bytes only: white is full here even though the fourth byte is
  // 0.
  b.Fill(TRGBA(255, 255, 255, 0));
  EXPECT_TRUE(b.Full());
}

TEST(Fill, RGBAOnOtherFormatsFillsColourAndChannel) {
  TIEBitmap b(2, 1, ie24RGB, 0.0);
  b.Fill(TRGBA(10, 20, 30, 128));  // blue 10, green 20, red 30
  EXPECT_EQ(PixelBytes(b, 1, 0), (std::vector<uint8_t>{10, 20, 30}));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{128, 128}));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
}

// With iaRGBA the opacity lives in the fourth byte of the pixel, so the fill stores 9 there and
// creates no channel, where the default location fills both.
TEST(Fill, RGBAUnderRGBALocationMakesNoChannel) {
  TIEBitmap b(2, 1, ie32RGB, 0.0);
  b.SetAlphaLocation(iaRGBA);
  b.Fill(TRGBA(1, 2, 3, 9));
  EXPECT_EQ(PixelBytes(b, 1, 0), (std::vector<uint8_t>{1, 2, 3, 9}));
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(b.AlphaLocation(), iaRGBA);
}

TEST(FillRect, ClipsToTheImage) {
  TIEBitmap b(4, 3, ie8g, 0.0);
  // Both corners are inclusive and are clipped to the image: columns -5 to 2 become 0 to 2, and
  // rows 1 to 10 become 1 to 2.
  b.FillRect(-5, 1, 2, 10, 9);
  EXPECT_EQ(Samples8(&b), (std::vector<uint8_t>{0, 0, 0, 0, 9, 9, 9, 0, 9, 9, 9, 0}));
  // Only the pixel at column 3, row 0 remains after clipping. The value is cut to its low byte as
  // in Fill, so 511 writes 255.
  b.FillRect(3, -1, 99, 0, 511);
  EXPECT_EQ(Samples8(&b), (std::vector<uint8_t>{0, 0, 0, 255, 9, 9, 9, 0, 9, 9, 9, 0}));
  // Empty ranges write nothing but still report a change.
  b.SetModified(false);
  // Corners in reverse order are not swapped: columns 2 to 1 are an empty range. The next two
  // calls lie wholly below and wholly to the left of the image.
  b.FillRect(2, 0, 1, 2, 7);
  b.FillRect(0, 5, 3, 9, 7);
  b.FillRect(-9, 0, -1, 2, 7);
  EXPECT_EQ(Samples8(&b), (std::vector<uint8_t>{0, 0, 0, 255, 9, 9, 9, 0, 9, 9, 9, 0}));
  EXPECT_TRUE(b.Modified());
}

TEST(FillRect, BitsWithinAndAcrossBytes) {
  TIEBitmap b(12, 2, ie1g, 0.0);
  // The leftmost pixel is the highest bit of its byte. Columns 3 to 7 are the low five bits of
  // byte 0 (0x1F), and columns 8 and 9 the top two bits of byte 1 (0xC0).
  b.FillRect(3, 1, 9, 1, 1);
  EXPECT_EQ(b.GetScanline(1)[0], 0x1F);
  EXPECT_EQ(b.GetScanline(1)[1], 0xC0);
  EXPECT_EQ(b.GetScanline(0)[0], 0x00);
  b.Fill(1);
  // Columns 6 to 8 clear the low two bits of byte 0 (0xFC) and the top bit of byte 1 (0x7F). The
  // other bits of byte 1, padding included, stay set from the Fill before.
  b.FillRect(6, 0, 8, 1, 0);
  EXPECT_EQ(b.GetScanline(0)[0], 0xFC);
  EXPECT_EQ(b.GetScanline(0)[1], 0x7F);
  EXPECT_FALSE(b.Full());
}

TEST(FillRect, PixelFormatsAsFillDoes) {
  testing::PlainCMYK plain;
  TIEBitmap f(2, 1, ie32f, 0.0);
  // Unlike Fill, which stores 0.5 itself on ie32f, FillRect truncates the value first, so 0.5
  // becomes 0 and 1.7 becomes 1.
  f.FillRect(0, 0, 0, 0, 0.5);  // the truncated value: 0.0
  f.FillRect(1, 0, 1, 0, 1.7);
  EXPECT_EQ(f.GetPixels_ie32f(0, 0), 0.0f);
  EXPECT_EQ(f.GetPixels_ie32f(1, 0), 1.0f);

  TIEBitmap rgba(2, 1, ie32RGB, -1.0);
  rgba.Fill(TRGBA(1, 2, 3, 44));
  // FillRect writes the three colour bytes and keeps the fourth, so 44 survives, whereas
  // Fill(double) overwrites that byte as well.
  rgba.FillRect(1, 0, 1, 0, 0x0000FF);
  EXPECT_EQ(PixelBytes(rgba, 1, 0), (std::vector<uint8_t>{0, 0, 255, 44}));
  EXPECT_EQ(PixelBytes(rgba, 0, 0), (std::vector<uint8_t>{1, 2, 3, 44}));

  TIEBitmap rgb(3, 1, ie24RGB, 0.0);
  rgb.FillRect(1, 0, 5, 0, 65280);
  EXPECT_EQ(PixelBytes(rgb, 0, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(PixelBytes(rgb, 2, 0), (std::vector<uint8_t>{0, 255, 0}));

  TIEBitmap g16(2, 1, ie16g, 0.0);
  // The low 16 bits of -2 are 0xFFFE, which is 65534.
  g16.FillRect(0, 0, 0, 0, -2);
  EXPECT_EQ(g16.GetPixels_ie16g(0, 0), 65534);
  EXPECT_EQ(g16.GetPixels_ie16g(1, 0), 0);

  TIEBitmap cmyk(2, 1, ieCMYK, 0.0);
  cmyk.FillRect(1, 0, 1, 0, clWhite);
  EXPECT_EQ(PixelBytes(cmyk, 1, 0), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(FillRect, KeepsFullHonest) {
  TIEBitmap b(2, 2, ie24RGB, double{clWhite});
  ASSERT_TRUE(b.Full());
  b.FillRect(0, 0, 0, 0, clWhite);
  EXPECT_TRUE(b.Full());  // never set, only kept
  b.FillRect(0, 0, 0, 0, clBlack);
  EXPECT_FALSE(b.Full());
  // The rectangle covers the whole image with white, yet Full stays false: on an ordinary image
  // FillRect can only clear the flag. Fill is what sets it again.
  b.FillRect(0, 0, 1, 1, clWhite);
  EXPECT_FALSE(b.Full());
}

// On an alpha channel the flag follows the samples instead: it goes back to true once the second
// call has made all three of them 255, which an ordinary image would not do.
TEST(FillRect, OnAnAlphaChannelRecomputesFull) {
  TIEBitmap b(3, 1, ie24RGB, 0.0);
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->FillRect(1, 0, 1, 0, 0);
  EXPECT_FALSE(alpha->Full());
  alpha->FillRect(0, 0, 2, 0, 255);
  EXPECT_TRUE(alpha->Full());
}

TEST(AlphaFill, FillsTheChannelCreatingIt) {
  TIEBitmap b(3, 2, ie24RGB, 0.0);
  b.SetModified(false);
  // Clipping leaves columns 1 and 2 of row 0. The channel created for the call starts opaque,
  // hence 255 in the samples outside the rectangle.
  b.AlphaFillRect(1, -4, 7, 0, 10);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{255, 10, 10, 255, 255, 255}));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  EXPECT_TRUE(b.Modified());
  b.AlphaFill(255);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), std::vector<uint8_t>(6, 255));
  EXPECT_TRUE(b.AlphaChannelOpt()->Full());
}

TEST(AlphaFill, ScaledRoundsToNearest) {
  TIEBitmap b(6, 1, ie24RGB, 0.0);
  testing::SetSamples8(b.AlphaChannel(), {0, 1, 2, 100, 128, 255});
  // With true as the last argument the samples are multiplied by value / 255 instead of being
  // replaced, so 0 stays 0 and 255 becomes the value itself.
  b.AlphaFill(128, true);
  // round(a * 128 / 255): 0.50196 -> 1, 1.0039 -> 1, 50.196 -> 50, 64.25 -> 64, 128.
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{0, 1, 1, 50, 64, 128}));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());

  testing::SetSamples8(b.AlphaChannel(), {255, 254, 3, 200, 255, 255});
  b.AlphaFillRect(1, 0, 2, 0, 255, true);  // identity
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{255, 254, 3, 200, 255, 255}));
  b.AlphaFillRect(1, 0, 3, 0, 1, true);  // 254/255 -> 1, 3/255 -> 0, 200/255 -> 1
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{255, 1, 0, 1, 255, 255}));

  testing::SetSamples8(b.AlphaChannel(), std::vector<uint8_t>(6, 255));
  // Scaling by 255 changes no sample, so a wholly opaque channel must still report Full.
  b.AlphaFill(255, true);
  EXPECT_TRUE(b.AlphaChannelOpt()->Full());
}

TEST(AlphaFill, OnTheChannelItself) {
  TIEBitmap b(2, 1, ie24RGB, 0.0);
  TIEBitmap* alpha = b.AlphaChannel();
  // Called on a channel, AlphaFill works on the channel's own samples. The last check of the test
  // makes sure it did not create a channel for the channel.
  alpha->AlphaFill(60);
  EXPECT_EQ(Samples8(alpha), (std::vector<uint8_t>{60, 60}));
  alpha->AlphaFill(128, true);  // 60 * 128 / 255 = 30.12
  EXPECT_EQ(Samples8(alpha), (std::vector<uint8_t>{30, 30}));
  EXPECT_EQ(alpha->AlphaChannelOpt(), nullptr);
}

TEST(AllocateFill, NoneMeansWhiteAndTransparent) {
  TIEBitmap b;
  // The colour clNone overrides the alpha argument: although 255 is passed, a channel of zeros is
  // made. The pixels themselves are white, as Fill(clNone) writes them.
  ASSERT_TRUE(b.Allocate(3, 2, ie24RGB, clNone, 255));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixels(x, y), RGB(255, 255, 255));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), std::vector<uint8_t>(6, 0));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);

  // The colour overload reaches the same rule.
  TIEBitmap c(2, 1, clNone, 255);
  EXPECT_EQ(Samples8(c.AlphaChannelOpt()), std::vector<uint8_t>(2, 0));
}

TEST(AllocateFill, ValueAndAlpha) {
  TIEBitmap b;
  ASSERT_TRUE(b.Allocate(2, 2, ie8g, 77, 255));
  EXPECT_EQ(Samples8(&b), std::vector<uint8_t>(4, 77));
  // Opacity 255 needs no channel, so none is made.
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);

  // To Allocate a value of -1 means no fill, whereas Fill(-1) writes 255. The pixels are therefore
  // not checked here, only the channel that opacity 100 brings.
  ASSERT_TRUE(b.Allocate(2, 2, ie8g, -1, 100));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), std::vector<uint8_t>(4, 100));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());

  // Same size and format without fill keeps storage; a reallocation drops the channel.
  b.Allocate(2, 2, ie8g, -1, 255);
  EXPECT_NE(b.AlphaChannelOpt(), nullptr);
  // Asking for a fill value is enough to reallocate, though size and format are the same, and the
  // channel kept by the call before goes with the old storage.
  b.Allocate(2, 2, ie8g, 5, 255);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(&b), std::vector<uint8_t>(4, 5));

  // Alpha 0 always reallocates, even at the same size and format, and gives a channel of 0.
  ASSERT_TRUE(b.Allocate(2, 2, ie8g, -1, 0));
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), std::vector<uint8_t>(4, 0));
}

TEST(AllocateFill, ColourOverloadFillsTwentyFourBit) {
  TIEBitmap b(2, 1, clBtnFace, 255);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixels(1, 0), RGB(240, 240, 240));
  // A fill done as part of allocation does not count as a change, whereas a call to Fill sets
  // Modified.
  EXPECT_FALSE(b.Modified());
  TIEBitmap w(2, 1, clWhite, 255);
  EXPECT_TRUE(w.Full());
}

}  // namespace
}  // namespace vellum
