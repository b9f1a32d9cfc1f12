/*
 * Checks what changing an image's pixel format does to its pixels, palette, alpha channel, storage
 * and notifications. The central tests carry a second, slow model of the conversion rules: Decode
 * turns one source pixel into a neutral form, Encode gives the bytes the target format should
 * hold, and ExpectPixel compares these with what the library wrote. Small fixture images feed that
 * model for pairs of formats, in memory, in a file and in a platform bitmap. The remaining tests
 * use values worked out by hand, so a mistake common to model and library would still show. Tests
 * that change global settings must restore them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/scanline_fixture.h"
#include "imaging/imaging.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::PutRow;
using testing::RowBytes;

// The plain CMYK formulas, so that the CMYK values below do not depend on an installed profile.
class PlainCMYK : public ::testing::Test {
 protected:
  // The setting is global, so it is saved here and put back in TearDown, which runs even when an
  // assertion ends the test early.
  void SetUp() override {
    saved_ = GetGlobalSettings()->UseCMYKProfile();
    GetGlobalSettings()->SetUseCMYKProfile(false);
  }
  void TearDown() override { GetGlobalSettings()->SetUseCMYKProfile(saved_); }
  bool saved_ = true;
};

// ieNull is left out because it has no pixels to compare.
constexpr TIEPixelFormat kFormats[] = {ie1g,  ie8p,   ie8g,    ie16g,    ie24RGB,
                                       ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};
// A width of 3 leaves unused bits in one-bit rows and padding bytes in 8-bit rows, so code that
// mistakes the row length for the pixel data shows up.
constexpr int kW = 3, kH = 2;

// Gives 0 for ie1g, since 1 / 8 truncates, so callers treat that format separately.
int BytesPerPixel(TIEPixelFormat f) { return IEBitsPerPixel(f) / 8; }

template <class T>
std::vector<uint8_t> AsBytes(const std::vector<T>& v) {
  // Samples are copied in the machine's own byte order, the same order in which the image rows
  // hold them.
  std::vector<uint8_t> b(v.size() * sizeof(T));
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

// The division is done in double and rounded once to float. Results are compared byte by byte, so
// another way of computing the same gray could fail in the last bit.
float F(int g) { return static_cast<float>(g / 255.0); }

// Six pixels per format, row-major over a 3 x 2 image. ie1g is one bit per pixel, packed per row.
std::vector<uint8_t> FixturePixels(TIEPixelFormat f) {
  switch (f) {
    case ie1g:
      // One byte per pixel here, unlike the image itself. MakeImage packs these values into bits
      // and ReadPixels unpacks them.
      return {1, 0, 1, 1, 0, 0};
    case ie8p:
      return {3, 7, 250, 0, 7, 3};
    case ie8g:
      return {0, 255, 17, 128, 200, 99};
    case ie16g:
      // The values include both ends of the range, one whose two bytes differ (4660 is 0x1234, so
      // the high byte is 18) and one that is an exact multiple of 257 (51400 = 200 * 257).
      return AsBytes<uint16_t>({0, 65535, 4660, 32768, 51400, 300});
    case ie24RGB:
      return {0, 0, 0, 255, 255, 255, 50, 100, 200, 128, 128, 128, 10, 250, 3, 77, 66, 55};
    case ie32f:
      return AsBytes<float>({F(0), F(255), F(17), F(128), F(200), F(99)});
    case ieCMYK:
      return {255, 255, 255, 0,   255, 255, 255, 255, 10,  200, 128, 180,
              255, 0,   128, 255, 0,   0,   0,   0,   100, 150, 200, 250};
    case ie48RGB:
      return AsBytes<uint16_t>({0, 0, 0, 65535, 65535, 65535, 1000, 30000, 65000, 32768, 32768,
                                32768, 12345, 54321, 777, 257, 514, 771});
    case ieCIELab:
      // Three bytes per pixel: l is unsigned, a and b are signed, so negative values are cast to
      // their byte pattern.
      return {0,
              0,
              0,
              255,
              0,
              0,
              128,
              20,
              static_cast<uint8_t>(-30),
              200,
              static_cast<uint8_t>(-50),
              60,
              50,
              100,
              static_cast<uint8_t>(-100),
              180,
              static_cast<uint8_t>(-5),
              5};
    case ie32RGB:
      // The fourth bytes are all 255, which is also what a conversion without alpha writes. That
      // is why the trip through ie24RGB can count as lossless.
      return {0,   0,   0,   255, 255, 255, 255, 255, 50, 100, 200, 255,
              128, 128, 128, 255, 10,  250, 3,   255, 77, 66,  55,  255};
    default:
      return {};
  }
}

// Sets just the four entries that the ie8p fixture pixels refer to: 0, 3, 7 and 250.
void SetFixturePalette(TIEBitmap& b) {
  b.SetPalette(0, TRGB(0, 0, 0));
  b.SetPalette(3, TRGB(1, 2, 3));
  b.SetPalette(7, TRGB(50, 100, 200));
  b.SetPalette(250, TRGB(255, 255, 255));
}

// Pixel i of a row-major list of pixels of format f, as its bytes (one byte 0 / 1 for ie1g).
std::vector<uint8_t> PixelOf(TIEPixelFormat f, const std::vector<uint8_t>& all, int i) {
  // ie1g takes one byte per pixel in these lists, where BytesPerPixel would give 0.
  const int n = f == ie1g ? 1 : BytesPerPixel(f);
  return std::vector<uint8_t>(all.begin() + i * n, all.begin() + (i + 1) * n);
}

std::unique_ptr<TIEBitmap> MakeImage(TIEPixelFormat f, const std::vector<uint8_t>& pixels) {
  auto b = std::make_unique<TIEBitmap>(kW, kH, f);
  // The indexes in the rows mean nothing without these colours, so an ie8p image gets its palette
  // too.
  if (f == ie8p) SetFixturePalette(*b);
  for (int y = 0; y < kH; ++y) {
    std::vector<uint8_t> row;
    if (f == ie1g) {
      // The leftmost pixel is the highest bit: the first row 1, 0, 1 becomes 0x80 | 0x20 = 0xA0.
      uint8_t bits = 0;
      for (int x = 0; x < kW; ++x)
        if (pixels[y * kW + x]) bits |= 0x80 >> x;
      row = {bits};
    } else {
      const int n = BytesPerPixel(f) * kW;
      row.assign(pixels.begin() + y * n, pixels.begin() + (y + 1) * n);
    }
    PutRow(*b, y, row);
  }
  return b;
}

// Returns the pixels in the layout of FixturePixels, row by row and without padding, so that image
// content and expected lists can be compared directly.
std::vector<uint8_t> ReadPixels(TIEBitmap& b) {
  std::vector<uint8_t> all;
  for (int y = 0; y < kH; ++y) {
    if (b.PixelFormat() == ie1g) {
      const uint8_t bits = RowBytes(b, y, 1)[0];
      for (int x = 0; x < kW; ++x) all.push_back((bits & (0x80 >> x)) ? 1 : 0);
    } else {
      const std::vector<uint8_t> row = RowBytes(b, y, BytesPerPixel(b.PixelFormat()) * kW);
      all.insert(all.end(), row.begin(), row.end());
    }
  }
  return all;
}

// ---- The rules, one pixel at a time ----------------------------------------------------------
// A decoded pixel: gray sources stay gray; 16-bit and float sources also keep 16 bits per sample.
struct TPixel {
  bool gray = false;
  uint8_t g8 = 0;
  TRGB c8;
  // Only meaningful for deep sources, where Encode uses it to avoid passing through 8 bits.
  uint16_t g16 = 0;
  TRGB48 c16;
};

template <class T>
T Get(const std::vector<uint8_t>& p) {
  // Copying avoids reading a wider type from a byte buffer that may not be aligned for it. It
  // takes the first sizeof(T) bytes, so a TRGB read from an ie32RGB pixel leaves the fourth byte
  // out.
  T v;
  std::memcpy(&v, p.data(), sizeof(T));
  return v;
}

// The image is needed for its palette: an ie8p pixel is only an index, so the image passed must
// still be in the format the pixel was read from.
TPixel Decode(TIEPixelFormat f, const std::vector<uint8_t>& p, TIEBitmap& image) {
  TPixel d;
  d.gray = f == ie1g || f == ie8g || f == ie16g || f == ie32f;
  switch (f) {
    case ie1g:
      d.g8 = p[0] ? 255 : 0;
      d.g16 = d.g8 * 257;
      break;
    case ie8p:
      d.c8 = image.GetPalette(p[0]);
      break;
    case ie8g:
      d.g8 = p[0];
      break;
    case ie16g:
      d.g16 = Get<uint16_t>(p);
      // The high byte is kept without rounding: 4660 gives 18.
      d.g8 = d.g16 >> 8;
      break;
    case ie24RGB:
    case ie32RGB:
      d.c8 = Get<TRGB>(p);
      break;
    case ie32f: {
      const float v = Get<float>(p);
      // The two precisions differ on purpose: the byte truncates and the 16-bit value rounds. For
      // 0.5 that is 127.5 to 127, but 32767.5 to 32768.
      d.g8 = static_cast<uint8_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255));
      d.g16 = static_cast<uint16_t>(std::clamp(std::nearbyint(v * 65535.0), 0.0, 65535.0));
      break;
    }
    case ieCMYK:
      d.c8 = IECMYK2RGB(Get<TCMYK>(p));
      break;
    case ie48RGB:
      d.c16 = Get<TRGB48>(p);
      d.c8 = IERGB482RGB(d.c16);
      break;
    case ieCIELab:
      d.c8 = IECIELab2RGB(Get<TCIELab>(p));
      break;
    default:
      break;
  }
  return d;
}

// Formats with more than 8 bits per sample. Precision survives only when both source and target
// are of this kind.
bool IsDeep(TIEPixelFormat f) { return f == ie16g || f == ie48RGB || f == ie32f; }

template <class T>
std::vector<uint8_t> Put(const T& v) {
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

// The bytes format t gives pixel d converted from format s (ie8p: the colour, as a TRGB).
std::vector<uint8_t> Encode(TIEPixelFormat s, TIEPixelFormat t, const TPixel& d) {
  // Between deep formats nothing is reduced to a byte. Gray weighs the 16-bit samples: red 1000,
  // green 30000, blue 65000 give (21000 + 2130000 + 520000) / 100 = 26710.
  if (IsDeep(s) && IsDeep(t)) {
    const uint16_t g16 =
        d.gray ? d.g16 : static_cast<uint16_t>((d.c16.r * 21 + d.c16.g * 71 + d.c16.b * 8) / 100);
    if (t == ie16g) return Put<uint16_t>(g16);
    if (t == ie32f) return Put(static_cast<float>(g16 / 65535.0));
    return Put(d.gray ? TRGB48{g16, g16, g16} : d.c16);
  }
  // Any other pair goes through 8 bits per channel, even when the source is deep, so 16-bit 4660
  // reaches an 8-bit format as 18. A gray source keeps its byte as it is instead of being weighed
  // again.
  const uint8_t g = d.gray ? d.g8 : IERGB2Gray(d.c8);
  const TRGB c = d.gray ? TRGB(g, g, g) : d.c8;
  switch (t) {
    case ie1g:
      return {static_cast<uint8_t>(g >= 128 ? 1 : 0)};
    case ie8p:
    case ie24RGB:
      return Put(c);
    case ie8g:
      return {g};
    case ie16g:
      return Put<uint16_t>(g * 257);
    case ie32f:
      return Put(F(g));
    case ieCMYK:
      return Put(IERGB2CMYK(c));
    case ie48RGB:
      return Put(IERGB2RGB48(c));
    case ieCIELab:
      return Put(IERGB2CIELab(c));
    case ie32RGB:
      // Alpha is opaque because the fixture images have no alpha channel to take it from.
      return Put(TRGBA(c.b, c.g, c.r, 255));
    default:
      return {};
  }
}

// Pairs whose round trip gives back the fixture exactly (for ie8p: the same colours).
bool Lossless(TIEPixelFormat s, TIEPixelFormat t) {
  // Tells whether the target t is in the list.
  auto in = [t](std::initializer_list<TIEPixelFormat> l) {
    return std::find(l.begin(), l.end(), t) != l.end();
  };
  switch (s) {
    case ie1g:
      // Black and white come through every target: even when CIELab returns a slightly darker
      // white, its gray is still far above 128.
      return true;
    case ie8p:
      return in({ie24RGB, ie48RGB, ie32RGB});
    case ie8g:
    case ie32f:
      // One bit loses the gray level and CIELab truncates. For ie32f this holds because the
      // fixture's floats are whole multiples of 1 / 255.
      return !in({ie1g, ieCIELab});
    case ie16g:
      // Only the other deep formats keep all 16 bits.
      return in({ie32f, ie48RGB});
    case ie24RGB:
    case ie32RGB:
      // The trip through ie8p is exact because six pixels need at most six palette entries.
      return in({ie8p, ie24RGB, ie48RGB, ie32RGB});
    default:
      // False only means that no exact return is demanded. The pixels are still checked against
      // the colour rules.
      return false;
  }
}

// Compares pixel i of image b (format t) with the expected bytes (ie8p: its palette colour).
void ExpectPixel(TIEBitmap& b, const std::vector<uint8_t>& got, int i,
                 const std::vector<uint8_t>& want, const std::string& what) {
  // Palette indexes are not compared, since a conversion may number the same colours differently.
  // The colour behind the index is what counts.
  const TIEPixelFormat t = b.PixelFormat();
  const std::vector<uint8_t> px = PixelOf(t, got, i);
  if (t == ie8p)
    EXPECT_EQ(Put(b.GetPalette(px[0])), want) << what << " pixel " << i;
  else
    EXPECT_EQ(px, want) << what << " pixel " << i;
}

TEST_F(PlainCMYK, EveryPairConvertsEveryPixelByTheColourRulesAndBack) {
  for (TIEPixelFormat s : kFormats) {
    const std::vector<uint8_t> original = FixturePixels(s);
    auto fixture = MakeImage(s, original);
    for (TIEPixelFormat t : kFormats) {
      if (t == s) continue;
      const std::string what = "from " + std::to_string(s) + " to " + std::to_string(t);
      TIEBitmap b;
      // The fixture is copied for each target, so it stays unconverted and its palette can still
      // be used for decoding.
      b.Assign(fixture.get());
      b.SetPixelFormat(t);
      ASSERT_EQ(b.PixelFormat(), t) << what;
      ASSERT_EQ(b.Width(), kW);
      ASSERT_EQ(b.Height(), kH);
      const std::vector<uint8_t> forward = ReadPixels(b);
      std::vector<TPixel> there;
      for (int i = 0; i < kW * kH; ++i) {
        ExpectPixel(b, forward, i, Encode(s, t, Decode(s, PixelOf(s, original, i), *fixture)),
                    what);
        // This has to happen before b is converted back, because an ie8p pixel is decoded through
        // the palette b has now.
        there.push_back(Decode(t, PixelOf(t, forward, i), b));
      }
      b.SetPixelFormat(s);
      ASSERT_EQ(b.PixelFormat(), s) << what << " and back";
      const std::vector<uint8_t> back = ReadPixels(b);
      for (int i = 0; i < kW * kH; ++i) {
        // The second leg is judged from the pixels the first one really produced, with source and
        // target swapped, so its losses are expected as well.
        ExpectPixel(b, back, i, Encode(t, s, there[i]), what + " and back");
        if (Lossless(s, t)) {
          const std::vector<uint8_t> orig = PixelOf(s, original, i);
          ExpectPixel(b, back, i, s == ie8p ? Put(fixture->GetPalette(orig[0])) : orig,
                      what + " and back, lossless");
        }
      }
    }
  }
}

// The same conversions with the pixels in a temporary file and in a platform bitmap: the same
// results. A platform bitmap holds 16-bit gray as 8-bit, and formats it cannot hold at all move the
// image out of it.
TEST_F(PlainCMYK, FileAndPlatformBitmapStorageConvertAlike) {
  testing::TTempFolder folder;
  for (TIELocation location : {ieFile, ieTBitmap})
    for (TIEPixelFormat s : {ie1g, ie8p, ie8g, ie24RGB, ie32RGB})
      for (TIEPixelFormat t : kFormats) {
        if (t == s) continue;
        const std::string what = "location " + std::to_string(location) + " from " +
                                 std::to_string(s) + " to " + std::to_string(t);
        auto fixture = MakeImage(s, FixturePixels(s));
        TIEBitmap b;
        // Location and size limit are set before Assign so that the copy is created in the wanted
        // storage. A limit of 0 sends even a 3 x 2 image to a file.
        b.SetLocation(location);
        b.SetMinFileSize(0);
        b.Assign(fixture.get());
        ASSERT_EQ(b.Location(), location) << what;
        b.SetPixelFormat(t);
        // The format the image is expected to end up in, which for 16-bit gray in a platform
        // bitmap is ie8g.
        const TIEPixelFormat held = location == ieTBitmap && t == ie16g ? ie8g : t;
        ASSERT_EQ(b.PixelFormat(), held) << what;
        const bool platform =
            t == ie1g || t == ie8p || t == ie8g || t == ie16g || t == ie24RGB || t == ie32RGB;
        // Out of the platform bitmap, memory storage: sent to a file by MinFileSize 0.
        EXPECT_EQ(b.Location(), location == ieTBitmap && !platform ? ieFile : location) << what;
        // The same conversion on an image with default storage. It converts to the held format, so
        // that 16-bit gray in a platform bitmap is compared as 8-bit gray.
        TIEBitmap reference;
        reference.Assign(fixture.get());
        reference.SetPixelFormat(held);
        const std::vector<uint8_t> got = ReadPixels(b), want = ReadPixels(reference);
        for (int i = 0; i < kW * kH; ++i) {
          const std::vector<uint8_t> w = PixelOf(held, want, i);
          ExpectPixel(b, got, i, held == ie8p ? Put(reference.GetPalette(w[0])) : w, what);
        }
      }
}

TEST(Convert, AnEncapsulatedPlatformBitmapIsConvertedInPlace) {
  TBitmap platform;
  platform.SetPixelFormat(pf24bit);
  platform.SetSize(2, 1);
  TIEBitmap b;
  // The image works on the caller's bitmap, which must outlive it. The pointer checks below make
  // sure that a conversion changes this object and does not swap in another.
  b.EncapsulateTBitmap(&platform);
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  PutRow(b, 0, {50, 100, 200, 0, 0, 0});
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_TRUE(b.EncapsulatedFromTBitmap());
  EXPECT_EQ(b.fBitmap, &platform);
  EXPECT_EQ(platform.BitsPerPixel(), 8);
  // Blue 50, green 100, red 200 give (4200 + 7100 + 400) / 100 = 117.
  EXPECT_EQ(RowBytes(b, 0, 2), (std::vector<uint8_t>{117, 0}));
  // A format the platform bitmap cannot hold leaves it as it was.
  EXPECT_FALSE(b.CheckFormat({ieCMYK}, true));
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_EQ(b.fBitmap, &platform);
  EXPECT_EQ(RowBytes(b, 0, 2), (std::vector<uint8_t>{117, 0}));
}

TEST(Convert, AnOwnedPlatformBitmapStaysTheSameObject) {
  TIEBitmap b;
  b.SetLocation(ieTBitmap);
  ASSERT_TRUE(b.Allocate(2, 1, ie24RGB));
  PutRow(b, 0, {50, 100, 200, 0, 0, 0});
  // Callers may hold this pointer across a format change, so the conversion has to reuse the
  // object even though the image owns it.
  TBitmap* platform = b.VclBitmap();
  ASSERT_NE(platform, nullptr);
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_FALSE(b.EncapsulatedFromTBitmap());
  ASSERT_EQ(b.fBitmap, platform);
  EXPECT_EQ(platform->BitsPerPixel(), 8);
  EXPECT_EQ(RowBytes(b, 0, 2), (std::vector<uint8_t>{117, 0}));
  // Through a palette and back: the palette goes with the format that had it.
  b.SetPixelFormat(ie8p);
  b.SetPixelFormat(ie24RGB);
  ASSERT_EQ(b.fBitmap, platform);
  EXPECT_EQ(b.GetPaletteLen(), 0);
  // The colour was lost in the step to ie8g, so all three channels come back as 117.
  EXPECT_EQ(RowBytes(b, 0, 6), (std::vector<uint8_t>{117, 117, 117, 0, 0, 0}));
}

// Results worked out by hand from the conversion rules.
struct TDocumented {
  const char* name;
  TIEPixelFormat from;
  // Bytes as they lie in the row, except for ie1g, where it is a single 0 or 1.
  std::vector<uint8_t> pixel;
  TIEPixelFormat to;
  std::vector<uint8_t> expected;
};

TEST_F(PlainCMYK, DocumentedValues) {
  const std::vector<uint8_t> orange = {50, 100, 200};  // b, g, r
  const TDocumented cases[] = {
      {"gray weights 21, 71, 8", ie24RGB, orange, ie8g, {117}},
      {"16-bit gray is the byte times 257", ie24RGB, orange, ie16g, Put<uint16_t>(30069)},
      {"float gray is the byte over 255", ie24RGB, orange, ie32f, Put(117 / 255.0f)},
      {"one bit: gray below 128 is black", ie24RGB, orange, ie1g, {0}},
      {"48-bit is red first, times 257", ie24RGB, orange, ie48RGB,
       Put(TRGB48{51400, 25700, 12850})},
      {"plain CMYK: k the largest, inks scaled by it",
       ie24RGB,
       orange,
       ieCMYK,
       {255, 127, 63, 200}},
      {"plain CMYK back", ieCMYK, {255, 127, 63, 200}, ie24RGB, {49, 99, 200}},
      {"the fourth byte of a new 32-bit pixel is opaque",
       ie24RGB,
       orange,
       ie32RGB,
       {50, 100, 200, 255}},
      {"16-bit to byte keeps the high byte", ie16g, Put<uint16_t>(4660), ie8g, {18}},
      {"16-bit gray to 48-bit keeps all bits", ie16g, Put<uint16_t>(4660), ie48RGB,
       Put(TRGB48{4660, 4660, 4660})},
      {"48-bit to 16-bit gray weighs 16-bit samples", ie48RGB, Put(TRGB48{1000, 30000, 65000}),
       ie16g, Put<uint16_t>(26710)},
      {"48-bit to 24-bit keeps the high bytes",
       ie48RGB,
       Put(TRGB48{1000, 30000, 65000}),
       ie24RGB,
       {253, 117, 3}},
      {"float to byte truncates", ie32f, Put(0.5f), ie8g, {127}},
      {"float to 16-bit rounds", ie32f, Put(0.5f), ie16g, Put<uint16_t>(32768)},
      {"float above 1 is white", ie32f, Put(1.5f), ie24RGB, {255, 255, 255}},
      {"float below 0 is black", ie32f, Put(-0.25f), ie16g, Put<uint16_t>(0)},
      {"float NaN is black", ie32f, Put(std::nanf("")), ie8g, {0}},
      {"8-bit gray to 16-bit", ie8g, {200}, ie16g, Put<uint16_t>(51400)},
      {"8-bit gray to plain CMYK", ie8g, {200}, ieCMYK, {255, 255, 255, 200}},
      {"white bit to float", ie1g, {1}, ie32f, Put(1.0f)},
      {"black plain CMYK", ieCMYK, {255, 255, 255, 0}, ie24RGB, {0, 0, 0}},
  };
  for (const TDocumented& c : cases) {
    TIEBitmap b(1, 1, c.from);
    // The only pixel of a one-bit row is its highest bit, so 1 is written as 0x80. The result is
    // shifted back the same way below.
    PutRow(b, 0,
           c.from == ie1g ? std::vector<uint8_t>{static_cast<uint8_t>(c.pixel[0] << 7)} : c.pixel);
    b.SetPixelFormat(c.to);
    ASSERT_EQ(b.PixelFormat(), c.to) << c.name;
    std::vector<uint8_t> got = RowBytes(b, 0, c.to == ie1g ? 1 : BytesPerPixel(c.to));
    if (c.to == ie1g) got[0] >>= 7;
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(Convert, DeepGrayWithLargeCoefficientsKeepsTheLowWordOfTheSum) {
  // Every product is taken in 64 bits, as for 8-bit gray: 65535 * 10^5 / 100 = 65535000, whose
  // low 16 bits are 64536.
  TIEGlobalSettings* gs = GetGlobalSettings();
  // Green alone counts, with a weight so large that 65535 * 100000 no longer fits in 32 bits.
  gs->SetRedToGrayCoef(0);
  gs->SetGreenToGrayCoef(100000);
  gs->SetBlueToGrayCoef(0);
  TIEBitmap b(1, 1, ie48RGB);
  PutRow(b, 0, Put(TRGB48{0, 65535, 0}));
  b.SetPixelFormat(ie16g);
  // The usual weights return before the check, because other tests count on 21, 71 and 8.
  gs->SetRedToGrayCoef(21);
  gs->SetGreenToGrayCoef(71);
  gs->SetBlueToGrayCoef(8);
  EXPECT_EQ(RowBytes(b, 0, 2), Put<uint16_t>(64536));
}

TEST(Convert, PaletteOfAFewColoursIsExactInOrderOfAppearance) {
  TIEBitmap b(4, 1, ie24RGB);
  PutRow(b, 0, {9, 8, 7, 1, 2, 3, 9, 8, 7, 0, 0, 0});
  b.SetPixelFormat(ie8p);
  // With no more than 256 colours no reduction is needed: a new colour takes the next index and a
  // repeated one reuses its own, so the third pixel is 0 again.
  EXPECT_EQ(RowBytes(b, 0, 4), (std::vector<uint8_t>{0, 1, 0, 2}));
  EXPECT_EQ(b.PaletteUsed(), 3);
  EXPECT_EQ(b.GetPalette(0), TRGB(9, 8, 7));
  EXPECT_EQ(b.GetPalette(1), TRGB(1, 2, 3));
  EXPECT_EQ(b.GetPalette(2), TRGB(0, 0, 0));
}

TEST(Convert, PaletteOfManyColoursIsAMedianCut) {
  // 512 colours in 256 cells of 5 bits per channel, two colours per cell (blue 0 and 1): the cut
  // ends with one cell per entry, each entry the rounded mean of its cell, blue 1.
  TIEBitmap b(32, 16, ie24RGB);
  for (int y = 0; y < 16; ++y) {
    std::vector<uint8_t> row;
    for (int x = 0; x < 32; ++x) {
      // Steps of 16 put each red and green in a 5-bit cell of its own, while blue 0 and 1 share
      // one. That makes 16 * 16 = 256 cells, and the mean blue of 0.5 rounds up to 1.
      const uint8_t red = static_cast<uint8_t>((x / 2) * 16), green = static_cast<uint8_t>(y * 16);
      row.insert(row.end(), {static_cast<uint8_t>(x % 2), green, red});
    }
    PutRow(b, y, row);
  }
  b.SetPixelFormat(ie8p);
  EXPECT_EQ(b.PaletteUsed(), 256);
  b.SetPixelFormat(ie24RGB);
  for (int y = 0; y < 16; ++y) {
    const std::vector<uint8_t> row = RowBytes(b, y, 96);
    for (int x = 0; x < 32; ++x)
      EXPECT_EQ(std::vector<uint8_t>(row.begin() + x * 3, row.begin() + x * 3 + 3),
                (std::vector<uint8_t>{1, static_cast<uint8_t>(y * 16),
                                      static_cast<uint8_t>((x / 2) * 16)}))
          << x << "," << y;
  }
}

TEST(Convert, OneBitDitherMethods) {
  struct TCase {
    TIEDitherMethod method;
    std::vector<uint8_t> rows;  // the first byte of each of the four rows
  } cases[] = {
      {ieThreshold, {0xF0, 0xF0, 0xF0, 0xF0}},  // 128 is white
      {ieOrdered, {0xA0, 0x50, 0xA0, 0x50}},    // the 4x4 matrix lets half through
      // Error diffusion: 128 white (error -127), 73 black, 159 white, 86 black on the first row.
      {ieDithering, {0xA0}},
  };
  for (const TCase& c : cases) {
    TIEBitmap b(4, 4, ie8g);
    for (int y = 0; y < 4; ++y) PutRow(b, y, {128, 128, 128, 128});
    // The method must be chosen before the format changes, as the conversion is what reads it.
    b.SetDefaultDitherMethod(c.method);
    b.SetPixelFormat(ie1g);
    // Loops over the rows listed in the case, so error diffusion is checked on its first row only.
    for (size_t y = 0; y < c.rows.size(); ++y)
      EXPECT_EQ(RowBytes(b, static_cast<int>(y), 1)[0], c.rows[y]) << int(c.method) << " row " << y;
  }
}

TEST(Convert, AlphaChannelIsKeptAndFeedsTheFourthByte) {
  TIEBitmap b(2, 1, ie24RGB);
  PutRow(b, 0, {1, 2, 3, 4, 5, 6});
  // AlphaChannel() makes the channel when there is none yet, whereas AlphaChannelOpt() can answer
  // null.
  PutRow(*b.AlphaChannel(), 0, {10, 200});
  b.SetPixelFormat(ie32RGB);
  EXPECT_EQ(RowBytes(b, 0, 8), (std::vector<uint8_t>{1, 2, 3, 10, 4, 5, 6, 200}));
  // Leaving the 32-bit format must not drop the separate channel, which still holds the opacities.
  b.SetPixelFormat(ie8g);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(RowBytes(*b.AlphaChannelOpt(), 0, 2), (std::vector<uint8_t>{10, 200}));
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
}

TEST(Convert, AnAlphaChannelOfAnotherSizeIsScaledIntoTheFourthBytes) {
  TIEBitmap b(3, 1, ie24RGB);
  PutRow(b, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // One alpha pixel for three image pixels: scaling repeats its 100 in each fourth byte.
  auto alpha = std::make_unique<TIEBitmap>(1, 1, ie8g);
  PutRow(*alpha, 0, {100});
  b.ReplaceAlphaChannel(std::move(alpha));
  b.SetPixelFormat(ie32RGB);
  EXPECT_EQ(RowBytes(b, 0, 12), (std::vector<uint8_t>{1, 2, 3, 100, 4, 5, 6, 100, 7, 8, 9, 100}));
}

TEST(Convert, FourthBytesMoveIntoTheAlphaChannelWhenTheyHeldTheOpacities) {
  TIEBitmap b(2, 1, ie32RGB);
  PutRow(b, 0, {1, 2, 3, 40, 4, 5, 6, 250});
  // Marks the fourth bytes as the opacities. They would be lost with the 24-bit format, so the
  // conversion has to move them into a channel first.
  b.fAlphaLocation = iaRGBA;
  b.SetPixelFormat(ie24RGB);
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(RowBytes(b, 0, 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(RowBytes(*b.AlphaChannelOpt(), 0, 2), (std::vector<uint8_t>{40, 250}));
  // The channel holds 40 and 250, both below 255, so it must not be taken as fully opaque.
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
}

TEST(Convert, NullFormatFreesThePixelsButKeepsTheSize) {
  TIEBitmap b(3, 2, ie24RGB);
  // Called only to create the channel, which has to survive both format changes below.
  b.AlphaChannel();
  b.SetPixelFormat(ieNull);
  EXPECT_EQ(b.PixelFormat(), ieNull);
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_NE(b.AlphaChannelOpt(), nullptr);
  b.SetPixelFormat(ie8g);
  EXPECT_EQ(b.PixelFormat(), ie8g);
  EXPECT_FALSE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 3);
  // The pixels are allocated again from the kept size: 3 bytes per row, padded to 4.
  EXPECT_EQ(b.RowLen(), 4);
  EXPECT_NE(b.AlphaChannelOpt(), nullptr);
}

TEST(Convert, EmptyImageOnlyTakesTheFormatAndEqualFormatDoesNothing) {
  TIEBitmap e;
  e.SetPixelFormat(ie48RGB);
  EXPECT_EQ(e.PixelFormat(), ie48RGB);
  EXPECT_TRUE(e.IsEmpty());

  TIEBitmap b(2, 1, ie8g);
  PutRow(b, 0, {5, 6});
  int changes = 0;
  b.SetOnChanged([&](TObject*) { ++changes; });
  b.SetPixelFormat(ie8g);
  // Setting the format it already has must not notify, while a real conversion notifies exactly
  // once.
  EXPECT_EQ(changes, 0);
  b.SetPixelFormat(ie16g);
  EXPECT_EQ(changes, 1);
  // 40 is not a format. The image must be unchanged after the exception, which the next line
  // checks.
  EXPECT_THROW(b.SetPixelFormat(static_cast<TIEPixelFormat>(40)), EIEException);
  EXPECT_EQ(b.PixelFormat(), ie16g);
}

TEST(Convert, TopLeftOriginKeepsThePicture) {
  TIEBitmap b(1, 3, ie8g);
  b.SetOrigin(ieboTOPLEFT);
  // The rows get 10, 20 and 30, so a conversion that turned the picture upside down would be
  // noticed.
  for (int y = 0; y < 3; ++y) PutRow(b, y, {static_cast<uint8_t>(10 * (y + 1))});
  b.SetPixelFormat(ie24RGB);
  EXPECT_EQ(b.Origin(), ieboTOPLEFT);
  for (int y = 0; y < 3; ++y)
    EXPECT_EQ(RowBytes(b, y, 3), std::vector<uint8_t>(3, static_cast<uint8_t>(10 * (y + 1))));
}

TEST(CheckFormat, PicksTheFirstAllowedFormatOfTheTableThenFallsBack) {
  // An empty set allows any format. With autoConvert off a mismatch answers false and leaves the
  // image alone. Otherwise the order of preference depends on the current format, not on the order
  // in which the set is written: ie24RGB goes to ie16g before ie8g.
  struct TCase {
    TIEPixelFormat current;
    TIEPixelFormats allowed;
    bool autoConvert;
    bool result;
    TIEPixelFormat after;
  } cases[] = {
      {ie24RGB, {}, true, true, ie24RGB},
      {ie24RGB, {ie24RGB, ie8g}, false, true, ie24RGB},
      {ie24RGB, {ie8g}, false, false, ie24RGB},
      {ie24RGB, {ie8g, ie16g}, true, true, ie16g},
      {ie8g, {ie1g, ie24RGB, ie32RGB}, true, true, ie24RGB},
      {ie8g, {ie48RGB, ieCMYK}, true, true, ieCMYK},
      {ie1g, {ie32RGB, ie24RGB}, true, true, ie24RGB},
      {ie1g, {ie32RGB, ieCMYK}, true, true, ie32RGB},  // not in the row: highest ordinal first
      {ie8p, {ieCIELab, ieCMYK}, true, true, ieCMYK},
      {ie16g, {ieCMYK, ie24RGB}, true, true, ie24RGB},
      {ie32f, {ieCIELab, ie48RGB}, true, true, ie48RGB},
      {ieCMYK, {ie8p}, true, true, ie8p},
      {ie48RGB, {ie8g, ie16g}, true, true, ie16g},
      {ieCIELab, {ie1g, ie16g}, true, true, ie16g},
      {ie32RGB, {ie1g, ie8g}, true, true, ie8g},
  };
  for (const TCase& c : cases) {
    TIEBitmap b(2, 1, c.current);
    // Fills the whole row, padding included, so the conversion starts from known pixels.
    PutRow(b, 0, std::vector<uint8_t>(static_cast<size_t>(b.RowLen()), 0));
    EXPECT_EQ(b.CheckFormat(c.allowed, c.autoConvert), c.result) << int(c.current);
    EXPECT_EQ(b.PixelFormat(), c.after) << int(c.current) << " allowed " << c.allowed.Bits();
  }
}

TEST(CheckFormat, ConvertsThePixels) {
  TIEBitmap b(1, 1, ie8g);
  PutRow(b, 0, {200});
  // The image must really be converted, not just relabelled: gray 200 becomes three equal channels
  // in ie24RGB, the first choice for ie8g here.
  ASSERT_TRUE(b.CheckFormat({ie1g, ie24RGB, ie32RGB}, true));
  EXPECT_EQ(RowBytes(b, 0, 3), (std::vector<uint8_t>{200, 200, 200}));
}

}  // namespace
}  // namespace vellum
