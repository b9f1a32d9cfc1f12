// JPEG files: every layout read as ImageMagick reads it, metadata, writing, damaged files.
#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <lcms2.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/io_helpers.h"
#include "io/peer.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using namespace vellum::testing;

// Describes one test file for EncodeJPEG. In is the color space of the samples handed to libjpeg,
// Space the one stored in the file; libjpeg converts between them, so In = JCS_CMYK with Space =
// JCS_YCCK gives a YCCK file.
struct TJPEGFixture {
  int Width = 13, Height = 7;  // not multiples of the 8 x 8 blocks or the 2 x 2 subsampling
  J_COLOR_SPACE In = JCS_RGB;
  J_COLOR_SPACE Space = JCS_YCbCr;
  bool Adobe = true;  // CMYK: write Adobe's marker (inverted inks)
  bool Progressive = false;
  bool Arithmetic = false;
  int Quality = 95;
  std::vector<uint8_t> Exif;
  std::vector<uint8_t> Profile;
  // Counted from In, since this sizes the rows given to the encoder; a YCCK file still takes four
  // samples per pixel.
  int Components() const { return In == JCS_GRAYSCALE ? 1 : In == JCS_CMYK ? 4 : 3; }
  // The sum wraps at 256, and the x * y term keeps rows from being shifted copies of each other.
  // For x = 12, y = 6, c = 2 it is 204 + 174 + 120 + 72 = 570, stored as 58.
  uint8_t Sample(int x, int y, int c) const { return uint8_t(x * 17 + y * 29 + c * 60 + x * y); }
};

// Builds the file in memory with libjpeg alone, so the reader under test is not fed by the
// library's own writer. The standard error manager ends the process on a fatal error, so a fixture
// must describe a file libjpeg can write.
std::vector<uint8_t> EncodeJPEG(const TJPEGFixture& f) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(f.Width);
  c.image_height = JDIMENSION(f.Height);
  c.input_components = f.Components();
  c.in_color_space = f.In;
  jpeg_set_defaults(&c);
  // Has to follow jpeg_set_defaults, which picks a file color space of its own from in_color_space
  // and would override this one.
  jpeg_set_colorspace(&c, f.Space);
  // jpeg_set_colorspace has just switched the marker on for CMYK, so the fixture's choice must
  // come after it. YCCK keeps the marker whatever Adobe says, because readers need it to tell YCCK
  // from CMYK.
  if (f.Space == JCS_CMYK) c.write_Adobe_marker = f.Adobe ? TRUE : FALSE;
  jpeg_set_quality(&c, f.Quality, TRUE);
  // The scan script is built from the component count and file color space, so both must be
  // settled by now.
  if (f.Progressive) jpeg_simple_progression(&c);
  c.arith_code = f.Arithmetic ? TRUE : FALSE;
  // Writes the start of the file. Extra markers are accepted only between this call and the first
  // scanline, which is why EXIF and the profile are written next.
  jpeg_start_compress(&c, TRUE);
  if (!f.Exif.empty()) {
    // The explicit length 6 keeps the two zero bytes of the EXIF signature; built from the literal
    // alone, the string would end after "Exif".
    std::vector<uint8_t> app1 = Bytes(std::string("Exif\0\0", 6));
    app1.insert(app1.end(), f.Exif.begin(), f.Exif.end());
    jpeg_write_marker(&c, JPEG_APP0 + 1, app1.data(), unsigned(app1.size()));
  }
  if (!f.Profile.empty()) jpeg_write_icc_profile(&c, f.Profile.data(), unsigned(f.Profile.size()));
  std::vector<uint8_t> row(size_t(f.Width) * f.Components());
  for (int y = 0; y < f.Height; ++y) {
    for (int x = 0; x < f.Width; ++x)
      for (int k = 0; k < f.Components(); ++k)
        row[size_t(x) * f.Components() + k] = f.Sample(x, y, k);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Copied after jpeg_finish_compress, which flushes the data and sets out and size. The buffer
  // came from malloc inside jpeg_mem_dest and jpeg_destroy_compress does not release it, hence the
  // free below.
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// The image's samples in file order (gray; R, G, B; C, M, Y, K as stored).
std::vector<uint8_t> SamplesOf(TIEBitmap& b) {
  std::vector<uint8_t> s;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const uint8_t* p = b.GetScanline(y);
      switch (b.PixelFormat()) {
        case ie8g:
          s.push_back(p[x]);
          break;
        case ie24RGB:
          // Scanlines hold blue first, so the three bytes are turned round to match the red-first
          // order of the peer and of the fixtures.
          s.insert(s.end(), {p[3 * x + 2], p[3 * x + 1], p[3 * x]});
          break;
        case ieCMYK:
          s.insert(s.end(), p + 4 * x, p + 4 * x + 4);
          break;
        default:
          // An unexpected format fails the test and adds no samples, so the caller's comparison of
          // the vectors fails too.
          ADD_FAILURE() << "format " << int(b.PixelFormat());
      }
    }
  return s;
}

// Each case is encoded, loaded by IELoadJPEG and decoded by ImageMagick from the same file, then
// compared sample for sample with no tolerance. The expected values are the peer's decoded ones,
// not the fixture's, since JPEG loses detail on encoding.
TEST(JPEG, EveryLayoutReadsAsThePeerReadsIt) {
  if (!HavePeer()) GTEST_SKIP() << "no ImageMagick";
  struct Case {
    const char* Name;
    J_COLOR_SPACE In, Space;
    bool Adobe, Progressive, Arithmetic;
    TIEPixelFormat Format;
    const char* Map;
    bool Inverted;  // our samples are 255 minus the peer's
  };
  const Case cases[] = {
      {"gray", JCS_GRAYSCALE, JCS_GRAYSCALE, true, false, false, ie8g, "gray", false},
      {"YCbCr", JCS_RGB, JCS_YCbCr, true, false, false, ie24RGB, "rgb", false},
      {"RGB", JCS_RGB, JCS_RGB, true, false, false, ie24RGB, "rgb", false},
      {"progressive", JCS_RGB, JCS_YCbCr, true, true, false, ie24RGB, "rgb", false},
      {"arithmetic", JCS_RGB, JCS_YCbCr, true, false, true, ie24RGB, "rgb", false},
      // ImageMagick reports inks (0 none); CMYK files, like TCMYK, store 255 for none. Both take
      // every CMYK file so, with or without Adobe's marker.
      {"Adobe CMYK", JCS_CMYK, JCS_CMYK, true, false, false, ieCMYK, "cmyk", true},
      {"Adobe YCCK", JCS_CMYK, JCS_YCCK, true, false, false, ieCMYK, "cmyk", true},
      {"plain CMYK", JCS_CMYK, JCS_CMYK, false, false, false, ieCMYK, "cmyk", true},
  };
  TTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TJPEGFixture f;
    f.In = c.In;
    f.Space = c.Space;
    f.Adobe = c.Adobe;
    f.Progressive = c.Progressive;
    f.Arithmetic = c.Arithmetic;
    const auto bytes = EncodeJPEG(f);
    const std::string name = folder.Path() + "/layout.jpg";
    WriteAll(name, std::string(bytes.begin(), bytes.end()));
    TIEBitmap image;
    TIOParams params;
    IELoadJPEG(name, &image, &params);
    ASSERT_EQ(image.PixelFormat(), c.Format);
    ASSERT_EQ(image.Width(), f.Width);
    ASSERT_EQ(image.Height(), f.Height);
    EXPECT_FALSE(image.HasAlphaChannel(false));
    EXPECT_EQ(params.SamplesPerPixel(), f.Components());
    EXPECT_EQ(params.FileType(), ioJPEG);
    auto peer = PeerDecode(name, c.Map);
    // Guards against a peer that failed or answered in another layout: 13 x 7 RGB must give 273
    // bytes.
    ASSERT_EQ(peer.size(), size_t(f.Width * f.Height * f.Components()));
    if (c.Inverted)
      for (uint8_t& v : peer) v = uint8_t(255 - v);
    EXPECT_EQ(SamplesOf(image), peer);
    std::remove(name.c_str());
  }
}

// libjpeg's own samples of a CMYK file, C, M, Y, K per pixel.
std::vector<uint8_t> LibjpegCMYK(const std::vector<uint8_t>& File) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, File.data(), static_cast<unsigned long>(File.size()));
  jpeg_read_header(&d, TRUE);
  // Must be set between reading the header and starting decompression, when libjpeg fixes its
  // conversion. For a CMYK file this means no conversion, so the samples come out as stored.
  d.out_color_space = JCS_CMYK;
  jpeg_start_decompress(&d);
  std::vector<uint8_t> samples(size_t(d.output_width) * d.output_height * 4);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = samples.data() + size_t(d.output_scanline) * d.output_width * 4;
    // Each call moves output_scanline on by the rows read, which both ends the loop and places the
    // next row in samples.
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return samples;
}

// Without Adobe's marker a CMYK file holds inverted inks all the same (255: no ink), as other
// readers take it: the samples go into TCMYK as they are, and the two files read alike.
TEST(JPEG, CMYKReadsAlikeWithAndWithoutAdobesMarker) {
  // Indexed by the bool below: read[1] is the file with the marker, read[0] the one without.
  std::vector<uint8_t> read[2];
  for (bool adobe : {true, false}) {
    SCOPED_TRACE(adobe ? "Adobe" : "no marker");
    TJPEGFixture f;
    f.In = f.Space = JCS_CMYK;
    f.Adobe = adobe;
    const auto file = EncodeJPEG(f);
    TIEBitmap image;
    IELoadJPEGFromBuffer(file.data(), file.size(), &image, nullptr);
    ASSERT_EQ(image.PixelFormat(), ieCMYK);
    read[adobe] = SamplesOf(image);
    EXPECT_EQ(read[adobe], LibjpegCMYK(file));
  }
  EXPECT_EQ(read[0], read[1]);
}

// Two parts share one small gray picture: first the EXIF turn, then an ICC profile spread over
// several segments. The pixels loaded as stored in the first part serve as the reference for the
// second.
TEST(JPEG, OrientationAndMultiSegmentProfile) {
  TJPEGFixture f;
  f.Width = 3;
  f.Height = 2;
  f.In = f.Space = JCS_GRAYSCALE;
  f.Quality = 100;
  // One little-endian entry: tag 0x0112 (Orientation), type 3 (SHORT), count 1, value 3, which
  // means turned by 180 degrees.
  f.Exif = ExifBlock(true, {{0x0112, 3, 1, 3}});
  const auto file = EncodeJPEG(f);
  TIEBitmap upright, stored;
  TIOParams params;
  IELoadJPEGFromBuffer(file.data(), file.size(), &upright, &params);
  EXPECT_EQ(params.EXIF_Orientation(), 3);
  // The setting is global and outlives the test, so it is switched back right after the one load
  // that needs it off.
  GetGlobalSettings()->SetApplyEXIFOrientation(false);
  IELoadJPEGFromBuffer(file.data(), file.size(), &stored, &params);
  GetGlobalSettings()->SetApplyEXIFOrientation(true);
  // A half turn mirrors both axes: on this 3 x 2 image the upright pixel (0, 0) is the stored
  // pixel (2, 1).
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(upright.GetPixels_ie8(x, y), stored.GetPixels_ie8(2 - x, 1 - y));

  // A profile larger than one APP2 segment holds, with a straight tone curve.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  // The long description is there for its size alone. A segment's length field is 16 bits wide, so
  // a profile of more than 140000 bytes needs at least three APP2 segments, which the reader must
  // join in order.
  cmsMLUsetASCII(text, "en", "US", std::string(150000, 'p').c_str());
  cmsWriteTag(p, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  f.Profile = SaveProfile(p);
  ASSERT_GT(f.Profile.size(), 140000u);
  f.Exif.clear();
  const auto tagged = EncodeJPEG(f);
  TIEBitmap converted;
  IELoadJPEGFromBuffer(tagged.data(), tagged.size(), &converted, &params);
  EXPECT_EQ(params.ICC_Profile(), f.Profile);
  EXPECT_TRUE(params.ICC_ProfileApplied());
  // Straight values lifted by sRGB's curve: a middle gray reads lighter, black and white stay.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const int v = stored.GetPixels_ie8(x, y);  // the tagged file has no orientation
      const int c = converted.GetPixels_ie8(x, y);
      // The strict comparison cannot hold at 0 and 255, which the curve leaves in place, so values
      // near both ends are left out. In between the lift is large: 128 becomes about 188.
      if (v > 10 && v < 245) {
        EXPECT_GT(c, v) << x << "," << y;
      }
    }
  // Kept as stored, and written back whole.
  GetGlobalSettings()->SetApplyColorProfile(false);
  IELoadJPEGFromBuffer(tagged.data(), tagged.size(), &converted, &params);
  GetGlobalSettings()->SetApplyColorProfile(true);
  EXPECT_FALSE(params.ICC_ProfileApplied());
  // params now holds the profile with its applied flag off, the state in which the profile still
  // describes the pixels and has to go into the file.
  const auto again = IESaveJPEGToBuffer(&converted, &params);
  TIOParams reread;
  GetGlobalSettings()->SetApplyColorProfile(false);
  IELoadJPEGFromBuffer(again.data(), again.size(), &converted, &reread);
  GetGlobalSettings()->SetApplyColorProfile(true);
  EXPECT_EQ(reread.ICC_Profile(), f.Profile);
}

// Saves one picture from each pixel format, then checks the file twice: the library and
// ImageMagick must decode it to identical samples, and these must lie close to the source. Read is
// the format that comes back: 1-bit and 16-bit gray return as 8-bit gray, while palette, 48-bit
// and 32-bit color return as 24-bit.
TEST(JPEG, WritingEveryFormatReadsBackAsThePeerReadsIt) {
  if (!HavePeer()) GTEST_SKIP() << "no ImageMagick";
  TTempFolder folder;
  struct Case {
    TIEPixelFormat Format;
    TIEPixelFormat Read;
    const char* Map;
  };
  const Case cases[] = {
      {ie24RGB, ie24RGB, "rgb"}, {ie8g, ie8g, "gray"},      {ie1g, ie8g, "gray"},
      {ie48RGB, ie24RGB, "rgb"}, {ie8p, ie24RGB, "rgb"},    {ie16g, ie8g, "gray"},
      {ieCMYK, ieCMYK, "cmyk"},  {ie32RGB, ie24RGB, "rgb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Format));
    TIEBitmap source(21, 9, ie24RGB, 0.0, 255);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 21; ++x)
        source.SetPixels_ie24RGB(x, y, TRGB(uint8_t(x * 12), uint8_t(y * 28), uint8_t(x * y)));
    // The gradients are drawn in 24-bit color and converted afterwards, so each format starts from
    // the same picture.
    source.SetPixelFormat(c.Format);
    source.AlphaChannel()->Fill(100);  // not written, and the source keeps it
    const std::string name = folder.Path() + "/w.jpg";
    TIOParams params;
    params.SetJPEG_Quality(100);
    IESaveJPEG(name, &source, &params);
    EXPECT_EQ(source.PixelFormat(), c.Format);
    EXPECT_TRUE(source.HasAlphaChannel(false));
    TIEBitmap back;
    IELoadJPEG(name, &back, nullptr);
    ASSERT_EQ(back.PixelFormat(), c.Read);
    EXPECT_FALSE(back.HasAlphaChannel(false));
    auto peer = PeerDecode(name, c.Map);
    if (c.Read == ieCMYK)
      for (uint8_t& v : peer) v = uint8_t(255 - v);
    EXPECT_EQ(SamplesOf(back), peer);
    // Quality 100 stays close to the source.
    TIEBitmap expected(&source);
    // The copy is brought to the read format by the library's own conversion, so what that
    // conversion loses is not counted as JPEG loss.
    expected.RemoveAlphaChannel(false, 0);
    expected.SetPixelFormat(c.Read);
    const auto want = SamplesOf(expected), got = SamplesOf(back);
    ASSERT_EQ(want.size(), got.size());
    int worst = 0;
    // The bytes are promoted to int before subtracting, so a negative difference reaches std::abs
    // intact.
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(want[i] - got[i]));
    // A 1-bit picture jumps straight between 0 and 255, and such edges ring more in JPEG than
    // smooth gradients do, hence the wider bound.
    EXPECT_LE(worst, c.Format == ie1g ? 40 : 20);
    std::remove(name.c_str());
  }
  // Quality and resolution come from Params.
  TIEBitmap photo(64, 64, ie24RGB, 0.0, 255);
  // x * y wraps and y ^ x jumps, which gives the picture fine detail; a flat one would leave
  // quality 10 and 95 little to differ in.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      photo.SetPixels_ie24RGB(x, y, TRGB(uint8_t(x * y), uint8_t(x * 4), uint8_t(y ^ x)));
  TIOParams low, high;
  low.SetJPEG_Quality(10);
  high.SetJPEG_Quality(95);
  high.SetDpiX(300);
  high.SetDpiY(200);
  EXPECT_LT(IESaveJPEGToBuffer(&photo, &low).size(), IESaveJPEGToBuffer(&photo, &high).size());
  const auto dense = IESaveJPEGToBuffer(&photo, &high);
  TIOParams read;
  IELoadJPEGFromBuffer(dense.data(), dense.size(), &photo, &read);
  EXPECT_EQ(read.DpiX(), 300);
  EXPECT_EQ(read.DpiY(), 200);
}

// Each case spoils a copy of one good file and loads it into a filled image. The load must throw
// an EIEException and leave the pixels, size, format and params untouched, without a change event.
TEST(JPEG, DamagedFilesLeaveTheTargetAsItWas) {
  TJPEGFixture f;
  f.Width = 40;
  f.Height = 24;
  const auto good = EncodeJPEG(f);
  size_t sos = 0;
  for (size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDA) sos = i;
  ASSERT_GT(sos, 0u);
  using TEdit = std::function<void(std::vector<uint8_t>&)>;
  // Returns an edit that overwrites the size in the baseline frame header, FF C0. After the marker
  // come two length bytes and one precision byte, so the height sits at offset 5 and the width at
  // 7, high byte first: 65000 is stored as FD E8. The file's length does not change.
  auto Size = [](uint16_t w, uint16_t h) -> TEdit {
    return [=](std::vector<uint8_t>& b) {
      for (size_t i = 0; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
          b[i + 5] = uint8_t(h >> 8);
          b[i + 6] = uint8_t(h);
          b[i + 7] = uint8_t(w >> 8);
          b[i + 8] = uint8_t(w);
          return;
        }
    };
  };
  struct Case {
    const char* Name;
    TEdit Edit;
  };
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"text", [](auto& b) { b = Bytes("no picture here"); }},
      {"header only", [&](auto& b) { b.resize(sos); }},
      {"cut in the scan", [&](auto& b) { b.resize(sos + (b.size() - sos) / 2); }},
      {"no end marker", [](auto& b) { b.resize(b.size() - 2); }},
      {"scan data overwritten by a marker",
       [&](auto& b) {
         // FF D9 is the end-of-image marker. The scan header of a three-component file takes 14
         // bytes, so offset 40 lies within the coded data and the picture ends early although more
         // bytes follow.
         b[sos + 40] = 0xFF;
         b[sos + 41] = 0xD9;
       }},
      {"65000 x 65000 in a small file", Size(65000, 65000)},
      {"no width", Size(0, 24)},
  };
  TIEBitmap original(5, 4, ie8g, 33.0, 255);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto bytes = good;
    c.Edit(bytes);
    TIEBitmap target(&original);
    TIOParams params;
    // A width no image has: if the failed load had filled in or reset params, the -5 would be
    // gone.
    params.SetWidth(-5);
    int changes = 0;
    target.SetOnChanged([&](TObject*) { ++changes; });
    try {
      IELoadJPEGFromBuffer(bytes.data(), bytes.size(), &target, &params);
      ADD_FAILURE() << "no exception";
    } catch (const EIEException& e) {
      // rfind with position 0 can match only at the start, so this tests that the message begins
      // with the prefix; the reason after it differs by case.
      EXPECT_EQ(std::string(e.what()).rfind("Cannot read JPEG data: ", 0), 0u) << e.what();
    }
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(params.Width(), -5);
    EXPECT_EQ(target.Width(), 5);
    EXPECT_EQ(target.PixelFormat(), ie8g);
    EXPECT_EQ(target.GetPixels_ie8(4, 3), 33);
  }
  // The reasons a user reads.
  auto Reason = [](std::vector<uint8_t> b) {
    // Returns the exception's text, or an empty string if the load succeeds, which then fails the
    // comparison with the expected reason.
    TIEBitmap t;
    try {
      IELoadJPEGFromBuffer(b.data(), b.size(), &t, nullptr);
    } catch (const EIEException& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  auto cut = good;
  // Ends the file 16 bytes into the coded data, past the 14-byte scan header, so the headers are
  // whole and only picture data is missing.
  cut.resize(sos + 30);
  EXPECT_EQ(Reason(cut), "Cannot read JPEG data: it is truncated");
  auto huge = good;
  // 65000 x 65000 is 4225000000 pixels, above the default limit of 268435456, so the limit is the
  // reason given.
  Size(65000, 65000)(huge);
  EXPECT_EQ(Reason(huge),
            "Cannot read JPEG data: the image is too large (65000 x 65000 pixels, at most "
            "268435456)");
  auto big = good;
  // 8000 x 8000 is 64000000 pixels, within the limit, so this file gets past that check and is
  // refused for declaring more than its few bytes can hold.
  Size(8000, 8000)(big);
  EXPECT_EQ(Reason(big),
            "Cannot read JPEG data: it is damaged (it declares 8000 x 8000 pixels, "
            "more than its " +
                std::to_string(big.size()) + " bytes can hold)");
}

}  // namespace
}  // namespace vellum
