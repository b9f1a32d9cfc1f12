/*
 * Checks TIFF reading and writing against three references: the numbers the fixtures were made
 * from, a peer decoder's reading of the same file, and copies of images taken before saving.
 * Reading fixtures start as a TTIFFSpec, which WriteTIFF turns into a file through libtiff,
 * pulling its values from Sample; since Sample is a pure function of spec and position, the checks
 * can recompute a value instead of storing it. Damaged inputs are made by editing the bytes of
 * good files, or by storing JPEG streams that disagree with their page. Two tests switch
 * process-wide settings and put them back after the load, because the other tests rely on both
 * being on.
 */
#include <gtest/gtest.h>
#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/codec_fixtures.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::OurRGBA;
using testing::PeerDecode;

// A page described tag by tag, written with libtiff itself from samples given as numbers.
struct TTIFFSpec {
  const char* Name = "";
  uint16_t Photometric = PHOTOMETRIC_RGB;
  // Samples counts the extra sample too, so RGBA is 4 and CMYK with alpha is 5.
  uint16_t Bits = 8, Samples = 3;
  uint16_t Extra = 0;  // EXTRASAMPLE_* of one extra sample, or 0 for none
  bool HasExtra = false;
  // With SAMPLEFORMAT_IEEEFP the samples come from FloatSample and Bits must be 32, the width at
  // which FileRow stores floats.
  uint16_t SampleFormat = SAMPLEFORMAT_UINT;
  uint16_t Compression = COMPRESSION_NONE;
  uint16_t Planar = PLANARCONFIG_CONTIG;
  bool Tiled = false;
  uint16_t Orientation = 0;  // 0: no tag
  // Neither side is a multiple of 16, so tiled pages have partly filled tiles at the right and
  // bottom. A 37-pixel row of 1-bit samples also ends inside a byte: 37 bits take 5 bytes with 3
  // bits spare.
  uint32_t Width = 37, Height = 21;
  // With 21 rows this gives five strips, the last holding a single row. A value above Height puts
  // the page, or each separate plane, in one strip.
  uint32_t RowsPerStrip = 5;
  // Bytes of an ICC profile; when empty, no profile tag is written.
  std::vector<uint8_t> Profile;
  // Added to the sum in Sample before its shift by 7, so a small step changes only those samples
  // whose sum crosses a multiple of 128.
  int Seed = 0;
};

// Sample c of pixel (x, y); alpha (the last sample) never 0 where associated colours need it.
uint32_t Sample(const TTIFFSpec& s, uint32_t x, uint32_t y, int c) {
  // The arithmetic is unsigned and wraps modulo 2^32, so it is well defined for any position. The
  // shift leaves a value below 2^25, which is then fitted to the sample's width.
  const uint32_t v = (x * 2654435761u + y * 40503u + uint32_t(c) * 977u + uint32_t(s.Seed)) >> 7;
  // Float pages take the raw number; FloatSample scales it, so no mask applies here.
  if (s.SampleFormat == SAMPLEFORMAT_IEEEFP) return v;
  // 32 bits are handled apart because shifting a 32-bit 1 by 32 is undefined. For 4 bits the other
  // branch gives 15.
  const uint32_t max = s.Bits == 32 ? 0xFFFFFFFFu : (1u << s.Bits) - 1;
  const bool alpha = s.HasExtra && c == s.Samples - 1;
  // Columns 0 and 1 of each group of five are fully transparent and fully opaque, so each row of
  // an alpha page has both extremes as well as values between.
  if (alpha && x % 5 == 0) return 0;
  if (alpha && x % 5 == 1) return max;
  // Associated colour is already multiplied by alpha, so it may not exceed it. The remainder by
  // alpha + 1 keeps it in 0..alpha: with alpha 99, v = 250 becomes 50. The recursion is one level
  // deep, as the inner call asks for the alpha sample and returns without reaching this branch.
  if (s.HasExtra && s.Extra == EXTRASAMPLE_ASSOCALPHA && !alpha)  // colour within alpha
    return Sample(s, x, y, s.Samples - 1) == 0 ? 0 : v % (Sample(s, x, y, s.Samples - 1) + 1);
  return v & max;
}

// Gives 0.000 to 1.000 in steps of a thousandth. The reading tests compare these exactly, which
// works because the same expression produces both the file's value and the expected one.
float FloatSample(const TTIFFSpec& s, uint32_t x, uint32_t y, int c) {
  return float(Sample(s, x, y, c) % 1001) / 1000.0f;
}

// Writes the low bits of v, highest first, starting at a bit position counted from the top of byte
// 0, which is TIFF's default fill order. It only sets bits, so the row must start zeroed. For
// example v = 10 in 4 bits at position 4 sets positions 4 and 6, making the byte 0x0A. The
// position is passed by value; the caller advances its own by the returned count.
int AppendBits(std::vector<uint8_t>& row, size_t bit, uint32_t v, int bits) {
  for (int b = bits - 1; b >= 0; --b, ++bit)
    if (v >> b & 1) row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
  return bits;
}

// The row of plane Plane (all samples when contiguous), as libtiff takes it.
std::vector<uint8_t> FileRow(const TTIFFSpec& s, uint32_t y, int Plane, uint32_t x0, uint32_t n) {
  // In separate planes a row carries one sample per pixel, the one numbered Plane; otherwise all
  // samples lie side by side and Plane is ignored.
  const bool separate = s.Planar == PLANARCONFIG_SEPARATE;
  const int per = separate ? 1 : s.Samples;
  // Rounded up to whole bytes, since each TIFF row starts on a byte boundary. The zeros are needed
  // by AppendBits and also become the padding bits.
  std::vector<uint8_t> row((size_t(n) * per * s.Bits + 7) / 8, 0);
  size_t bit = 0;
  for (uint32_t x = x0; x < x0 + n; ++x)
    for (int k = 0; k < per; ++k) {
      const int c = separate ? Plane : k;
      // Tiles are written whole even where they stick out of the page, so positions outside it are
      // filled with zero. On a 37-pixel page the third tile covers columns 32 to 47, and 37 to 47
      // are padding.
      const bool inside = x < s.Width && y < s.Height;
      if (s.Bits == 32) {
        const float f = inside ? FloatSample(s, x, y, c) : 0.0f;
        // Copied in the machine's own byte order, which is what libtiff expects from its caller.
        // memcpy avoids writing through a cast pointer into a byte buffer.
        std::memcpy(&row[bit / 8], &f, 4);
        bit += 32;
      } else if (s.Bits == 16) {
        const uint16_t v = uint16_t(inside ? Sample(s, x, y, c) : 0);
        std::memcpy(&row[bit / 8], &v, 2);
        bit += 16;
      } else {
        bit += size_t(AppendBits(row, bit, inside ? Sample(s, x, y, c) : 0, s.Bits));
      }
    }
  return row;
}

// Writes one page and closes its directory, leaving the handle ready for the next. Tags that size
// other tags go first: libtiff checks the extra samples against the samples per pixel, and takes
// the colour map's length from the bits per sample. Layout tags must all be set before the first
// pixel data is written.
void WritePage(TIFF* t, const TTIFFSpec& s) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.Width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.Height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.Bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.Samples);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.SampleFormat);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.Photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.Planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.Compression);
  if (s.Photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
  if (s.Orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, s.Orientation);
  if (s.HasExtra) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &s.Extra);
  if (!s.Profile.empty())
    TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(s.Profile.size()), s.Profile.data());
  // Three tables of 2^Bits entries in one block, red then green then blue; 48 entries for a 4-bit
  // palette.
  std::vector<uint16_t> map(s.Photometric == PHOTOMETRIC_PALETTE ? size_t(3) << s.Bits : 0);
  if (s.Photometric == PHOTOMETRIC_PALETTE) {
    const size_t n = size_t(1) << s.Bits;
    // Each channel follows a different formula, so swapped channels would show in the comparison
    // with the peer. Red passes 65535 in an 8-bit palette and wraps in the cast.
    for (size_t i = 0; i < n; ++i) {
      map[i] = uint16_t(i * 4099 + 7);
      map[n + i] = uint16_t(65535 - i * 250);
      map[2 * n + i] = uint16_t(i * 127 * 257 % 65536);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + n, map.data() + 2 * n);
  }
  // Separate planes are written one after another, each as a full set of strips or tiles;
  // contiguous pages need one pass.
  const int planes = s.Planar == PLANARCONFIG_SEPARATE ? s.Samples : 1;
  if (s.Tiled) {
    // TIFF requires tile sides to be multiples of 16, so this is the smallest tile allowed.
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    for (int p = 0; p < planes; ++p)
      for (uint32_t ty = 0; ty < s.Height; ty += 16)
        for (uint32_t tx = 0; tx < s.Width; tx += 16) {
          // The tile is built from 16 rows of 16 pixels, including rows below the page, because
          // libtiff wants the full tile size even at the edges.
          std::vector<uint8_t> tile;
          for (uint32_t r = 0; r < 16; ++r) {
            std::vector<uint8_t> row = FileRow(s, ty + r, p, tx, 16);
            tile.insert(tile.end(), row.begin(), row.end());
          }
          // libtiff returns the number of bytes taken, or -1 on failure, hence the test for 0 or
          // more.
          EXPECT_GE(TIFFWriteEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, uint16_t(p)), tile.data(),
                                         tmsize_t(tile.size())),
                    0);
        }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.RowsPerStrip);
    for (int p = 0; p < planes; ++p)
      for (uint32_t y = 0; y < s.Height; ++y) {
        // Rows go out in order from the top of each plane, because libtiff cannot jump back within
        // a compressed strip while writing scanlines.
        std::vector<uint8_t> row = FileRow(s, y, p, 0, s.Width);
        EXPECT_EQ(TIFFWriteScanline(t, row.data(), y, uint16_t(p)), 1);
      }
  }
  // Also resets the handle's tags, so a page in a multi-page file inherits nothing from the one
  // before it.
  EXPECT_TRUE(TIFFWriteDirectory(t));
}

void WriteTIFF(const std::string& Name, const std::vector<TTIFFSpec>& Pages) {
  // Mode "w" empties an existing file, which lets the tests reuse one name for fixture after
  // fixture.
  TIFF* t = TIFFOpen(Name.c_str(), "w");
  // On failure this leaves only WriteTIFF; the calling test goes on to its own load.
  ASSERT_NE(t, nullptr);
  for (const TTIFFSpec& s : Pages) WritePage(t, s);
  TIFFClose(t);
}

// The value our image must hold for the formats the peer comparison does not cover.
void ExpectOwnFormats(const TTIFFSpec& s, TIEBitmap& b) {
  // Formats other than float, CMYK and CIELab have only their alpha checked here, since their
  // colours are compared with the peer. A failed ASSERT stops this check but not the test that
  // called it.
  for (uint32_t y = 0; y < s.Height; ++y)
    for (uint32_t x = 0; x < s.Width; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const int32_t bx = int32_t(x), by = int32_t(y);
      // 16-bit samples are scaled to 8 bits with rounding: 32768 gives (32768 * 255 + 32767) /
      // 65535 = 128. The largest product still fits in 32 bits.
      auto To8 = [&](uint32_t v) {
        return s.Bits == 16 ? uint8_t((v * 255 + 32767) / 65535) : uint8_t(v);
      };
      if (b.PixelFormat() == ie32f) {
        ASSERT_EQ(b.GetPixels_ie32f(bx, by), FloatSample(s, x, y, 0));
      } else if (b.PixelFormat() == ieCMYK) {
        // The file counts ink, 0 being none, while the image holds the complement, so each sample
        // is subtracted from 255 after scaling.
        const TCMYK c = b.GetPixels_ieCMYK(bx, by);
        ASSERT_EQ(c, (TCMYK{uint8_t(255 - To8(Sample(s, x, y, 0))),
                            uint8_t(255 - To8(Sample(s, x, y, 1))),
                            uint8_t(255 - To8(Sample(s, x, y, 2))),
                            uint8_t(255 - To8(Sample(s, x, y, 3)))}));
      } else if (b.PixelFormat() == ieCIELab) {
        // L is compared as an unsigned byte, a and b as signed ones: a file byte of 200 is
        // expected as -56.
        const TCIELab c = b.GetPixels_ieCIELab(bx, by);
        ASSERT_EQ(c, (TCIELab{uint8_t(Sample(s, x, y, 0)), int8_t(Sample(s, x, y, 1)),
                              int8_t(Sample(s, x, y, 2))}));
      }
      // The alpha channel is 8 bits deep even for 16-bit pages, so the expected value goes through
      // To8. It is the last sample, whatever the number of colours.
      if (s.HasExtra && b.PixelFormat() != ie32f) {
        ASSERT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(bx, by), To8(Sample(s, x, y, s.Samples - 1)));
      }
    }
}

std::vector<TTIFFSpec> Layouts() {
  std::vector<TTIFFSpec> v;
  // Returns a pointer into the vector so that a line below can adjust the layout it has just
  // added. The next Add may reallocate and leave that pointer dangling, so it is used at once;
  // later adjustments go through v.back().
  auto Add = [&](const char* name, uint16_t photometric, uint16_t bits, uint16_t samples) {
    TTIFFSpec s;
    s.Name = name;
    s.Photometric = photometric;
    s.Bits = bits;
    s.Samples = samples;
    s.Seed = int(v.size());
    v.push_back(s);
    return &v.back();
  };
  auto Alpha = [](TTIFFSpec* s, uint16_t kind) {
    s->HasExtra = true;
    s->Extra = kind;
  };
  Add("gray 1", PHOTOMETRIC_MINISBLACK, 1, 1);
  Add("gray 1, 0 is white", PHOTOMETRIC_MINISWHITE, 1, 1);
  Add("gray 2", PHOTOMETRIC_MINISBLACK, 2, 1);
  Add("gray 4, packbits", PHOTOMETRIC_MINISBLACK, 4, 1)->Compression = COMPRESSION_PACKBITS;
  Add("gray 8", PHOTOMETRIC_MINISBLACK, 8, 1);
  Add("gray 8, 0 is white", PHOTOMETRIC_MINISWHITE, 8, 1);
  Add("gray 16, deflate", PHOTOMETRIC_MINISBLACK, 16, 1)->Compression = COMPRESSION_ADOBE_DEFLATE;
  Add("gray float", PHOTOMETRIC_MINISBLACK, 32, 1)->SampleFormat = SAMPLEFORMAT_IEEEFP;
  Add("gray 8 + alpha", PHOTOMETRIC_MINISBLACK, 8, 2)->HasExtra = true;
  Alpha(&v.back(), EXTRASAMPLE_UNASSALPHA);
  Add("palette 4", PHOTOMETRIC_PALETTE, 4, 1);
  Add("palette 8, LZW", PHOTOMETRIC_PALETTE, 8, 1)->Compression = COMPRESSION_LZW;
  Add("RGB 8", PHOTOMETRIC_RGB, 8, 3);
  Add("RGB 8, LZW, tiled", PHOTOMETRIC_RGB, 8, 3)->Tiled = true;
  v.back().Compression = COMPRESSION_LZW;
  Add("RGB 8, planes", PHOTOMETRIC_RGB, 8, 3)->Planar = PLANARCONFIG_SEPARATE;
  Add("RGB 8, tiled planes", PHOTOMETRIC_RGB, 8, 3)->Planar = PLANARCONFIG_SEPARATE;
  v.back().Tiled = true;
  // 1000 rows exceed the page's height, so all 21 rows share one strip.
  Add("RGB 8, one strip, deflate", PHOTOMETRIC_RGB, 8, 3)->RowsPerStrip = 1000;
  v.back().Compression = COMPRESSION_ADOBE_DEFLATE;
  Add("RGB 16", PHOTOMETRIC_RGB, 16, 3);
  Alpha(Add("RGBA 8", PHOTOMETRIC_RGB, 8, 4), EXTRASAMPLE_UNASSALPHA);
  Alpha(Add("RGBA 8, associated", PHOTOMETRIC_RGB, 8, 4), EXTRASAMPLE_ASSOCALPHA);
  Alpha(Add("RGBA 16, associated, tiled", PHOTOMETRIC_RGB, 16, 4), EXTRASAMPLE_ASSOCALPHA);
  v.back().Tiled = true;
  Add("CMYK 8", PHOTOMETRIC_SEPARATED, 8, 4);
  Alpha(Add("CMYK 16 + alpha, planes", PHOTOMETRIC_SEPARATED, 16, 5), EXTRASAMPLE_UNASSALPHA);
  v.back().Planar = PLANARCONFIG_SEPARATE;
  Add("CIELab 8", PHOTOMETRIC_CIELAB, 8, 3);
  return v;
}

// Every layout reads as libtiff wrote it: the formats a peer decoder shows are compared with its
// reading (associated alpha un-premultiplied), the others with the samples.
TEST(TIFF, EveryLayoutReadsAsAPeerDoes) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/fixture.tif";
  for (const TTIFFSpec& s : Layouts()) {
    SCOPED_TRACE(s.Name);
    WriteTIFF(name, {s});
    TIEBitmap b;
    TIOParams params;
    IELoadTIFF(name, &b, &params);
    EXPECT_EQ(params.FileType(), ioTIFF);
    // The record describes the file and not the image made from it: a 16-bit page with alpha still
    // reports 16 here although its alpha is kept in 8 bits.
    EXPECT_EQ(params.BitsPerSample(), s.Bits);
    EXPECT_EQ(params.SamplesPerPixel(), s.Samples);
    EXPECT_EQ(params.ImageCount(), 1);
    EXPECT_EQ(params.EXIF_Orientation(), 0);
    // These two are ASSERTs because ExpectOwnFormats reads pixels by the spec's size and uses the
    // alpha channel without checking that it exists.
    ASSERT_EQ(b.Width(), int32_t(s.Width));
    ASSERT_EQ(b.AlphaChannelOpt() != nullptr, s.HasExtra);
    const TIEPixelFormat f = b.PixelFormat();
    ExpectOwnFormats(s, b);
    if (f == ie32f || f == ieCMYK || f == ieCIELab) {
      // compared with the samples only
    } else if (f == ie16g || f == ie48RGB) {
      // Colours against the peer's 16-bit reading; alpha (8 bits here) was checked above.
      testing::TRGBAImage ours = OurRGBA(b), wide = PeerDecode(name, 16);
      ASSERT_EQ(wide.Samples.size(), ours.Samples.size());
      for (size_t i = 0; i < ours.Samples.size(); ++i)
        if (i % 4 != 3) {
          ASSERT_EQ(ours.Samples[i], wide.Samples[i]) << "sample " << i;
        }
    } else {
      EXPECT_EQ(OurRGBA(b), PeerDecode(name));
    }
    if (s.Photometric == PHOTOMETRIC_PALETTE) {
      EXPECT_EQ(f, ie8p);
      // The palette has as many entries as the bit depth can address, 16 for the 4-bit page.
      EXPECT_EQ(b.PaletteUsed(), 1 << s.Bits);
    }
  }
  std::remove(name.c_str());
}

// Files another writer made, in the compressions our fixtures do not use: JPEG-coded YCbCr, CCITT
// group 4, PackBits in separate planes, deflate tiles; they read as the peer reads them.
TEST(TIFF, OtherWritersCompressionsReadAsAPeerDoes) {
  testing::TTempFolder folder;
  const std::string png = folder.Path() + "/source.png", tif = folder.Path() + "/other.tif";
  // 40 x 24 is not a whole number of 16 x 16 tiles, so the tiled variant has partial tiles on both
  // edges.
  TIEBitmap source(40, 24, ie24RGB, -1, 255);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x)
      source.SetPixels_ie24RGB(x, y, TRGB(uint8_t(x * 6), uint8_t(y * 10), uint8_t(x * y)));
  IESavePNG(png, &source, nullptr);
  const char* options[] = {"-compress JPEG", "-monochrome -compress Group4",
                           "-compress RLE -interlace plane",
                           "-compress Zip -define tiff:tile-geometry=16x16"};
  for (const char* o : options) {
    SCOPED_TRACE(o);
    // Needs ImageMagick's convert on the path. The single quotes keep a folder name with spaces in
    // one argument for the shell.
    ASSERT_EQ(std::system(("convert '" + png + "' " + o + " '" + tif + "'").c_str()), 0);
    TIEBitmap b;
    IELoadTIFF(tif, &b, nullptr);
    // Both sides decode the same TIFF; comparing with the source would fail, as the JPEG and
    // monochrome variants lose information.
    EXPECT_EQ(OurRGBA(b), PeerDecode(tif));
  }
  std::remove(png.c_str());
  std::remove(tif.c_str());
}

// Pages: the record says how many, ImageIndex picks one, and one past the last is an error.
TEST(TIFF, PagesAreCountedAndChosen) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/pages.tif";
  // The pages differ in size or kind, 37 x 21 RGB, 9 x 21 gray and 37 x 3 RGB, so reading the
  // wrong one cannot pass.
  TTIFFSpec a, b, c;
  b.Width = 9;
  b.Photometric = PHOTOMETRIC_MINISBLACK;
  b.Samples = 1;
  b.Seed = 5;
  c.Height = 3;
  c.Seed = 9;
  WriteTIFF(name, {a, b, c});
  for (int32_t page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    TIEBitmap image;
    TIOParams params;
    params.SetImageIndex(page);
    IELoadTIFF(name, &image, &params);
    EXPECT_EQ(params.ImageCount(), 3);
    EXPECT_EQ(OurRGBA(image), PeerDecode(name + "[" + std::to_string(page) + "]"));
  }
  testing::ExpectFailedReadChangesNothing(
      [&](TIEBitmap* image, TIOParams* p) {
        // Indexes count from 0, so 3 is the first one beyond a file of three pages.
        p->SetImageIndex(3);
        IELoadTIFF(name, image, p);
      },
      "Cannot read TIFF file \"" + name + "\": there is no image 3 (it holds 3)");
  std::remove(name.c_str());
}

// The orientation tag turns the picture as the peer turns it, unless the setting is off; the
// record keeps the tag's value either way.
TEST(TIFF, OrientationIsApplied) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/turned.tif";
  // All eight values TIFF defines: 1 leaves the picture alone, 2 to 4 mirror or half-turn it, and
  // 5 to 8 also exchange width and height.
  for (uint16_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    TTIFFSpec s;
    s.Orientation = o;
    WriteTIFF(name, {s});
    TIEBitmap image;
    TIOParams params;
    IELoadTIFF(name, &image, &params);
    EXPECT_EQ(params.EXIF_Orientation(), o);
    EXPECT_EQ(OurRGBA(image), PeerDecode(name, 8, "-auto-orient"));
    GetGlobalSettings()->SetApplyEXIFOrientation(false);
    TIEBitmap stored;
    IELoadTIFF(name, &stored, &params);
    // Restored before any assertion, because a failing ASSERT returns from the test and would
    // leave the setting off for those that follow.
    GetGlobalSettings()->SetApplyEXIFOrientation(true);
    EXPECT_EQ(params.EXIF_Orientation(), o);
    ASSERT_EQ(stored.Width(), int32_t(s.Width));
    // With the setting off, pixel (3, 2) is still where the file has it. TRGB takes blue first, so
    // the file's samples are passed in the order 2, 1, 0.
    EXPECT_EQ(stored.GetPixels_ie24RGB(3, 2),
              TRGB(uint8_t(Sample(s, 3, 2, 2)), uint8_t(Sample(s, 3, 2, 1)),
                   uint8_t(Sample(s, 3, 2, 0))));
  }
  std::remove(name.c_str());
}

std::vector<uint8_t> SRGBProfile() {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsUInt32Number size = 0;
  // Called with no buffer, lcms only reports the size needed; the second call fills a vector of
  // that size.
  cmsSaveProfileToMem(p, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

// An embedded profile is kept in the record; a file written from values still in that profile's
// space carries it back, and one written from converted values does not.
TEST(TIFF, ProfilesTravelWithTheirValues) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/profiled.tif";
  TTIFFSpec s;
  s.Profile = SRGBProfile();
  WriteTIFF(name, {s});
  for (bool apply : {true, false}) {
    SCOPED_TRACE(apply);
    GetGlobalSettings()->SetApplyColorProfile(apply);
    TIEBitmap image;
    TIOParams params;
    IELoadTIFF(name, &image, &params);
    GetGlobalSettings()->SetApplyColorProfile(true);
    EXPECT_EQ(params.ICC_Profile(), s.Profile);
    EXPECT_EQ(params.ICC_ProfileApplied(), apply);
    // Applying the profile may alter values, so the peer's plain reading is a fair reference only
    // when it was not applied.
    if (!apply) {
      EXPECT_EQ(OurRGBA(image), PeerDecode(name));
    }
    const std::vector<uint8_t> again = IESaveTIFFToBuffer(&image, &params);
    TIOParams readBack;
    TIEBitmap copy;
    // The file is read back with conversion off so that the copy shows the values as written.
    // Otherwise, in the pass that keeps the profile, they would be converted on the way in and
    // could differ from the image saved.
    GetGlobalSettings()->SetApplyColorProfile(false);
    IELoadTIFFFromBuffer(again.data(), again.size(), &copy, &readBack);
    GetGlobalSettings()->SetApplyColorProfile(true);
    // Converted values no longer belong to the embedded profile, so writing it beside them would
    // have a reader convert them twice.
    EXPECT_EQ(readBack.ICC_Profile(), apply ? std::vector<uint8_t>{} : s.Profile);
    testing::ExpectSameImage(image, copy);
  }
  std::remove(name.c_str());
}

TIEBitmap* Filled(TIEBitmap& b, bool Alpha) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int64_t i = 0; i < b.RowLen(); ++i) row[i] = uint8_t(i * 37 + y * 11);
    // Floats are set again after the byte pattern, because arbitrary bytes can form a NaN, which
    // never equals itself and would break exact comparison. The values lie between 0 and 1.
    if (b.PixelFormat() == ie32f)
      for (int32_t x = 0; x < b.Width(); ++x) b.SetPixels_ie32f(x, y, float(x * y % 97) / 96.0f);
    if (Alpha)
      for (int32_t x = 0; x < b.Width(); ++x)
        b.AlphaChannel()->SetPixels_ie8(x, y, uint8_t(x * 23 + y));
  }
  if (b.PixelFormat() == ie8p) b.SetPaletteUsed(256);
  // Each entry is a different colour, since the first component is the index itself, so a wrong
  // index shows up as a wrong colour.
  for (int i = 0; i < 256; ++i) b.SetPalette(i, TRGB(uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)));
  return &b;
}

// Every format, with and without alpha and in every compression, reads back exactly; the peer
// reads the files it can show as we do. The source is never changed.
TEST(TIFF, WritesWhatAPeerReadsBackExactly) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/written.tif";
  const TIEPixelFormat formats[] = {ie1g,    ie8g,    ie16g,  ie32f,   ie8p,
                                    ie24RGB, ie48RGB, ieCMYK, ieCIELab};
  for (TIEPixelFormat f : formats)
    for (bool alpha : {false, true})
      for (TIOTIFFCompression c : {ioTIFF_Deflate, ioTIFF_LZW, ioTIFF_None}) {
        SCOPED_TRACE(::testing::Message()
                     << "format " << int(f) << " alpha " << alpha << " compression " << int(c));
        // 29 pixels of one bit fill 3 bytes and 5 bits, so the bilevel case also covers a row that
        // ends inside a byte.
        TIEBitmap source(29, 13, f, -1, 255);
        Filled(source, alpha);
        // A copy taken before saving, since the writer is handed a pointer to the source and must
        // leave it as it was, also where it writes a different format.
        TIEBitmap before(&source);
        TIOParams params;
        params.SetTIFF_Compression(c);
        IESaveTIFF(name, &source, &params);
        testing::ExpectSameImage(before, source);
        TIEBitmap read;
        IELoadTIFF(name, &read, nullptr);
        // ie1g and ie8p with alpha go out as 8-bit gray and RGB.
        TIEBitmap expected(&source);
        if (alpha && f == ie1g) expected.SetPixelFormat(ie8g);
        if (alpha && f == ie8p) expected.SetPixelFormat(ie24RGB);
        testing::ExpectSameImage(expected, read);
        if (f == ie1g || f == ie8g || f == ie8p || f == ie24RGB) {
          EXPECT_EQ(OurRGBA(read), PeerDecode(name));
        }
      }
  std::remove(name.c_str());
}

TEST(TIFF, StreamsAndBuffers) {
  TIEBitmap source(6, 3, ie24RGB, -1, 255);
  Filled(source, true);
  TMemoryStream stream;
  // Four bytes in front make the TIFF start at position 4. Its internal offsets count from its own
  // beginning, so writer and reader must both work from the stream's current position rather than
  // from 0.
  stream.Write("head", 4);
  IESaveTIFFToStream(&stream, &source, nullptr);
  // Writing and reading both leave the stream at the end of the image data, so something could
  // follow it.
  EXPECT_EQ(stream.Position(), stream.Size());
  stream.SetPosition(4);
  TIEBitmap loaded;
  IELoadTIFFFromStream(&stream, &loaded, nullptr);
  testing::ExpectSameImage(source, loaded);
  EXPECT_EQ(stream.Position(), stream.Size());
  const std::vector<uint8_t> bytes = IESaveTIFFToBuffer(&source, nullptr);
  // The buffer holds the TIFF alone, hence the stream's size less the 4 bytes in front.
  EXPECT_EQ(int64_t(bytes.size()), stream.Size() - 4);
  testing::TTempFolder folder;
  const std::string missing = folder.Path() + "/no/such/folder.tif";
  EXPECT_THROW(IESaveTIFF(missing, &source, nullptr), EIEException);
}

// These helpers use memcpy because a field may lie at an odd address. They work in the machine's
// byte order, which is also the order libtiff picks for a file it creates.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }
uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
  uint32_t v;
  std::memcpy(&v, &f[at], 4);
  return v;
}
uint16_t Get16(const std::vector<uint8_t>& f, size_t at) {
  uint16_t v;
  std::memcpy(&v, &f[at], 2);
  return v;
}

// Offset of the value of the first directory's entry for Tag.
size_t EntryValue(const std::vector<uint8_t>& f, uint16_t Tag) {
  // Bytes 4 to 7 of the header point to the first directory. It starts with a 2-byte entry count,
  // followed by 12-byte entries whose value field is at byte 8. With a directory at 8, the second
  // entry's value is at 8 + 2 + 12 + 8 = 30.
  const size_t dir = Get32(f, 4);
  for (uint16_t i = 0; i < Get16(f, dir); ++i)
    if (Get16(f, dir + 2 + 12 * i) == Tag) return dir + 2 + 12 * i + 8;
  // 0 means the tag is absent; it cannot be a real result, as the header occupies that place.
  return 0;
}

TEST(TIFF, DamagedFilesLeaveTheTargetAsItWas) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/good.tif";
  TTIFFSpec s;
  // One strip means one strip offset, which fits in the directory entry itself, so an edit of that
  // entry moves the strip.
  s.RowsPerStrip = 1000;
  s.Compression = COMPRESSION_ADOBE_DEFLATE;
  WriteTIFF(name, {s});
  const std::vector<uint8_t> good = testing::ReadBytes(name);
  TTIFFSpec bilevel;
  bilevel.Photometric = PHOTOMETRIC_MINISWHITE;
  bilevel.Bits = bilevel.Samples = 1;
  WriteTIFF(name, {bilevel});
  const std::vector<uint8_t> gray = testing::ReadBytes(name);
  std::remove(name.c_str());
  // Makes sure the lookup works on this file; a 0 would send the edits below into the header
  // instead of the directory.
  ASSERT_NE(EntryValue(good, TIFFTAG_STRIPOFFSETS), 0u);
  using TEdit = std::function<void(std::vector<uint8_t>&)>;
  auto Cut = [](size_t n) -> TEdit { return [=](std::vector<uint8_t>& f) { f.resize(n); }; };
  auto SetEntry = [](uint16_t Tag, uint32_t v) -> TEdit {
    return [=](std::vector<uint8_t>& f) { Put32(f, EntryValue(f, Tag), v); };
  };
  struct Case {
    const char* Name;
    TEdit Edit;
    std::string Reason;
    // The file to edit; null stands for the good RGB page.
    const std::vector<uint8_t>* Base = nullptr;
  };
  const Case cases[] = {
      {"empty", Cut(0), "not a TIFF file"},
      {"not a TIFF", [](auto& f) { f[2] = 'x'; }, "not a TIFF file"},
      {"header only", Cut(6), "it is truncated"},
      {"directory past the end", [](auto& f) { Put32(f, 4, 1u << 30); }, "it is damaged (..."},
      {"cut in the pixels", Cut(60), "it is damaged (..."},
      {"strip past the end", SetEntry(TIFFTAG_STRIPOFFSETS, 1u << 30), "it is damaged (..."},
      {"zero width", SetEntry(TIFFTAG_IMAGEWIDTH, 0), "it is damaged (..."},
      {"a deflate bomb",
       [&](auto& f) {
         // 16000 x 16000 pixels of RGB would need 768 MB, while the file stays as small as it was.
         // The expected message shows the refusal comes from weighing the declared size against
         // the file's bytes.
         Put32(f, EntryValue(f, TIFFTAG_IMAGEWIDTH), 16000);
         Put32(f, EntryValue(f, TIFFTAG_IMAGELENGTH), 16000);
       },
       "it is damaged (it declares 16000 x 16000 pixels, more than its " +
           std::to_string(good.size()) + " bytes can hold)"},
      {"too large",
       [&](auto& f) {
         Put32(f, EntryValue(f, TIFFTAG_IMAGEWIDTH), 1 << 20);
         Put32(f, EntryValue(f, TIFFTAG_IMAGELENGTH), 1 << 20);
       },
       "it is damaged (..."},
      {"12-bit samples", [](auto& f) { f[EntryValue(f, TIFFTAG_BITSPERSAMPLE)] = 12; },
       "it is damaged (..."},
      {"page past the last", [](auto&) {}, "there is no image 1 (it holds 1)"},
      // Found by the fuzzer: a 1-bit page of 65535 samples a pixel made rows of 196 kB.
      {"65535 samples a pixel",
       [](auto& f) {
         f[EntryValue(f, TIFFTAG_SAMPLESPERPIXEL)] = 0xFF;
         f[EntryValue(f, TIFFTAG_SAMPLESPERPIXEL) + 1] = 0xFF;
       },
       "its layout is not supported (65535 samples per pixel)", &gray},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case edits its own copy, so damage does not carry over to the next.
    std::vector<uint8_t> file = c.Base ? *c.Base : good;
    c.Edit(file);
    testing::ExpectFailedReadChangesNothing(
        [&](TIEBitmap* b, TIOParams* p) {
          // This case damages nothing: it asks for index 1 of a one-page file, and is picked out
          // by name because an edit of the bytes cannot express that.
          if (std::string(c.Name) == "page past the last") p->SetImageIndex(1);
          IELoadTIFFFromBuffer(file.data(), file.size(), b, p);
        },
        "Cannot read TIFF data: " + c.Reason);
  }
}

// A gray JPEG stream of Width x Height pixels, all Value, as our writer makes it.
std::vector<uint8_t> GrayJPEG(uint32_t Width, uint32_t Height, uint8_t Value) {
  TIEBitmap image(int32_t(Width), int32_t(Height), ie8g, 0.0, 255);
  // The multiplication repeats Value in all three colour bytes, so 100 becomes 0x646464, a gray. A
  // flat picture lets a decoded strip be checked against a single number.
  image.Fill(TColor(Value * 0x010101));
  return IESaveJPEGToBuffer(&image, nullptr);
}

// A gray JPEG page of Width x Height whose strips of RowsPerStrip rows are the streams given.
std::vector<uint8_t> JPEGStripsTIFF(uint32_t Width, uint32_t Height, uint32_t RowsPerStrip,
                                    const std::vector<std::vector<uint8_t>>& Strips) {
  testing::TTempFolder folder;
  const std::string name = folder.Path() + "/strips.tif";
  TIFF* t = TIFFOpen(name.c_str(), "w");
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void.
  EXPECT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, Width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, Height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
  for (size_t i = 0; i < Strips.size(); ++i)
    TIFFWriteRawStrip(t, tstrip_t(i), const_cast<uint8_t*>(Strips[i].data()),
                      tmsize_t(Strips[i].size()));
  // Closing also writes the directory, so the file must be closed before it is read back.
  TIFFClose(t);
  std::vector<uint8_t> file = testing::ReadBytes(name);
  std::remove(name.c_str());
  return file;
}

// Each JPEG strip is a JPEG stream that declares its own size. One that declares less than its
// place in the page is refused before the page is allocated (libtiff would leave the rest of the
// page as the memory was), and so is one cut short; a sequential stream cannot declare more
// pixels than its bytes hold, as a JPEG file cannot.
TEST(TIFF, JPEGStripsMustHoldTheirWholePlace) {
  const auto top = GrayJPEG(64, 32, 100), bottom = GrayJPEG(64, 32, 180);
  const auto good = JPEGStripsTIFF(64, 64, 32, {top, bottom});
  TIEBitmap image;
  // The sound file comes first: two strips of 32 rows with different grays show that such pages
  // load and that each strip lands in its own place, so the refusals below are not simply a
  // refusal of all JPEG strips.
  IELoadTIFFFromBuffer(good.data(), good.size(), &image, nullptr);
  ASSERT_EQ(image.PixelFormat(), ie8g);
  ASSERT_EQ(image.Width(), 64);
  ASSERT_EQ(image.Height(), 64);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      ASSERT_EQ(image.GetPixels_ie8(x, y), y < 32 ? 100 : 180) << x << "," << y;

  std::vector<uint8_t> tiny = GrayJPEG(16, 16, 100);
  std::vector<uint8_t> claims = tiny;  // its frame header says 16384 x 16384
  // Looks for the baseline frame header, FF C0. After the marker come a 2-byte length and a
  // precision byte, then height at +5 and width at +7, high byte first; 0x40 0x00 is 16384. The
  // bound keeps the furthest write, at +8, inside the stream.
  for (size_t i = 0; i + 9 < claims.size(); ++i)
    if (claims[i] == 0xFF && claims[i + 1] == 0xC0) {
      claims[i + 5] = claims[i + 7] = 0x40;
      claims[i + 6] = claims[i + 8] = 0;
      break;
    }
  const auto whole = GrayJPEG(64, 64, 100);
  // The first half keeps the start of the stream but loses the end of its data.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(whole.size() / 2));
  struct Case {
    const char* Name;
    std::vector<uint8_t> File;
    std::string Reason;
  };
  // Built ahead of the table because the expected message quotes the size of this very file.
  const auto bomb = JPEGStripsTIFF(16384, 16384, 16384, {claims});
  const Case cases[] = {
      {"a short strip", JPEGStripsTIFF(64, 64, 64, {GrayJPEG(64, 16, 100)}),
       "it is damaged (a JPEG strip or tile holds 64 x 16 pixels of its 64 x 64)"},
      {"a 16 x 16 strip in a 16384 x 16384 page", JPEGStripsTIFF(16384, 16384, 16384, {tiny}),
       "it is damaged (a JPEG strip or tile holds 16 x 16 pixels of its 16384 x 16384)"},
      {"a strip claiming 16384 x 16384", bomb,
       "it is damaged (it declares 16384 x 16384 pixels, more than its " +
           std::to_string(bomb.size()) + " bytes can hold)"},
      {"a strip cut short", JPEGStripsTIFF(64, 64, 64, {cut}), "it is damaged (..."},
      {"a strip that is no JPEG", JPEGStripsTIFF(64, 64, 64, {std::vector<uint8_t>(300, 7)}),
       "it is damaged (a JPEG strip or tile has no frame header)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Besides the message, each case checks that a refused read leaves the caller's image and
    // record as they were.
    testing::ExpectFailedReadChangesNothing(
        [&](TIEBitmap* b, TIOParams* p) {
          IELoadTIFFFromBuffer(c.File.data(), c.File.size(), b, p);
        },
        "Cannot read TIFF data: " + c.Reason);
  }
}

}  // namespace
}  // namespace vellum
