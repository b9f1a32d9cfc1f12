// PNG files beyond their pixels: embedded colour profiles and EXIF orientation in and out, libpng's
// limits on chunk sizes, and images whose rows cannot be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "imaging/imaging.h"
#include "io/io_helpers.h"
#include "io/png_fixtures.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using namespace vellum::testing;

// An RGB fixture with distinct samples per channel.
TPNGFixture RGBFixture(int w, int h) {
  TPNGFixture f;
  f.Width = w;
  f.Height = h;
  for (int i = 0; i < w * h; ++i)
    f.Samples.insert(f.Samples.end(), {uint16_t(i * 37 % 256), uint16_t(i * 11 % 256), 128});
  return f;
}

// The profile read back from a PNG's bytes with libpng itself; empty when it has none.
std::vector<uint8_t> ProfileOf(const std::vector<uint8_t>& file) {
  struct Reader {
    const std::vector<uint8_t>* File;
    size_t At;
  } r{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> out;
  png_set_read_fn(png, &r, [](png_structp p, png_bytep d, size_t n) {
    auto* rr = static_cast<Reader*>(png_get_io_ptr(p));
    std::copy_n(rr->File->begin() + long(rr->At), n, d);
    rr->At += n;
  });
  if (!setjmp(png_jmpbuf(png))) {
    png_read_info(png, info);
    png_charp name;
    int comp;
    png_bytep prof;
    png_uint_32 len;
    if (png_get_iCCP(png, info, &name, &comp, &prof, &len)) out.assign(prof, prof + len);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return out;
}

TEST(PNGMetadata, ProfileIsAppliedKeptAndWrittenBack) {
  TPNGFixture f = RGBFixture(4, 2);
  f.Profile = LinearRGBProfile();
  const auto file = EncodePNG(f);

  TIEBitmap image;
  TIOParams params;
  IELoadPNGFromBuffer(file.data(), file.size(), &image, &params);
  std::vector<uint8_t> rgb;
  for (uint16_t v : f.Samples) rgb.push_back(uint8_t(v));
  const auto want = ToSRGB(f.Profile, rgb);
  for (int i = 0; i < 8; ++i) {
    const TRGB p = image.GetPixels_ie24RGB(i % 4, i / 4);
    EXPECT_EQ(p.r, want[3 * i]) << i;
    EXPECT_EQ(p.g, want[3 * i + 1]) << i;
    EXPECT_EQ(p.b, want[3 * i + 2]) << i;
  }
  EXPECT_EQ(params.ICC_Profile(), f.Profile);
  EXPECT_TRUE(params.ICC_ProfileApplied());
  // The pixels are sRGB now: a save carries no profile.
  EXPECT_TRUE(ProfileOf(IESavePNGToBuffer(&image, &params)).empty());

  // Kept as the file has them, and written back with the profile.
  GetGlobalSettings()->SetApplyColorProfile(false);
  IELoadPNGFromBuffer(file.data(), file.size(), &image, &params);
  GetGlobalSettings()->SetApplyColorProfile(true);
  for (int i = 0; i < 8; ++i) {
    const TRGB p = image.GetPixels_ie24RGB(i % 4, i / 4);
    EXPECT_EQ(p.r, f.Samples[3 * i]);
    EXPECT_EQ(p.g, f.Samples[3 * i + 1]);
    EXPECT_EQ(p.b, f.Samples[3 * i + 2]);
  }
  EXPECT_EQ(params.ICC_Profile(), f.Profile);
  EXPECT_FALSE(params.ICC_ProfileApplied());
  const auto saved = IESavePNGToBuffer(&image, &params);
  EXPECT_EQ(ProfileOf(saved), f.Profile);
  // An RGB profile does not go into a gray file.
  TIEBitmap gray(2, 2, ie8g, 10.0, 255);
  EXPECT_TRUE(ProfileOf(IESavePNGToBuffer(&gray, &params)).empty());

  // An untagged file is taken as sRGB: nothing converted, nothing recorded.
  const auto plain = EncodePNG(RGBFixture(4, 2));
  IELoadPNGFromBuffer(plain.data(), plain.size(), &image, &params);
  EXPECT_TRUE(params.ICC_Profile().empty());
  EXPECT_EQ(image.GetPixels_ie24RGB(1, 0).r, f.Samples[3]);
}

TEST(PNGMetadata, ExifOrientationStandsThePictureUp) {
  TPNGFixture f = RGBFixture(3, 2);
  f.Exif = ExifBlock(false, {{0x0112, 3, 1, 6}});
  const auto file = EncodePNG(f);
  TIEBitmap image;
  TIOParams params;
  IELoadPNGFromBuffer(file.data(), file.size(), &image, &params);
  EXPECT_EQ(params.EXIF_Orientation(), 6);
  ASSERT_EQ(image.Width(), 2);
  ASSERT_EQ(image.Height(), 3);
  // A quarter turn clockwise: the stored bottom-left pixel (0, 1) is now the top-left one.
  EXPECT_EQ(image.GetPixels_ie24RGB(0, 0).r, f.Samples[3 * 3]);
  EXPECT_EQ(image.GetPixels_ie24RGB(1, 0).r, f.Samples[0]);
  EXPECT_EQ(params.Width(), 2);  // the size as loaded, turned

  GetGlobalSettings()->SetApplyEXIFOrientation(false);
  IELoadPNGFromBuffer(file.data(), file.size(), &image, &params);
  GetGlobalSettings()->SetApplyEXIFOrientation(true);
  EXPECT_EQ(params.EXIF_Orientation(), 6);
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.GetPixels_ie24RGB(0, 0).r, f.Samples[0]);
}

// A 55-byte file: the header, then one chunk that declares 2^31 - 1 bytes and holds 14.
std::vector<uint8_t> HugeChunk(const char* Type) {
  TPNGFixture f;
  f.Width = f.Height = 1;
  f.Samples = {1, 2, 3};
  auto file = EncodePNG(f);
  file.resize(FindChunk(file, "IHDR") + 25);
  const uint8_t head[8] = {0x7F,
                           0xFF,
                           0xFF,
                           0xFF,
                           uint8_t(Type[0]),
                           uint8_t(Type[1]),
                           uint8_t(Type[2]),
                           uint8_t(Type[3])};
  file.insert(file.end(), head, head + 8);
  const char text[] = "Comment\0hello";
  file.insert(file.end(), text, text + 14);
  EXPECT_EQ(file.size(), 55u);
  return file;
}

TEST(PNGLimits, AHugeChunkIsRefusedBeforeItIsAllocated) {
  for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP"}) {
    SCOPED_TRACE(type);
    const auto file = HugeChunk(type);
    size_t largest = 0;
    SetAllocationFailureHook([&](TAllocKind, size_t n) {
      largest = std::max(largest, n);
      return false;
    });
    TIEBitmap image(2, 2, ie8g, 5.0, 255);
    EXPECT_THROW(IELoadPNGFromBuffer(file.data(), file.size(), &image, nullptr), EIEException);
    SetAllocationFailureHook(nullptr);
    EXPECT_LT(largest, size_t(1) << 20);
    EXPECT_EQ(image.Width(), 2);
    EXPECT_EQ(image.GetPixels_ie8(1, 1), 5);
  }
}

// A small file of honest zeros that would make a 2 GiB image: refused by the pixel ceiling, and
// read once the ceiling is raised far enough.
TEST(PNGLimits, TheSettingCapsThePixelsAccepted) {
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &file, vellum::testing::detail::AppendBytes, nullptr);
  png_set_IHDR(png, info, 16400, 16400, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> zeros(16400 / 8, 0);
  for (int y = 0; y < 16400; ++y) png_write_row(png, zeros.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  EXPECT_LT(file.size(), 300000u);
  TIEBitmap image(2, 2, ie8g, 5.0, 255);
  try {
    IELoadPNGFromBuffer(file.data(), file.size(), &image, nullptr);
    ADD_FAILURE() << "read";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot read PNG data: the image is too large (16400 x 16400 pixels, at most "
                 "268435456)");
  }
  EXPECT_EQ(image.Width(), 2);
  GetGlobalSettings()->SetMaxImagePixels(int64_t(16400) * 16400);
  IELoadPNGFromBuffer(file.data(), file.size(), &image, nullptr);
  GetGlobalSettings()->SetMaxImagePixels(int64_t(1) << 28);
  EXPECT_EQ(image.Width(), 16400);
  EXPECT_EQ(image.PixelFormat(), ie1g);
}

// File-backed images whose row buffers cannot be had after the first one (NoMoreRows): the save
// and the load fail whole, and nothing is lost or left behind.
TEST(PNGLimits, RowsThatCannotBeHadFailTheWholeOperation) {
  struct Case {
    const char* Name;
    int ColorType, BitDepth;
    bool Trans;
    TIEPixelFormat Format;
  };
  const Case cases[] = {
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, ie24RGB},
      {"gray + alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, ie8g},
      {"palette + transparency", PNG_COLOR_TYPE_PALETTE, 8, true, ie8p},
      {"1 bit", PNG_COLOR_TYPE_GRAY, 1, false, ie1g},
      {"gray", PNG_COLOR_TYPE_GRAY, 8, false, ie8g},
      {"RGB", PNG_COLOR_TYPE_RGB, 8, false, ie24RGB},
  };
  TTempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPNGFixture f;
    f.ColorType = c.ColorType;
    f.BitDepth = c.BitDepth;
    f.Width = 1001;
    f.Height = 4;
    f.Samples.assign(size_t(f.Width) * f.Height * f.Channels(), 1);
    if (c.ColorType == PNG_COLOR_TYPE_PALETTE) f.Palette.assign(2, png_color{1, 2, 3});
    if (c.Trans) f.Trans = {0, 255};
    const auto file = EncodePNG(f);
    TIEBitmap target;
    target.SetMinFileSize(0);
    ASSERT_TRUE(target.Allocate(1001, 4, c.Format, 0.0, 255));
    ASSERT_EQ(target.Location(), ieFile);
    TIOParams params;
    {
      NoMoreRows guard(size_t(target.RowLen()));
      EXPECT_THROW(IELoadPNGFromBuffer(file.data(), file.size(), &target, &params), EIEException);
    }
    EXPECT_EQ(target.PixelFormat(), c.Format);
    EXPECT_EQ(target.AlphaChannelOpt(), nullptr);
    EXPECT_EQ(target.GetPixels(1000, 3), target.GetPixels(0, 0));
    EXPECT_EQ(params.Width(), 0);

    // Saving such an image: an exception, the old file kept, nothing else left.
    const std::string name = folder.Path() + "/saved.png";
    WriteAll(name, "old");
    if (c.ColorType == PNG_COLOR_TYPE_RGB_ALPHA) target.AlphaChannel()->Fill(128);
    {
      NoMoreRows guard(size_t(target.RowLen()));
      EXPECT_THROW(IESavePNG(name, &target, nullptr), EIEException);
    }
    EXPECT_EQ(ReadAll(name), "old");
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"saved.png"});
    std::remove(name.c_str());
  }
}

}  // namespace
}  // namespace vellum
