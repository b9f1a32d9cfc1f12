/*
 * Pins down how a TIOParams record starts, resets, copies and ties itself to a bitmap.
 * SetDefaultParams must bring back what a fresh record holds and Assign must carry fields across,
 * so fields are first moved off their defaults; otherwise a call that did nothing would pass. The
 * bitmap tests go through TIEBitmap::Params, which makes the record on demand. The last test reads
 * the shared global settings, so it passes just when code that switched them earlier in the same
 * process has put them back.
 */
#include <gtest/gtest.h>

#include "imaging/imaging.h"

namespace vellum {
namespace {

TEST(IOParams, FreshRecordAndPlainWrites) {
  TIOParams p;
  EXPECT_EQ(p.BitsPerSample(), 8);
  EXPECT_EQ(p.SamplesPerPixel(), 3);
  EXPECT_FALSE(p.BMP_HandleTransparency());
  p.SetSamplesPerPixel(4);
  EXPECT_EQ(p.SamplesPerPixel(), 4);
  p.SetBitsPerSample(-7);  // stored as given, no validation
  EXPECT_EQ(p.BitsPerSample(), -7);
  p.SetBMP_HandleTransparency(true);
  p.SetDefaultParams();
  EXPECT_EQ(p.BitsPerSample(), 8);
  EXPECT_EQ(p.SamplesPerPixel(), 3);
  EXPECT_FALSE(p.BMP_HandleTransparency());
}

TEST(IOParams, AssignCopiesTheFields) {
  TIOParams a, b;
  a.SetBitsPerSample(16);
  a.SetSamplesPerPixel(4);
  a.SetBMP_HandleTransparency(true);
  b.Assign(&a);
  EXPECT_EQ(b.BitsPerSample(), 16);
  EXPECT_EQ(b.SamplesPerPixel(), 4);
  EXPECT_TRUE(b.BMP_HandleTransparency());
}

// Bits counts one sample, not the pixel: ie48RGB gives 16 bits x 3 samples. ie32RGB gives 8 x 4
// and is the one row that turns BMP_HandleTransparency on; ieCMYK also has four samples but leaves
// it off.
TEST(IOParams, UpdateBitDepthTable) {
  struct Case {
    TIEPixelFormat Format;
    int32_t Bits, Samples;
    bool Transparency;
  };
  const Case cases[] = {
      {ie1g, 1, 1, false},   {ie8p, 8, 1, false},     {ie8g, 8, 1, false},
      {ie16g, 16, 1, false}, {ie24RGB, 8, 3, false},  {ie32f, 32, 1, false},
      {ieCMYK, 8, 4, false}, {ie48RGB, 16, 3, false}, {ieCIELab, 8, 3, false},
      {ie32RGB, 8, 4, true},
  };
  for (const Case& c : cases) {
    TIOParams p;
    p.UpdateBitDepth(c.Format, 0);
    EXPECT_EQ(p.BitsPerSample(), c.Bits) << int(c.Format);
    EXPECT_EQ(p.SamplesPerPixel(), c.Samples) << int(c.Format);
    EXPECT_EQ(p.BMP_HandleTransparency(), c.Transparency) << int(c.Format);
  }
}

TEST(IOParams, BitmapRecordIsCreatedOnceAndTakesTheSize) {
  TIEBitmap bmp(7, 5, ie24RGB);
  EXPECT_FALSE(bmp.ParamsEnabled());
  // The first Params call creates the record, so ParamsEnabled turns true only from here; the
  // second call must return the same pointer.
  TIOParams* p = bmp.Params();
  EXPECT_TRUE(bmp.ParamsEnabled());
  EXPECT_EQ(bmp.Params(), p);
  EXPECT_EQ(p->AttachedTo(), &bmp);
  EXPECT_EQ(p->Width(), 7);
  EXPECT_EQ(p->Height(), 5);
  bmp.SetParamsEnabled(false);
  EXPECT_FALSE(bmp.ParamsEnabled());
}

TEST(IOParams, OnlyAnImageIsRecordedAsTheOwner) {
  // A plain TObject is accepted as constructor argument but leaves AttachedTo null; a bitmap is
  // recorded, and its size is taken over at once.
  TObject other;
  EXPECT_EQ(TIOParams(&other).AttachedTo(), nullptr);
  TIEBitmap bmp(2, 1, ie24RGB);
  EXPECT_EQ(TIOParams(&bmp).AttachedTo(), &bmp);
  EXPECT_EQ(TIOParams(&bmp).Width(), 2);
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// The codec fields: defaults, reset by SetDefaultParams, copied whole by Assign.
TEST(IOParams, CodecFieldsResetAndCopy) {
  // Run on a fresh record and again after the reset, so both are held to the same list of values.
  auto ExpectDefaults = [](const TIOParams& p) {
    EXPECT_EQ(p.ImageCount(), 1);
    EXPECT_EQ(p.ImageIndex(), 0);
    EXPECT_EQ(p.JPEG_Quality(), 90);
    EXPECT_EQ(p.WEBP_Quality(), 90);
    EXPECT_FALSE(p.WEBP_Lossless());
    EXPECT_EQ(p.TIFF_Compression(), ioTIFF_Deflate);
    EXPECT_EQ(p.PNG_Compression(), ioPNG_Default);
    EXPECT_EQ(p.EXIF_Orientation(), 0);
    EXPECT_FALSE(p.EXIF_OrientationApplied());
    EXPECT_TRUE(p.EXIF_Data().empty());
    EXPECT_TRUE(p.ICC_Profile().empty());
    EXPECT_FALSE(p.ICC_ProfileApplied());
  };
  TIOParams a;
  ExpectDefaults(a);
  a.SetImageCount(5);
  a.SetImageIndex(3);
  a.SetJPEG_Quality(40);
  a.SetWEBP_Quality(20);
  a.SetWEBP_Lossless(true);
  a.SetTIFF_Compression(ioTIFF_LZW);
  a.SetPNG_Compression(ioPNG_Fast);
  a.SetEXIF_Orientation(6);
  a.SetEXIF_OrientationApplied(true);
  a.SetEXIF_Data({4, 5});
  a.SetICC_Profile({1, 2, 3});
  a.SetICC_ProfileApplied(true);
  TIOParams b;
  b.Assign(&a);
  EXPECT_EQ(b.ImageCount(), 5);
  EXPECT_EQ(b.ImageIndex(), 3);
  EXPECT_EQ(b.JPEG_Quality(), 40);
  EXPECT_EQ(b.WEBP_Quality(), 20);
  EXPECT_TRUE(b.WEBP_Lossless());
  EXPECT_EQ(b.TIFF_Compression(), ioTIFF_LZW);
  EXPECT_EQ(b.PNG_Compression(), ioPNG_Fast);
  EXPECT_EQ(b.EXIF_Orientation(), 6);
  EXPECT_TRUE(b.EXIF_OrientationApplied());
  EXPECT_EQ(b.EXIF_OrientationToWrite(), 1);  // the pixels were turned upright
  EXPECT_EQ(b.EXIF_Data(), (std::vector<uint8_t>{4, 5}));
  EXPECT_EQ(b.ICC_Profile(), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(b.ICC_ProfileApplied());
  EXPECT_EQ(b.ProfileToWrite(), nullptr);  // the pixels are sRGB already
  // ProfileToWrite depends on the applied flag, not just on the stored bytes: with the flag
  // cleared, the same three-byte profile is offered for writing again.
  b.SetICC_ProfileApplied(false);
  ASSERT_NE(b.ProfileToWrite(), nullptr);
  b.SetDefaultParams();
  ExpectDefaults(b);
}

TEST(IOParams, ReaderSettingsDefaults) {
  // 1 << 28 is 268435456 pixels, the limit quoted in the JPEG reader's "too large" message.
  EXPECT_EQ(GetGlobalSettings()->MaxImagePixels(), int64_t(1) << 28);
  EXPECT_TRUE(GetGlobalSettings()->ApplyEXIFOrientation());
  EXPECT_TRUE(GetGlobalSettings()->ApplyColorProfile());
}

}  // namespace
}  // namespace vellum
