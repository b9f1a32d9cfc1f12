#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/codec_fixtures.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::OurRGBA;
using testing::PeerDecode;

void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = uint8_t(x);
  v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  Put16(v, at, x);
  Put16(v, at + 2, x >> 16);
}

// A BMP file described field by field, so that the reader meets files it did not write.
struct TBMPSpec {
  const char* Name = "";
  int BitCount = 24;
  uint32_t Compression = 0;
  int HeaderSize = 40;
  bool TopDown = false;
  int PaletteCount = 0;                // entries written (and declared)
  bool BlackAndWhite = false;          // a palette of black and white, else of colours
  std::array<uint32_t, 4> Masks = {};  // written after a 40-byte header, or inside a longer one
  int Width = 13, Height = 7;
  std::vector<uint8_t> RLE;  // the pixel data of an RLE file
};

// The value the fixture gives pixel (x, y): a palette index or a packed pixel.
uint32_t Value(const TBMPSpec& s, int x, int y) {
  if (s.BitCount <= 8) return uint32_t(x * 3 + y * 5) % uint32_t(s.PaletteCount);
  const uint32_t v = uint32_t(x * 2731 + y * 977) * 2654435761u;
  // Some pixels fully transparent, some opaque.
  if (s.BitCount == 32 && x == 0) return v & 0x00FFFFFF;
  if (s.BitCount == 32 && x == 1) return v | 0xFF000000;
  return s.BitCount == 16 ? v >> 16 : v;
}

std::vector<uint8_t> BuildBMP(const TBMPSpec& s) {
  const bool masksAfter = s.HeaderSize == 40 && (s.Compression == 3 || s.Compression == 6);
  const size_t maskBytes = masksAfter ? (s.Compression == 6 ? 16 : 12) : 0;
  const size_t entry = s.HeaderSize == 12 ? 3 : 4;
  const size_t offset = 14 + s.HeaderSize + maskBytes + entry * s.PaletteCount;
  const size_t rowBytes = (size_t(s.Width) * s.BitCount + 31) / 32 * 4;
  std::vector<uint8_t> f(offset + (s.RLE.empty() ? rowBytes * s.Height : s.RLE.size()), 0);
  f[0] = 'B';
  f[1] = 'M';
  Put32(f, 2, uint32_t(f.size()));
  Put32(f, 10, uint32_t(offset));
  Put32(f, 14, uint32_t(s.HeaderSize));
  if (s.HeaderSize == 12) {
    Put16(f, 18, uint32_t(s.Width));
    Put16(f, 20, uint32_t(s.Height));
    Put16(f, 22, 1);
    Put16(f, 24, uint32_t(s.BitCount));
  } else {
    Put32(f, 18, uint32_t(s.Width));
    Put32(f, 22, uint32_t(s.TopDown ? -s.Height : s.Height));
    Put16(f, 26, 1);
    Put16(f, 28, uint32_t(s.BitCount));
    Put32(f, 30, s.Compression);
    Put32(f, 38, 2835);
    Put32(f, 42, 2835);
    Put32(f, 46, uint32_t(s.PaletteCount));
    const size_t masks = masksAfter ? 14 + 40 : 14 + 40;
    if (masksAfter || s.HeaderSize >= 52)
      for (int i = 0; i < (s.HeaderSize >= 56 || s.Compression == 6 ? 4 : 3); ++i)
        Put32(f, masks + 4 * i, s.Masks[i]);
  }
  for (int i = 0; i < s.PaletteCount; ++i) {
    uint8_t* p = &f[14 + s.HeaderSize + maskBytes + entry * i];
    p[0] = uint8_t(s.BlackAndWhite ? i * 255 : i * 7);
    p[1] = uint8_t(s.BlackAndWhite ? i * 255 : 255 - i * 3);
    p[2] = uint8_t(s.BlackAndWhite ? i * 255 : i * 11 + 5);
  }
  if (!s.RLE.empty()) {
    std::copy(s.RLE.begin(), s.RLE.end(), f.begin() + long(offset));
    return f;
  }
  for (int y = 0; y < s.Height; ++y) {
    uint8_t* r = &f[offset + rowBytes * size_t(s.TopDown ? y : s.Height - 1 - y)];
    for (int x = 0; x < s.Width; ++x) {
      const uint32_t v = Value(s, x, y);
      const int bit = x * s.BitCount;
      if (s.BitCount < 8)
        r[bit / 8] |= uint8_t(v << (8 - s.BitCount - bit % 8));
      else
        for (int b = 0; b < s.BitCount / 8; ++b) r[bit / 8 + b] = uint8_t(v >> (8 * b));
    }
  }
  return f;
}

TBMPSpec BlackAndWhite() {
  TBMPSpec s;
  s.Name = "1 bit, black and white";
  s.BitCount = 1;
  s.PaletteCount = 2;
  s.BlackAndWhite = true;
  return s;
}

// RLE data for a 13 x 7 image: runs, literals of odd and even length, a jump, ends of rows and
// of the picture; the pixels the jump and the early ends skip keep index 0.
std::vector<uint8_t> RLE8Data() {
  return {3,  1, 0, 4, 2, 3, 4, 5, 6, 7,  //  run of 3, literal of 4, run of 6
          0,  0,                          // end of row 0 (13 pixels)
          13, 9, 0, 0,                    // row 1: one run
          0,  3, 8, 7, 6, 0, 2, 5,        // row 2: literal of 3 (padded), run of 2 ...
          0,  2, 3, 1,                    // ... jump 3 right, 1 up: row 3, x 8
          5,  4, 0, 0,                    // run to the end of row 3
          1,  2, 0, 1};                   // row 4: one pixel, then the end of the picture
}

std::vector<uint8_t> RLE4Data() {
  return {5,    0x12, 0,    5,    0x34, 0x56,
          0x70, 0,    3,    0x89, 0,    0,   // run 5, literal 5 (padded), run 3
          13,   0xAB, 0,    0,               // row 1
          0,    2,    2,    2,               // jump to row 3, x 2
          0,    4,    0xCD, 0xEF, 0,    1};  // literal 4, end
}

std::vector<TBMPSpec> Layouts() {
  std::vector<TBMPSpec> v;
  v.push_back(BlackAndWhite());
  auto Add = [&](const char* name, int bits, int palette, uint32_t compression = 0) {
    TBMPSpec s;
    s.Name = name;
    s.BitCount = bits;
    s.PaletteCount = palette;
    s.Compression = compression;
    v.push_back(s);
    return &v.back();
  };
  Add("1 bit, two colours", 1, 2);
  Add("4 bits, 11 colours", 4, 11);
  Add("8 bits, 200 colours", 8, 200);
  Add("8 bits, top-down", 8, 256)->TopDown = true;
  Add("8 bits, core header", 8, 256)->HeaderSize = 12;
  Add("16 bits, 5-5-5", 16, 0);
  Add("16 bits, 5-6-5", 16, 0, 3)->Masks = {0xF800, 0x07E0, 0x001F, 0};
  Add("24 bits", 24, 0);
  Add("24 bits, top-down", 24, 0)->TopDown = true;
  Add("24 bits, V5 header", 24, 0)->HeaderSize = 124;
  Add("32 bits, no alpha", 32, 0)->Masks = {0xFF0000, 0xFF00, 0xFF, 0};
  v.back().Compression = 3;
  TBMPSpec* alpha = Add("32 bits, V5 with an alpha mask", 32, 0, 3);
  alpha->HeaderSize = 124;
  alpha->Masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
  return v;
}

// Every ordinary layout reads as the peer decoder reads it, into the format it belongs in. (The
// RLE fixtures end early and jump, which peers refuse or read differently from release to release:
// they are checked against their own bytes below.)
TEST(BMP, EveryLayoutReadsAsAPeerDoes) {
  testing::TTempFolder folder;
  for (const TBMPSpec& s : Layouts()) {
    SCOPED_TRACE(s.Name);
    const std::vector<uint8_t> file = BuildBMP(s);
    const std::string name = folder.Path() + "/fixture.bmp";
    testing::WriteBytes(name, file);
    TIEBitmap b;
    TIOParams params;
    IELoadBMP(name, &b, &params);
    const TIEPixelFormat expected = s.BitCount > 8                   ? ie24RGB
                                    : s.Name == BlackAndWhite().Name ? ie1g
                                                                     : ie8p;
    EXPECT_EQ(b.PixelFormat(), expected);
    EXPECT_EQ(OurRGBA(b), PeerDecode(name));
    const bool alpha = s.Masks[3] != 0;
    EXPECT_EQ(b.AlphaChannelOpt() != nullptr, alpha);
    EXPECT_EQ(params.BMP_HandleTransparency(), alpha);
    EXPECT_EQ(params.FileType(), ioBMP);
    EXPECT_EQ(params.Width(), 13);
    EXPECT_EQ(params.Height(), 7);
    EXPECT_EQ(params.DpiX(), s.HeaderSize == 12 ? 96 : 72);
    if (expected == ie8p) {
      EXPECT_EQ(b.PaletteUsed(), s.PaletteCount);
      EXPECT_EQ(params.BitsPerSample(), s.BitCount);
      EXPECT_EQ(params.SamplesPerPixel(), 1);
    }
    std::remove(name.c_str());
  }
}

// An RLE fixture and the palette index of every pixel it describes, row by row as the file stores
// them (the bottom row first), one hex digit a pixel.
struct TRLECase {
  const char* Name;
  uint32_t Compression;
  int PaletteCount;
  std::vector<uint8_t> Data;
  std::array<const char*, 7> Rows;
};

std::vector<TRLECase> RLECases() {
  const char* zeros = "0000000000000";
  return {
      {"RLE8",
       1,
       12,
       RLE8Data(),
       {"1112345777777", "9999999999999", "8765500000000", "0000000044444", "2000000000000", zeros,
        zeros}},
      {"RLE4",
       2,
       16,
       RLE4Data(),
       {"1212134567898", "ABABABABABABA", zeros, zeros, "00CDEF0000000", zeros, zeros}},
      // Runs and literals that pass the end of a row are clipped there, as writers that pad their
      // runs to the file's row length expect; those below the last row are dropped.
      {"RLE8, past the ends",
       1,
       12,
       {0,  6,  1, 2, 3, 4, 5, 6, 10, 7, 2, 3, 0,  0,                     // row 0
        16, 9,  0, 0,                                                     // row 1
        0,  15, 0, 1, 2, 3, 4, 5, 6,  7, 8, 9, 10, 11, 1, 2, 3, 0, 0, 0,  // row 2
        0,  0,  0, 0, 0, 0, 0, 0,                                         // rows 3-6
        5,  2,  0, 3, 4, 5, 6, 0, 0,  1},                                 // below
       {"1234567777777", "9999999999999", "0123456789AB1", zeros, zeros, zeros, zeros}},
      {"RLE4, past the ends",
       2,
       16,
       {16, 0x12, 0,    0,                                               // row 0
        0,  5,    0x34, 0x56, 0x70, 0,    10,   0x89, 0,    0,           // row 1
        0,  15,   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xE0, 0, 0,  // row 2
        0,  0,    0,    0,    0,    0,    0,    0,                       // rows 3-6
        4,  0xAB, 0,    3,    0xCD, 0xE0, 0,    1},                      // below
       {"1212121212121", "3456789898989", "0123456789ABC", zeros, zeros, zeros, zeros}},
  };
}

// RLE files read as their bytes say: runs, literals, jumps and early ends of rows and of the
// picture, the pixels they skip at index 0.
TEST(BMP, RLEReadsAsItsBytesSay) {
  for (const TRLECase& c : RLECases()) {
    SCOPED_TRACE(c.Name);
    TBMPSpec s;
    s.BitCount = c.Compression == 1 ? 8 : 4;
    s.Compression = c.Compression;
    s.PaletteCount = c.PaletteCount;
    s.RLE = c.Data;
    const std::vector<uint8_t> file = BuildBMP(s);
    TIEBitmap b;
    TIOParams params;
    IELoadBMPFromBuffer(file.data(), file.size(), &b, &params);
    ASSERT_EQ(b.PixelFormat(), ie8p);
    ASSERT_EQ(b.Width(), 13);
    ASSERT_EQ(b.Height(), 7);
    EXPECT_EQ(b.PaletteUsed(), c.PaletteCount);
    EXPECT_EQ(params.BitsPerSample(), s.BitCount);
    for (int row = 0; row < 7; ++row) {
      std::string read;
      for (int x = 0; x < 13; ++x) read += "0123456789ABCDEF"[b.GetPixels_ie8(x, 6 - row)];
      EXPECT_EQ(read, c.Rows[size_t(row)]) << "file row " << row;
    }
    for (int i = 0; i < c.PaletteCount; ++i)
      EXPECT_EQ(b.GetPalette(i), TRGB(uint8_t(i * 7), uint8_t(255 - i * 3), uint8_t(i * 11 + 5)));
  }
}

// The peer's own 8-bit RLE files, whose runs pad each row of an odd width to the file's row
// length, read as the peer reads the same picture stored plainly, and as it reads the RLE file
// itself where it is wide enough (the peer release of Debian 12 drops the last rows of its own
// 1-pixel-wide RLE files).
TEST(BMP, APeersPaddedRLEReadsAsItReadsIt) {
  if (!testing::HavePeer()) GTEST_SKIP() << "no ImageMagick";
  testing::TTempFolder folder;
  const std::string rle = folder.Path() + "/rle.bmp", plain = folder.Path() + "/plain.bmp";
  for (int colours : {12, 200})
    for (int width : {1, 7, 97}) {
      SCOPED_TRACE(::testing::Message() << colours << " colours, " << width << " wide");
      const std::string source = "-size " + std::to_string(width) +
                                 "x9 -seed 3 plasma:fractal -colors " + std::to_string(colours) +
                                 " -type Palette";
      ASSERT_TRUE(testing::PeerConvert(source + " -compress RLE 'BMP3:" + rle + "'"));
      ASSERT_TRUE(testing::PeerConvert(source + " -compress None 'BMP3:" + plain + "'"));
      ASSERT_EQ(testing::ReadBytes(rle).at(30), 1) << "the peer did not write RLE8";
      ASSERT_EQ(testing::ReadBytes(plain).at(30), 0);
      TIEBitmap b;
      IELoadBMP(rle, &b, nullptr);
      EXPECT_EQ(b.PixelFormat(), ie8p);
      EXPECT_EQ(OurRGBA(b), PeerDecode(plain));
      if (width > 1) {
        EXPECT_EQ(OurRGBA(b), PeerDecode(rle));
      }
    }
  std::remove(rle.c_str());
  std::remove(plain.c_str());
}

// Fields narrower than 8 bits repeat their bits, so that full scale reads 255 (the peer leaves
// 4-bit fields at 240, and reads no alpha bit fields, so the values are given here).
TEST(BMP, NarrowFieldsReachFullScale) {
  TBMPSpec s;
  s.BitCount = 16;
  s.Compression = 6;
  s.Masks = {0x0F00, 0x00F0, 0x000F, 0xF000};
  s.Width = 16;
  s.Height = 1;
  std::vector<uint8_t> file = BuildBMP(s);
  const size_t pixels = file.size() - 32;
  for (int x = 0; x < 16; ++x)
    Put16(file, pixels + 2 * x, uint32_t(x << 12 | x << 8 | (15 - x) << 4));
  TIEBitmap b;
  TIOParams params;
  IELoadBMPFromBuffer(file.data(), file.size(), &b, &params);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_TRUE(params.BMP_HandleTransparency());
  EXPECT_EQ(params.BitsPerSample(), 4);
  EXPECT_EQ(params.SamplesPerPixel(), 4);
  for (int x = 0; x < 16; ++x) {
    EXPECT_EQ(b.GetPixels_ie24RGB(x, 0), TRGB(0, uint8_t((15 - x) * 17), uint8_t(x * 17)));
    EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(x, 0), x * 17);
  }
}

// Plain 32-bit rows whose fourth bytes are not all 0 carry alpha (the peer reads them opaque, so
// the colours are compared with it and the alpha with the file's bytes).
TEST(BMP, PlainThirtyTwoBitRowsWithFourthBytesCarryAlpha) {
  testing::TTempFolder folder;
  TBMPSpec s;
  s.BitCount = 32;
  const std::string name = folder.Path() + "/argb.bmp";
  testing::WriteBytes(name, BuildBMP(s));
  TIEBitmap b;
  TIOParams params;
  IELoadBMP(name, &b, &params);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_TRUE(params.BMP_HandleTransparency());
  EXPECT_EQ(params.SamplesPerPixel(), 4);
  testing::TRGBAImage peer = PeerDecode(name);
  for (int y = 0; y < s.Height; ++y)
    for (int x = 0; x < s.Width; ++x) {
      EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(x, y), Value(s, x, y) >> 24);
      const TRGB c = b.GetPixels_ie24RGB(x, y);
      const uint16_t* p = peer.At(x, y);
      EXPECT_EQ((std::array<int, 3>{c.r, c.g, c.b}), (std::array<int, 3>{p[0], p[1], p[2]}));
    }
  std::remove(name.c_str());
}

// What we write, the peer reads back exactly: each format as it is or as 24-bit RGB, alpha kept
// as 32 bits when asked for, blended onto white otherwise. The source is never changed.
TEST(BMP, WritesWhatAPeerReadsBackExactly) {
  testing::TTempFolder folder;
  struct Case {
    TIEPixelFormat Format;
    bool Alpha, KeepAlpha;
    int Bits;  // the depth written
    TIEPixelFormat ReadsAs;
  };
  const Case cases[] = {
      {ie1g, false, false, 1, ie1g},       {ie8p, false, false, 8, ie8p},
      {ie8g, false, false, 8, ie8p},       {ie24RGB, false, false, 24, ie24RGB},
      {ie16g, false, false, 24, ie24RGB},  {ie48RGB, false, false, 24, ie24RGB},
      {ie24RGB, true, true, 32, ie24RGB},  {ie8p, true, true, 32, ie24RGB},
      {ie24RGB, true, false, 24, ie24RGB}, {ie24RGB, false, true, 24, ie24RGB},
  };
  const std::string name = folder.Path() + "/written.bmp";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "format " << int(c.Format) << " alpha " << c.Alpha << " keep " << c.KeepAlpha);
    TIEBitmap source(13, 5, c.Format, -1, 255);
    if (c.Format == ie8p)
      for (int i = 0; i < 40; ++i) source.SetPalette(i, TRGB(uint8_t(i * 6), uint8_t(i), 200));
    source.SetPaletteUsed(40);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 13; ++x) {
        const int v = x * 19 + y * 41;
        switch (c.Format) {
          case ie1g:
            source.SetPixels_ie1g(x, y, (x + y) % 3 == 0);
            break;
          case ie8p:
            source.SetPixels_ie8(x, y, uint8_t(v % 40));
            break;
          case ie8g:
            source.SetPixels_ie8(x, y, uint8_t(v));
            break;
          case ie16g:
            source.SetPixels_ie16g(x, y, uint16_t(v * 97));
            break;
          case ie48RGB:
            source.SetPixels_ie48RGB(x, y, TRGB48{uint16_t(v * 97), uint16_t(v), 65535});
            break;
          default:
            source.SetPixels_ie24RGB(x, y, TRGB(uint8_t(v), uint8_t(v * 3), uint8_t(x * 20)));
        }
        if (c.Alpha) source.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(v * 5));
      }
    TIEBitmap before(&source);
    TIOParams params;
    params.SetBMP_HandleTransparency(c.KeepAlpha);
    IESaveBMP(name, &source, &params);
    testing::ExpectSameImage(before, source);
    const std::vector<uint8_t> file = testing::ReadBytes(name);
    ASSERT_GT(file.size(), 30u);
    EXPECT_EQ(file[28], c.Bits);

    TIEBitmap read;
    TIOParams readParams;
    IELoadBMP(name, &read, &readParams);
    EXPECT_EQ(read.PixelFormat(), c.ReadsAs);
    EXPECT_EQ(OurRGBA(read), PeerDecode(name));
    // The expected picture: the source as 24-bit RGB, blended onto white unless alpha is kept.
    TIEBitmap expected(&source);
    if (c.Format == ie16g || c.Format == ie48RGB || (c.Alpha && c.Format != ie24RGB))
      expected.SetPixelFormat(ie24RGB);
    if (c.Alpha && !c.KeepAlpha) expected.RemoveAlphaChannel(true, clWhite);
    if (c.Format == ie8g || (c.Format == ie8p && !c.Alpha)) {
      EXPECT_EQ(OurRGBA(read), OurRGBA(expected));
    } else {
      testing::ExpectSameImage(expected, read);
    }
    EXPECT_EQ(readParams.BMP_HandleTransparency(), c.Alpha && c.KeepAlpha);
  }
  std::remove(name.c_str());
}

// Streams read from their position and end up just past the file; buffers and files agree.
TEST(BMP, StreamsAndBuffers) {
  TIEBitmap source(6, 3, ie24RGB, -1, 255);
  for (int x = 0; x < 6; ++x) source.SetPixels_ie24RGB(x, 1, TRGB(uint8_t(x), 9, 200));
  TMemoryStream stream;
  stream.Write("head", 4);
  IESaveBMPToStream(&stream, &source, nullptr);
  const int64_t end = stream.Position();
  stream.Write("tail", 4);
  stream.SetPosition(4);
  TIEBitmap loaded;
  IELoadBMPFromStream(&stream, &loaded, nullptr);
  testing::ExpectSameImage(source, loaded);
  EXPECT_EQ(stream.Position(), end);
  const std::vector<uint8_t> bytes = IESaveBMPToBuffer(&source, nullptr);
  EXPECT_EQ(int64_t(bytes.size()), end - 4);

  // A failed read puts the stream back where it was.
  stream.SetPosition(1);
  EXPECT_THROW(IELoadBMPFromStream(&stream, &loaded, nullptr), EIEException);
  EXPECT_EQ(stream.Position(), 1);
}

TEST(BMP, FileErrors) {
  testing::TTempFolder folder;
  TIEBitmap source(5, 4, ie24RGB, 0.0, 255);
  const std::string missing = folder.Path() + "/no/such/folder.bmp";
  EXPECT_THROW(IESaveBMP(missing, &source, nullptr), EIEException);
  testing::ExpectFailedReadChangesNothing(
      [&](TIEBitmap* b, TIOParams* p) { IELoadBMP(missing, b, p); },
      "Cannot read BMP file \"" + missing + "\": No such file or directory");
  TIEBitmap empty;
  try {
    IESaveBMPToBuffer(&empty, nullptr);
    ADD_FAILURE() << "an empty image was written";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Cannot write BMP data: the image is empty");
  }
}

// Damaged, truncated and hostile files raise a message that says why, and change nothing.
TEST(BMP, DamagedFilesLeaveTheTargetAsItWas) {
  TBMPSpec palette;
  palette.BitCount = 8;
  palette.PaletteCount = 100;
  const std::vector<uint8_t> good = BuildBMP(palette);
  TBMPSpec rle = palette;
  rle.Compression = 1;
  rle.RLE = RLE8Data();
  using TEdit = std::function<void(std::vector<uint8_t>&)>;
  auto Cut = [](size_t n) -> TEdit { return [=](std::vector<uint8_t>& f) { f.resize(n); }; };
  auto Set32 = [](size_t at, uint32_t v) -> TEdit {
    return [=](std::vector<uint8_t>& f) { Put32(f, at, v); };
  };
  struct Case {
    const char* Name;
    TEdit Edit;
    const char* Reason;
    const TBMPSpec* Base = nullptr;
  };
  const Case cases[] = {
      {"empty", Cut(0), "not a BMP file"},
      {"not a BMP", [](auto& f) { f[0] = 'P'; }, "not a BMP file"},
      {"cut in the header", Cut(30), "it is truncated"},
      {"cut in the palette", Cut(200), "it is truncated"},
      {"cut in the pixels", Cut(good.size() - 1), "it is truncated"},
      {"pixels past the end", Set32(10, 1 << 30), "it is truncated"},
      {"unknown header", Set32(14, 20), "its header size 20 is not a BMP header's"},
      {"3 bits", [](auto& f) { Put16(f, 28, 3); }, "it is damaged (3 bits per pixel)"},
      {"JPEG inside", Set32(30, 4), "compression 4 with 8 bits per pixel is not supported"},
      {"zero width", Set32(18, 0), "it is damaged (its size is 0 x 7)"},
      {"most negative height", Set32(22, 0x80000000u),
       "the image is too large (13 x 2147483648 pixels)"},
      {"huge", [](auto& f) { Put32(f, 18, 0x7FFFFFFF), Put32(f, 22, 0x7FFFFFFF); },
       "the image is too large (2147483647 x 2147483647 pixels)"},
      {"30000 x 30000 pixels in 1 kB",
       [](auto& f) { Put32(f, 18, 30000), Put32(f, 22, 30000), Put32(f, 30, 1); },
       "the image is too large (30000 x 30000 pixels, at most 268435456)"},
      {"index past the palette", Set32(46, 20),
       "it is damaged (palette index 21 of a palette of 20 colours)"},
      {"RLE bomb", [](auto& f) { Put32(f, 18, 16000), Put32(f, 22, 16000); },
       "it is damaged (it declares 16000 x 16000 pixels, more than its 0 bytes can hold)", &rle},
      {"RLE cut", [](auto& f) { f.resize(f.size() - 2); }, "it is truncated", &rle},
      {"RLE index past the palette", [](auto& f) { f[f.size() - 35] = 12; },
       "it is damaged (palette index 12 of a palette of 12 colours)", &rle},
      {"RLE jump out", [](auto& f) { f[f.size() - 10] = 200; },
       "it is damaged (a jump leaves the picture)", &rle},
  };
  TBMPSpec rle12 = rle;
  rle12.PaletteCount = 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> file = c.Base ? BuildBMP(c.Base == &rle ? rle12 : *c.Base) : good;
    c.Edit(file);
    std::string reason = c.Reason;
    if (reason.find(" 0 bytes") != std::string::npos)
      reason.replace(reason.find(" 0 bytes"), 8, " " + std::to_string(file.size()) + " bytes");
    testing::ExpectFailedReadChangesNothing(
        [&](TIEBitmap* b, TIOParams* p) { IELoadBMPFromBuffer(file.data(), file.size(), b, p); },
        "Cannot read BMP data: " + reason);
  }
}

}  // namespace
}  // namespace vellum
