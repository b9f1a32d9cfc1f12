#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/png_fixtures.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::EncodePNG;
using testing::TPNGFixture;

// Adding 32767, just under half of the divisor, makes the integer division round to nearest: 128
// gives 65407 / 65535 = 0, and 129 gives 65662 / 65535 = 1. The largest sum, 16744192, fits easily
// in 32 bits.
uint8_t RoundAlpha16(uint16_t a) { return uint8_t((a * 255u + 32767u) / 65535u); }

// A fixture of the layout with every sample spread over its range, a palette of PaletteSize
// entries, and the optional transparency.
TPNGFixture MakeFixture(int ColorType, int BitDepth, bool Interlaced, bool Trans, bool Key) {
  // The size stays at the fixture's default 13 x 7 unless the caller builds its own, so rows of 1,
  // 2 and 4 bits end in a partly used byte.
  TPNGFixture f;
  f.ColorType = ColorType;
  f.BitDepth = BitDepth;
  f.Interlaced = Interlaced;
  const bool palette = ColorType == PNG_COLOR_TYPE_PALETTE;
  // An 8-bit palette with fewer entries than 256, so that its length is seen to be kept.
  const int range = palette && BitDepth == 8 ? 200 : 1 << BitDepth;
  for (int y = 0; y < f.Height; ++y)
    for (int x = 0; x < f.Width; ++x)
      for (int c = 0; c < f.Channels(); ++c) {
        // The x * y term keeps rows from being shifted copies of each other, and c * 7 separates
        // the channels, so swapped rows, columns or channels show up as wrong values.
        const uint32_t v = uint32_t(x * 5 + y * 3 + c * 7 + x * y);
        // At 16 bits the factor 2731 spreads the small v over both bytes: pixel (2, 1), channel 0
        // has v = 15 and sample 40965. At lower depths v wraps at range, which also keeps palette
        // indices inside the palette.
        f.Samples.push_back(uint16_t(BitDepth == 16 ? (v * 2731u + c * 17u) & 0xFFFF : v % range));
      }
  if (palette) {
    for (int i = 0; i < range; ++i)
      f.Palette.push_back(png_color{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
    // At most five transparency entries, with alphas 0, 50, 100, 150 and 200. For the 200-entry
    // palette the list is shorter than the palette, so the rule for indices beyond it is exercised
    // too; a 2-bit palette gets four.
    if (Trans)
      for (int i = 0; i < std::min(range, 5); ++i) f.Trans.push_back(uint8_t(i * 50));
  }
  if (Key) {
    f.HasKey = true;
    // The key is copied from pixel (2, 1), so at least one pixel matches it and comes out
    // transparent. A gray file uses the gray field and an RGB file the three colour fields; red is
    // set in both cases and does no harm in a gray one.
    f.Key.gray = f.Key.red = f.Sample(2, 1, 0);
    if (ColorType == PNG_COLOR_TYPE_RGB) {
      f.Key.green = f.Sample(2, 1, 1);
      f.Key.blue = f.Sample(2, 1, 2);
    }
  }
  return f;
}

// The alpha the file gives pixel (x, y), or -1 when the file has none.
int FileAlpha(const TPNGFixture& f, int x, int y) {
  // The result of -1 is distinct from 255: a file that has no transparency must give an image
  // without an alpha channel, while an opaque pixel in a file with transparency must give a stored
  // 255.
  switch (f.ColorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: {
      const uint16_t a = f.Sample(x, y, f.Channels() - 1);
      return f.BitDepth == 16 ? RoundAlpha16(a) : a;
    }
    case PNG_COLOR_TYPE_PALETTE: {
      if (f.Trans.empty()) return -1;
      const uint16_t i = f.Sample(x, y, 0);
      // PNG allows fewer transparency entries than palette entries; an index past the end of the
      // list is opaque.
      return i < f.Trans.size() ? f.Trans[i] : 255;
    }
    default: {
      if (!f.HasKey) return -1;
      // Key matching uses the samples as stored, before any scaling or rounding. For a 16-bit RGB
      // file all 16 bits of all three channels must agree.
      bool match = f.Sample(x, y, 0) == f.Key.gray;
      if (f.ColorType == PNG_COLOR_TYPE_RGB)
        match = f.Sample(x, y, 0) == f.Key.red && f.Sample(x, y, 1) == f.Key.green &&
                f.Sample(x, y, 2) == f.Key.blue;
      return match ? 0 : 255;
    }
  }
}

// Checks every pixel, the palette and every alpha value of a decoded image against the file.
void ExpectDecoded(const TPNGFixture& f, TIEBitmap& b) {
  // The assertions that abort return only from this helper, not from the test that called it. They
  // come first because the loops below read pixels at the fixture's coordinates.
  ASSERT_EQ(b.Width(), f.Width);
  ASSERT_EQ(b.Height(), f.Height);
  // The largest sample at this depth, used to scale gray to bytes: at 4 bits it is 15, so sample 1
  // becomes 255 / 15 = 17. At 8 bits it is 255 and the sample is unchanged.
  const int max = (1 << f.BitDepth) - 1;
  for (int y = 0; y < f.Height; ++y)
    for (int x = 0; x < f.Width; ++x) {
      // The leading colons are needed: inside this namespace, plain testing means vellum::testing,
      // not GoogleTest's namespace.
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      const uint16_t s0 = f.Sample(x, y, 0);
      // The switch follows the format the image really has, so the caller must check separately
      // that it is the expected one.
      switch (b.PixelFormat()) {
        case ie1g:
          EXPECT_EQ(b.GetPixels_ie1g(x, y), s0 != 0);
          break;
        case ie8g:
          EXPECT_EQ(b.GetPixels_ie8(x, y), s0 * 255 / max);
          break;
        case ie8p:
          EXPECT_EQ(b.GetPixels_ie8(x, y), s0);
          break;
        case ie16g:
          EXPECT_EQ(b.GetPixels_ie16g(x, y), s0);
          break;
        case ie24RGB:
          // TRGB takes blue first, the reverse of the file's sample order, whereas TRGB48 below
          // lists red first.
          EXPECT_EQ(b.GetPixels_ie24RGB(x, y),
                    TRGB(uint8_t(f.Sample(x, y, 2)), uint8_t(f.Sample(x, y, 1)), uint8_t(s0)));
          break;
        case ie48RGB:
          EXPECT_EQ(b.GetPixels_ie48RGB(x, y), (TRGB48{s0, f.Sample(x, y, 1), f.Sample(x, y, 2)}));
          break;
        default:
          FAIL() << "format " << int(b.PixelFormat());
      }
      const int alpha = FileAlpha(f, x, y);
      if (alpha >= 0) {
        ASSERT_NE(b.AlphaChannelOpt(), nullptr);
        EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(x, y), alpha);
      }
    }
  // Whether a file has alpha does not depend on the pixel, so (0, 0) answers for the whole image.
  if (FileAlpha(f, 0, 0) < 0) {
    EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  }
  if (b.PixelFormat() == ie8p) {
    EXPECT_EQ(b.PaletteUsed(), int(f.Palette.size()));
    for (size_t i = 0; i < f.Palette.size(); ++i)
      EXPECT_EQ(b.GetPalette(int(i)), TRGB(f.Palette[i].blue, f.Palette[i].green, f.Palette[i].red))
          << "palette entry " << i;
  }
}

// Same format, size, pixels, palette and alpha.
void ExpectSameImage(TIEBitmap& a, TIEBitmap& b) {
  ASSERT_EQ(a.PixelFormat(), b.PixelFormat());
  ASSERT_EQ(a.Width(), b.Width());
  ASSERT_EQ(a.Height(), b.Height());
  // Only the bits that belong to pixels count. The padding at the end of a row may differ between
  // two equal images, so whole rows cannot be compared as memory.
  const int64_t bits = int64_t(a.Width()) * a.BitCount();
  for (int y = 0; y < a.Height(); ++y) {
    const std::vector<uint8_t> ra(a.GetScanline(y), a.GetScanline(y) + bits / 8);
    const std::vector<uint8_t> rb(b.GetScanline(y), b.GetScanline(y) + bits / 8);
    EXPECT_EQ(ra, rb) << "row " << y;
    // Covers the pixels in a last, partly used byte. A 13-pixel 1-bit row has one whole byte, so x
    // runs from 8 to 12. With 8 or more bits per pixel the start equals the width and the loop
    // does nothing; the max keeps the division from being by zero.
    for (int64_t x = bits / 8 * 8 / std::max(a.BitCount(), 1); x < a.Width(); ++x)
      EXPECT_EQ(a.GetPixels_ie1g(int(x), y), b.GetPixels_ie1g(int(x), y));
  }
  if (a.PixelFormat() == ie8p) {
    for (int i = 0; i < a.PaletteUsed(); ++i) EXPECT_EQ(a.GetPalette(i), b.GetPalette(i));
  }
  // Both must have an alpha channel or both must lack one; after this, checking only one of them
  // for null is enough.
  ASSERT_EQ(a.AlphaChannelOpt() != nullptr, b.AlphaChannelOpt() != nullptr);
  if (!a.AlphaChannelOpt()) return;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      ASSERT_EQ(a.AlphaChannelOpt()->GetPixels_ie8(x, y), b.AlphaChannelOpt()->GetPixels_ie8(x, y))
          << x << "," << y;
}

// One PNG layout, the arguments MakeFixture needs to produce it, and the results expected from
// reading and from saving. Format is what the reader must choose.
struct TLayoutCase {
  const char* Name;
  int ColorType, BitDepth;
  bool Trans, Key;
  TIEPixelFormat Format;
  int SavedBits, SavedSamples;  // the layout our writer gives the decoded image
};

// Short names to keep the table below readable; PNG_COLOR_TYPE_RGB_ALPHA and the others are plain
// libpng constants.
constexpr int kGray = PNG_COLOR_TYPE_GRAY, kGrayAlpha = PNG_COLOR_TYPE_GRAY_ALPHA,
              kPalette = PNG_COLOR_TYPE_PALETTE, kRGB = PNG_COLOR_TYPE_RGB,
              kRGBA = PNG_COLOR_TYPE_RGB_ALPHA;

// A key becomes an alpha channel on reading, so it costs a sample when saved: RGB with a key goes
// out with 4 samples. Palette transparency stays in a chunk of its own and the file keeps 1
// sample. Gray of 1 bit with a key is read as ie8g, while without one it stays ie1g.
const TLayoutCase kLayouts[] = {
    {"gray 1", kGray, 1, false, false, ie1g, 1, 1},
    {"gray 2", kGray, 2, false, false, ie8g, 8, 1},
    {"gray 4", kGray, 4, false, false, ie8g, 8, 1},
    {"gray 8", kGray, 8, false, false, ie8g, 8, 1},
    {"gray 16", kGray, 16, false, false, ie16g, 16, 1},
    {"gray 1 with key", kGray, 1, false, true, ie8g, 8, 2},
    {"gray 8 with key", kGray, 8, false, true, ie8g, 8, 2},
    {"gray 16 with key", kGray, 16, false, true, ie16g, 16, 2},
    {"gray+alpha 8", kGrayAlpha, 8, false, false, ie8g, 8, 2},
    {"gray+alpha 16", kGrayAlpha, 16, false, false, ie16g, 16, 2},
    {"palette 1", kPalette, 1, false, false, ie8p, 8, 1},
    {"palette 2", kPalette, 2, false, false, ie8p, 8, 1},
    {"palette 4", kPalette, 4, false, false, ie8p, 8, 1},
    {"palette 8", kPalette, 8, false, false, ie8p, 8, 1},
    {"palette 2 with tRNS", kPalette, 2, true, false, ie8p, 8, 1},
    {"palette 8 with tRNS", kPalette, 8, true, false, ie8p, 8, 1},
    {"RGB 8", kRGB, 8, false, false, ie24RGB, 8, 3},
    {"RGB 16", kRGB, 16, false, false, ie48RGB, 16, 3},
    {"RGB 8 with key", kRGB, 8, false, true, ie24RGB, 8, 4},
    {"RGB 16 with key", kRGB, 16, false, true, ie48RGB, 16, 4},
    {"RGBA 8", kRGBA, 8, false, false, ie24RGB, 8, 4},
    {"RGBA 16", kRGBA, 16, false, false, ie48RGB, 16, 4},
};

// Every layout, plain and interlaced: read into the mapped format with every pixel and alpha as
// the file has them and the depth recorded as stored; written back and read again unchanged.
TEST(PNG, EveryLayoutReadsExactlyAndRoundTrips) {
  // The destructor turns the setting off again even when a failed ASSERT leaves the test early;
  // otherwise later tests in the same process would run with it on. It sets false rather than
  // restoring an earlier value.
  struct TAutoSetBitDepth {
    TAutoSetBitDepth() { GetGlobalSettings()->SetAutoSetBitDepth(true); }
    ~TAutoSetBitDepth() { GetGlobalSettings()->SetAutoSetBitDepth(false); }
  } autoSetBitDepth;
  for (const TLayoutCase& c : kLayouts)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (interlaced ? ", interlaced" : ""));
      const TPNGFixture f = MakeFixture(c.ColorType, c.BitDepth, interlaced, c.Trans, c.Key);
      const std::vector<uint8_t> file = EncodePNG(f);
      TIEBitmap image;
      TIOParams params;
      IELoadPNGFromBuffer(file.data(), file.size(), &image, &params);
      // Stops the whole test on a wrong format, since the checks after it depend on the format.
      ASSERT_EQ(image.PixelFormat(), c.Format);
      EXPECT_EQ(params.BitsPerSample(), c.BitDepth);
      EXPECT_EQ(params.SamplesPerPixel(), f.Channels());
      EXPECT_EQ(params.Width(), f.Width);
      EXPECT_EQ(params.Height(), f.Height);
      ExpectDecoded(f, image);

      // The saved layout can differ from the original one, for example 2-bit gray goes out as 8
      // bits. The second reading is therefore compared with the first decoded image and not with
      // the fixture.
      TIOParams written;
      const std::vector<uint8_t> saved = IESavePNGToBuffer(&image, &written);
      EXPECT_EQ(written.BitsPerSample(), c.SavedBits);
      EXPECT_EQ(written.SamplesPerPixel(), c.SavedSamples);
      TIEBitmap again;
      TIOParams reread;
      IELoadPNGFromBuffer(saved.data(), saved.size(), &again, &reread);
      EXPECT_EQ(reread.BitsPerSample(), c.SavedBits);
      EXPECT_EQ(reread.SamplesPerPixel(), c.SavedSamples);
      ExpectSameImage(image, again);
    }
}

// The filter byte of each row of a non-interlaced file (its IDAT chunks inflated).
std::vector<int> RowFilters(const std::vector<uint8_t>& File, size_t RowBytes, int Rows) {
  std::vector<uint8_t> data;
  for (size_t at = 8; at + 12 <= File.size();) {
    const size_t length = size_t(File[at]) << 24 | size_t(File[at + 1]) << 16 |
                          size_t(File[at + 2]) << 8 | File[at + 3];
    if (std::memcmp(&File[at + 4], "IDAT", 4) == 0)
      data.insert(data.end(), File.begin() + long(at + 8), File.begin() + long(at + 8 + length));
    at += 12 + length;
  }
  std::vector<uint8_t> raw((RowBytes + 1) * size_t(Rows));
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, data.data(), data.size()), Z_OK);
  EXPECT_EQ(size, raw.size());
  std::vector<int> filters;
  for (int y = 0; y < Rows; ++y) filters.push_back(raw[size_t(y) * (RowBytes + 1)]);
  return filters;
}

// Every compression writes the very pixels of every layout; the fast one filters every row of
// whole-byte samples with Up (2) and none (0) of palette indices or packed samples.
TEST(PNG, EveryCompressionKeepsThePixels) {
  for (const TLayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.Name);
    const TPNGFixture f = MakeFixture(c.ColorType, c.BitDepth, false, c.Trans, c.Key);
    const std::vector<uint8_t> file = EncodePNG(f);
    TIEBitmap image;
    IELoadPNGFromBuffer(file.data(), file.size(), &image, nullptr);
    for (TIOPNGCompression compression : {ioPNG_Default, ioPNG_Fast, ioPNG_Smallest}) {
      SCOPED_TRACE(int(compression));
      TIOParams params;
      params.SetPNG_Compression(compression);
      const std::vector<uint8_t> saved = IESavePNGToBuffer(&image, &params);
      TIEBitmap again;
      IELoadPNGFromBuffer(saved.data(), saved.size(), &again, nullptr);
      ExpectSameImage(image, again);
      if (compression != ioPNG_Fast) continue;
      const size_t rowBytes = (size_t(f.Width) * c.SavedSamples * c.SavedBits + 7) / 8;
      const int expected = c.Format == ie8p || c.SavedBits < 8 ? 0 : 2;
      EXPECT_EQ(RowFilters(saved, rowBytes, f.Height),
                std::vector<int>(size_t(f.Height), expected));
    }
  }
}

// A large picture of a flat ground: each compression reads back the same; the fast one is larger
// than the default, the smallest no larger.
TEST(PNG, CompressionsTradeSize) {
  TIEBitmap image(640, 480, ie24RGB, -1, 255);
  image.Fill(255.0);
  for (int y = 100; y < 380; ++y)
    for (int x = 200 + y % 7; x < 440; ++x)
      image.SetPixels_ie24RGB(x, y, TRGB(uint8_t(x), 40, uint8_t(y)));
  size_t bytes[3];
  for (TIOPNGCompression compression : {ioPNG_Default, ioPNG_Fast, ioPNG_Smallest}) {
    TIOParams params;
    params.SetPNG_Compression(compression);
    params.SetDpiX(0);  // no resolution chunk, as without Params
    const std::vector<uint8_t> saved = IESavePNGToBuffer(&image, &params);
    bytes[compression] = saved.size();
    TIEBitmap again;
    IELoadPNGFromBuffer(saved.data(), saved.size(), &again, nullptr);
    ExpectSameImage(image, again);
  }
  EXPECT_GT(bytes[ioPNG_Fast], bytes[ioPNG_Default]);
  EXPECT_LE(bytes[ioPNG_Smallest], bytes[ioPNG_Default]);
  // Without Params the default.
  EXPECT_EQ(IESavePNGToBuffer(&image, nullptr).size(), bytes[ioPNG_Default]);
}

// Low-depth gray is scaled to the full byte range; 16-bit alpha is rounded to the nearest 8-bit
// value.
TEST(PNG, SampleScaling) {
  TPNGFixture gray;
  gray.ColorType = kGray;
  gray.BitDepth = 2;
  gray.Width = 4;
  gray.Height = 1;
  // The samples must number Width x Height x channels, which is why the size is set along with
  // them.
  gray.Samples = {0, 1, 2, 3};
  TIEBitmap g;
  const std::vector<uint8_t> gfile = EncodePNG(gray);
  IELoadPNGFromBuffer(gfile.data(), gfile.size(), &g, nullptr);
  // Each 2-bit step is worth 255 / 3 = 85.
  const uint8_t grays[] = {0, 85, 170, 255};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(g.GetPixels_ie8(x, 0), grays[x]) << x;

  TPNGFixture rgba;
  rgba.ColorType = kRGBA;
  rgba.BitDepth = 16;
  rgba.Width = 6;
  rgba.Height = 1;
  // Chosen at the rounding edges: 128 is the last value that gives 0 and 129 the first that gives
  // 1, while 32767 and 32768 fall on either side of the middle.
  const uint16_t alphas[] = {0, 128, 129, 32767, 32768, 65535};
  const uint8_t expected[] = {0, 0, 1, 127, 128, 255};
  // The colours 256 and 1 are each other's byte-swapped form, so a mistake in byte order would
  // exchange them, and a reduction to 8 bits would lose the 1.
  for (uint16_t a : alphas) rgba.Samples.insert(rgba.Samples.end(), {65535, 256, 1, a});
  TIEBitmap c;
  const std::vector<uint8_t> cfile = EncodePNG(rgba);
  IELoadPNGFromBuffer(cfile.data(), cfile.size(), &c, nullptr);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(c.GetPixels_ie48RGB(x, 0), (TRGB48{65535, 256, 1})) << x;
    EXPECT_EQ(c.AlphaChannelOpt()->GetPixels_ie8(x, 0), expected[x]) << x;
  }
}

// The decoded image takes the target's storage kind and origin; file storage and a platform
// bitmap that cannot hold 16 bits read the same pixels.
TEST(PNG, ReadsIntoEveryStorageKind) {
  testing::TTempFolder folder;
  struct Case {
    TIELocation Location;
    TIEBitmapOrigin Origin;
    int ColorType, BitDepth;
    TIELocation Expected;
  };
  const Case cases[] = {
      {ieFile, ieboBOTTOMLEFT, kRGBA, 8, ieFile},
      {ieFile, ieboTOPLEFT, kRGB, 8, ieFile},
      {ieFile, ieboBOTTOMLEFT, kPalette, 4, ieFile},
      {ieTBitmap, ieboBOTTOMLEFT, kRGB, 8, ieTBitmap},
      {ieTBitmap, ieboBOTTOMLEFT, kGray, 16, ieMemory},
      {ieMemory, ieboTOPLEFT, kGray, 1, ieMemory},
      // Memory storage that the size sends to a file.
      {ieMemory, ieboBOTTOMLEFT, kPalette, 8, ieFile},
  };
  for (const Case& c : cases)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "location " << int(c.Location) << ", origin " << int(c.Origin)
                   << ", colour type " << c.ColorType << ", depth " << c.BitDepth << ", interlaced "
                   << interlaced);
      // Trans matters only to the palette cases, which therefore also check the alpha channel;
      // MakeFixture ignores it for the other colour types.
      const TPNGFixture f = MakeFixture(c.ColorType, c.BitDepth, interlaced, true, false);
      const std::vector<uint8_t> file = EncodePNG(f);
      TIEBitmap image;
      // A threshold of 0 sends the image to a file whatever its size, and 2^40 keeps these small
      // ones out of it. Threshold, location and origin have to be set before the load, which
      // decides the new storage from them.
      image.SetMinFileSize(c.Expected == ieFile ? 0 : int64_t(1) << 40);
      image.SetLocation(c.Location);
      image.SetOrigin(c.Origin);
      IELoadPNGFromBuffer(file.data(), file.size(), &image, nullptr);
      EXPECT_EQ(image.Location(), c.Expected);
      EXPECT_EQ(image.Origin(), c.Origin);
      ExpectDecoded(f, image);
    }
}

// What the writer does with each format: the native ones as they are, the others converted on a
// copy; the source keeps its format, pixels, alpha (or lack of it) and sees no change.
TEST(PNG, WritingEveryFormatLeavesTheSourceAlone) {
  struct Case {
    TIEPixelFormat Format;
    bool Alpha;
    TIEPixelFormat ReadBack;
  };
  const Case cases[] = {
      {ie1g, false, ie1g},       {ie1g, true, ie8g},        {ie8g, true, ie8g},
      {ie16g, true, ie16g},      {ie24RGB, false, ie24RGB}, {ie48RGB, true, ie48RGB},
      {ie32f, false, ie16g},     {ieCMYK, false, ie24RGB},  {ieCIELab, true, ie24RGB},
      {ie32RGB, false, ie24RGB}, {ie8p, false, ie8p},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << int(c.Format) << ", alpha " << c.Alpha);
    TIEBitmap source(9, 5, c.Format, -1, 255);
    for (int y = 0; y < 5; ++y) {
      uint8_t* row = source.GetScanline(y);
      // Fills the whole row, padding included, with bytes that wrap at 256, so each format gets
      // varied data without a pixel setter of its own.
      for (int64_t i = 0; i < source.RowLen(); ++i) row[i] = uint8_t(i * 29 + y * 71);
      // Arbitrary bytes read as floats could be NaN or huge. These values replace them and stay
      // between 0 and 0.88.
      if (c.Format == ie32f)
        for (int x = 0; x < 9; ++x) source.SetPixels_ie32f(x, y, float(x * 5 + y) / 50.0f);
    }
    if (c.Alpha)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) source.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * 30 + y));
    // The copy is taken before the handler is set and the modified flag cleared, so that
    // everything counted or flagged afterwards comes from the save alone.
    TIEBitmap before(&source);
    int changes = 0;
    source.SetOnChanged([&](TObject*) { ++changes; });
    source.SetModified(false);

    const std::vector<uint8_t> file = IESavePNGToBuffer(&source, nullptr);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(source.Modified());
    // Also catches a writer that gives the source an alpha channel it did not have, since the
    // presence of one is compared.
    ExpectSameImage(before, source);

    TIEBitmap loaded;
    IELoadPNGFromBuffer(file.data(), file.size(), &loaded, nullptr);
    EXPECT_EQ(loaded.PixelFormat(), c.ReadBack);
    // The expected pixels come from the library's own format conversion on a copy, so this checks
    // that saving converts in the same way, not that the conversion itself is right.
    TIEBitmap expected(&source);
    if (c.ReadBack != c.Format) expected.SetPixelFormat(c.ReadBack);
    ExpectSameImage(expected, loaded);
  }
}

// The bits after the last pixel of a 1-bit row are not pixels: the file gets zeros there, whatever
// the image's memory holds, so the same picture always gives the same file, and reading leaves
// zeros there too, whatever the new rows' memory held.
TEST(PNG, BitsPastTheLastPixelAreWrittenAsZero) {
  // Thirteen pixels take one full byte and 5 bits of a second, so the last 3 bits of that byte are
  // not pixels. The memset sets them, and any further padding, to ones.
  TIEBitmap source(13, 2, ie1g, -1, 255);
  for (int y = 0; y < 2; ++y) std::memset(source.GetScanline(y), 0xFF, size_t(source.RowLen()));
  const std::vector<uint8_t> file = IESavePNGToBuffer(&source, nullptr);
  TIEBitmap loaded;
  IELoadPNGFromBuffer(file.data(), file.size(), &loaded, nullptr);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(loaded.GetScanline(y)[0], 0xFF);
    // 0xF8 is 11111000: the five pixels are kept and the three bits after them are zero.
    EXPECT_EQ(loaded.GetScanline(y)[1], 0xF8);
  }
  // The source's own spare bits must stay set: clearing them is the writer's business on the way
  // out, not in the image.
  EXPECT_EQ(source.GetScanline(0)[1], 0xFF);
}

// ie32RGB whose opacities live in the fourth bytes is written as RGBA with them.
TEST(PNG, FourthBytesAreWrittenAsAlpha) {
  TIEBitmap source(3, 2, ie32RGB, -1, 255);
  source.SetAlphaLocation(iaRGBA);
  // The four bytes are blue, green, red and opacity. The opacity x * 100 + y differs for every
  // pixel and peaks at 201, so it fits in a byte.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      source.SetPixels_ie32RGB(x, y, TRGBA{uint8_t(x), uint8_t(y), 200, uint8_t(x * 100 + y)});
  const std::vector<uint8_t> file = IESavePNGToBuffer(&source, nullptr);
  EXPECT_EQ(source.PixelFormat(), ie32RGB);
  EXPECT_EQ(source.AlphaLocation(), iaRGBA);
  // The source must not gain a separate alpha channel from being saved; only the loaded image has
  // one.
  EXPECT_EQ(source.AlphaChannelOpt(), nullptr);
  TIEBitmap loaded;
  IELoadPNGFromBuffer(file.data(), file.size(), &loaded, nullptr);
  ASSERT_EQ(loaded.PixelFormat(), ie24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(loaded.GetPixels_ie24RGB(x, y), TRGB(uint8_t(x), uint8_t(y), 200));
      EXPECT_EQ(loaded.AlphaChannelOpt()->GetPixels_ie8(x, y), x * 100 + y);
    }
}

// A palette image with alpha: a transparency chunk when every index has one alpha, else RGBA.
// An opaque alpha channel is still written, so the image reads back with one.
TEST(PNG, PaletteAlphaIsKeptEitherWay) {
  struct Case {
    const char* Name;
    uint8_t Alpha[4];  // of pixels with indices 0, 1, 2, 1
    TIEPixelFormat ReadBack;
  };
  const Case cases[] = {
      {"one alpha per index", {10, 20, 255, 20}, ie8p},
      {"opaque channel", {255, 255, 255, 255}, ie8p},
      {"two alphas for index 1", {10, 20, 255, 30}, ie24RGB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap source(4, 1, ie8p, -1, 255);
    // Index 1 occurs twice, at pixels 1 and 3. A transparency chunk holds one alpha per index, so
    // equal alphas there (20 and 20) fit, and different ones (20 and 30) force the move to RGBA.
    const uint8_t indices[] = {0, 1, 2, 1};
    for (int i = 0; i < 3; ++i) source.SetPalette(i, TRGB(uint8_t(i), uint8_t(50 * i), 9));
    source.SetPaletteUsed(3);
    for (int x = 0; x < 4; ++x) {
      source.SetPixels_ie8(x, 0, indices[x]);
      source.AlphaChannel()->SetPixels_ie8(x, 0, c.Alpha[x]);
    }
    const std::vector<uint8_t> file = IESavePNGToBuffer(&source, nullptr);
    TIEBitmap loaded;
    IELoadPNGFromBuffer(file.data(), file.size(), &loaded, nullptr);
    ASSERT_EQ(loaded.PixelFormat(), c.ReadBack);
    ASSERT_NE(loaded.AlphaChannelOpt(), nullptr);
    for (int x = 0; x < 4; ++x) {
      // GetPixels is compared across formats here, since in the last case the source is a palette
      // image and the loaded one is RGB. Comparing indices would not work for it.
      EXPECT_EQ(loaded.GetPixels(x, 0), source.GetPixels(x, 0)) << x;
      EXPECT_EQ(loaded.AlphaChannelOpt()->GetPixels_ie8(x, 0), c.Alpha[x]) << x;
    }
    if (c.ReadBack == ie8p) {
      EXPECT_EQ(loaded.PaletteUsed(), 3);
    }
  }
}

// Files: the name and resolution go to Params; a failed write leaves no file behind.
TEST(PNG, FilesAndTheirErrors) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/picture.png";
  TIEBitmap source(5, 4, ie24RGB, 0.0, 255);
  source.SetPixels_ie24RGB(4, 3, TRGB(1, 2, 3));
  TIOParams params;
  // Different values for the two axes show a swap. PNG stores whole pixels per metre, so 300 dpi
  // becomes 11811, which is 299.9994 dpi; the reader has to round to get 300 back.
  params.SetDpiX(300);
  params.SetDpiY(150);
  IESavePNG(name, &source, &params);
  TIEBitmap loaded;
  TIOParams read;
  IELoadPNG(name, &loaded, &read);
  ExpectSameImage(source, loaded);
  EXPECT_EQ(read.FileName(), name);
  EXPECT_EQ(read.DpiX(), 300);
  EXPECT_EQ(read.DpiY(), 150);
  EXPECT_EQ(read.BitsPerSample(), 8);
  EXPECT_EQ(read.SamplesPerPixel(), 3);
  std::remove(name.c_str());

  TIEBitmap empty;
  try {
    IESavePNG(name, &empty, nullptr);
    ADD_FAILURE() << "an empty image was written";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), ("Cannot write PNG file \"" + name + "\": the image is empty").c_str());
  }
  const std::string missing = folder.Path() + "/no/such/folder.png";
  EXPECT_THROW(IESavePNG(missing, &source, nullptr), EIEException);
  // The reasons expected here and for the folder below are the system's own texts for those
  // errors, as glibc words them.
  try {
    IELoadPNG(missing, &loaded, nullptr);
    ADD_FAILURE() << "a missing file was read";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(),
                 ("Cannot read PNG file \"" + missing + "\": No such file or directory").c_str());
  }
  try {
    IELoadPNG(folder.Path(), &loaded, nullptr);
    ADD_FAILURE() << "a folder was read";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(),
                 ("Cannot read PNG file \"" + folder.Path() + "\": Is a directory").c_str());
  }
  // The two failed loads above were given this image as their target; it must still hold the
  // picture read earlier.
  ExpectSameImage(source, loaded);
}

// The same bytes through a stream, from its position on.
TEST(PNG, Streams) {
  TIEBitmap source(3, 3, ie8g, 77.0, 255);
  TMemoryStream stream;
  // Four bytes that are not PNG data stand before the picture. Saving starts after them, and the
  // position is set back to 4 because it is past the picture once the save is done.
  stream.Write("head", 4);
  IESavePNGToStream(&stream, &source, nullptr);
  stream.SetPosition(4);
  TIEBitmap loaded;
  IELoadPNGFromStream(&stream, &loaded, nullptr);
  ExpectSameImage(source, loaded);
}

// A damaged, truncated or hostile file raises EIEException with a message saying why, and the
// target image, its events and Params are exactly as before.
TEST(PNG, DamagedFilesLeaveTheTargetAsItWas) {
  TIEBitmap original(16, 8, ie24RGB, -1, 255);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      original.SetPixels_ie24RGB(x, y, TRGB(uint8_t(x * 16), uint8_t(y * 32), uint8_t(x ^ y)));
      original.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * y));
    }
  const std::vector<uint8_t> good = IESavePNGToBuffer(&original, nullptr);
  const size_t ihdr = testing::FindChunk(good, "IHDR"), idat = testing::FindChunk(good, "IDAT");
  // A PNG signature takes 8 bytes, so the header chunk starts at 8. The edits below count from
  // there: width at +8, height at +12, bit depth at +16 and the CRC at +21.
  ASSERT_EQ(ihdr, 8u);
  ASSERT_NE(idat, std::string::npos);

  using TEdit = std::function<void(std::vector<uint8_t>&)>;
  auto Size = [&](uint32_t w, uint32_t h) -> TEdit {
    return [=](std::vector<uint8_t>& f) {
      testing::Put32BE(&f[ihdr + 8], w);
      testing::Put32BE(&f[ihdr + 12], h);
      // Without a matching CRC the reader would stop at a checksum error and never reach the check
      // on the size.
      testing::FixChunkCRC(f, ihdr);
    };
  };
  // Only shortens a file when n is below its size; a larger n would append zeros.
  auto Cut = [](size_t n) -> TEdit { return [=](std::vector<uint8_t>& f) { f.resize(n); }; };
  struct Case {
    const char* Name;
    TEdit Edit;
    const char* Reason;                          // the message after "Cannot read PNG data: "
    const std::vector<uint8_t>* Base = nullptr;  // the file edited, when not the 16 x 8 RGBA one
  };
  // Interlaced files are read whole before their rows reach the image: through a buffer when they
  // are split into colour and alpha, straight into the new image's rows otherwise.
  const std::vector<uint8_t> interlacedRGBA = EncodePNG(MakeFixture(kRGBA, 8, true, false, false));
  const std::vector<uint8_t> interlacedPalette =
      EncodePNG(MakeFixture(kPalette, 8, true, false, false));
  // The end chunk is 12 bytes with no data, hence the cut by 12, and the byte 2 before it lies in
  // the CRC of the image data. 16000 x 16000 is 256000000 pixels, under the ceiling of 268435456,
  // so only the comparison with the file's length can refuse it. Cutting 20 bytes from an
  // interlaced file removes the end chunk, the CRC before it and 4 bytes of image data.
  const Case cases[] = {
      {"empty", [](auto& f) { f.clear(); }, "not a PNG file"},
      {"garbage", [](auto& f) { f.assign(40, 'x'); }, "not a PNG file"},
      {"signature only", Cut(8), "it is truncated"},
      {"cut in the header", Cut(20), "it is truncated"},
      {"cut in the image data", Cut(idat + 30), "it is truncated"},
      {"no end chunk", Cut(good.size() - 12), "it is truncated"},
      {"header CRC", [&](auto& f) { f[ihdr + 21] ^= 1; }, "IHDR: CRC error"},
      {"image data CRC", [&](auto& f) { f[testing::FindChunk(f, "IEND") - 2] ^= 1; },
       "IDAT: CRC error"},
      {"1e9 x 1e9", Size(1000000000, 1000000000),
       "the image is too large (1000000000 x 1000000000 pixels, at most 268435456)"},
      {"16000 x 16000 in a small file", Size(16000, 16000),
       "it is damaged (it declares 16000 x 16000 pixels, more than its 0 bytes can hold)"},
      {"zero width", Size(0, 8), "Invalid IHDR data (Image width is zero in IHDR)"},
      {"zero height", Size(16, 0), "Invalid IHDR data (Image height is zero in IHDR)"},
      {"RGB of 4 bits",
       [&](auto& f) {
         f[ihdr + 16] = 4;
         testing::FixChunkCRC(f, ihdr);
       },
       "Invalid IHDR data (Invalid color type/bit depth combination in IHDR)"},
      {"image data not deflated",
       [&](auto& f) {
         // The first byte of the image data is the zlib header, whose upper four bits give the
         // window size; 15 is beyond the permitted 7. The CRC is then fixed so that inflating is
         // what fails.
         for (size_t i = idat + 8; i < idat + 16; ++i) f[i] = 0xFF;
         testing::FixChunkCRC(f, idat);
       },
       "IDAT: invalid window size (libpng)"},
      {"interlaced RGBA cut", Cut(interlacedRGBA.size() - 20), "it is truncated", &interlacedRGBA},
      {"interlaced palette cut", Cut(interlacedPalette.size() - 20), "it is truncated",
       &interlacedPalette},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> file = c.Base ? *c.Base : good;
    c.Edit(file);
    std::string reason = c.Reason;
    // The length of the compressed file is not known when the table is written, so the entry says
    // 0 bytes and the real size is put in here.
    if (reason.find(" 0 bytes") != std::string::npos)
      reason.replace(reason.find(" 0 bytes"), 8, " " + std::to_string(file.size()) + " bytes");
    // Each case gets a fresh copy, so damage done by one could not hide or cause a failure in the
    // next.
    TIEBitmap target(&original);
    TIOParams params;
    // 5 bits and 7 samples are not a layout a PNG can have, so a write to Params before the
    // failure would be noticed. Width is left at its initial 0 for the same purpose.
    params.SetBitsPerSample(5);
    params.SetSamplesPerPixel(7);
    int changes = 0;
    target.SetOnChanged([&](TObject*) { ++changes; });
    try {
      IELoadPNGFromBuffer(file.data(), file.size(), &target, &params);
      ADD_FAILURE() << "no exception";
    } catch (const EIEException& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot read PNG data: " + reason);
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(params.BitsPerSample(), 5);
    EXPECT_EQ(params.SamplesPerPixel(), 7);
    EXPECT_EQ(params.Width(), 0);
    ExpectSameImage(original, target);
    // The handler itself must survive the failed load, and not merely have gone uncalled.
    ASSERT_TRUE(target.OnChanged());
  }
}

}  // namespace
}  // namespace vellum
