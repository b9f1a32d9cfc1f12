// Partial loads: with TIOParams::LoadPartial a PNG or JPEG cut short loads with the rows it held
// and the rest transparent, and says so; without it (the default) the cut file is an error, as
// every damaged file is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "io/io_helpers.h"

namespace vellum {
namespace {

using TLoad = void (*)(const uint8_t*, size_t, TIEBitmap*, TIOParams*);
using TSave = std::vector<uint8_t> (*)(TIEBitmap*, TIOParams*);

struct TPartialCase {
  const char* Name;
  TSave Save;
  TLoad Load;
  TIEPixelFormat Format;
  bool Alpha;
};
const TPartialCase kCases[] = {
    {"PNG RGB", IESavePNGToBuffer, IELoadPNGFromBuffer, ie24RGB, false},
    {"PNG RGB + alpha", IESavePNGToBuffer, IELoadPNGFromBuffer, ie24RGB, true},
    {"PNG gray 16-bit", IESavePNGToBuffer, IELoadPNGFromBuffer, ie16g, false},
    {"JPEG RGB", IESaveJPEGToBuffer, IELoadJPEGFromBuffer, ie24RGB, false},
    {"JPEG gray", IESaveJPEGToBuffer, IELoadJPEGFromBuffer, ie8g, false},
};

// 96 x 80 of busy pixels, so that the file's bytes spread over its rows.
void Busy(TIEBitmap& b, TIEPixelFormat Format, bool Alpha) {
  b.Allocate(96, 80, ie24RGB);
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      b.SetPixels(x, y,
                  TRGB(uint8_t((x * 7 + y * 13) ^ (x * y)), uint8_t(x * 3 + y), uint8_t(y * 5)));
  b.SetPixelFormat(Format);
  if (Alpha)
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) b.SetAlpha(x, y, uint8_t(100 + (x + y) % 100));
}

std::vector<uint8_t> Row(TIEBitmap& b, int32_t y) {
  const int64_t bytes = (int64_t(b.Width()) * b.BitCount() + 7) / 8;
  const uint8_t* r = b.GetScanline(y);
  return std::vector<uint8_t>(r, r + bytes);
}

TEST(PartialLoad, ACutFileGivesTheRowsItHeldAndTheRestTransparentWhenAskedFor) {
  for (const TPartialCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap source;
    Busy(source, c.Format, c.Alpha);
    const std::vector<uint8_t> file = c.Save(&source, nullptr);
    // What the whole file reads as (JPEG is lossy): the rows a cut file keeps must be these.
    TIEBitmap whole;
    TIOParams wholeParams;
    wholeParams.SetLoadPartial(true);
    c.Load(file.data(), file.size(), &whole, &wholeParams);
    EXPECT_FALSE(wholeParams.Partial());

    const size_t cut = file.size() * 6 / 10;
    TIEBitmap strict(3, 3, ie8g);
    TIOParams strictParams;
    EXPECT_THROW(c.Load(file.data(), cut, &strict, &strictParams), EIEException);
    EXPECT_EQ(strict.Width(), 3);  // untouched, as after any failed read

    TIEBitmap got;
    TIOParams params;
    params.SetLoadPartial(true);
    ASSERT_NO_THROW(c.Load(file.data(), cut, &got, &params));
    EXPECT_TRUE(params.Partial());
    ASSERT_EQ(got.Width(), whole.Width());
    ASSERT_EQ(got.Height(), whole.Height());
    EXPECT_EQ(got.PixelFormat(), whole.PixelFormat());
    TIEBitmap* alpha = got.AlphaChannelOpt();
    ASSERT_NE(alpha, nullptr);
    // Rows 0 .. k - 1 as the whole file has them, rows k .. on zero and transparent.
    int32_t k = 0;
    while (k < got.Height() && alpha->GetScanline(k)[0] != 0) ++k;
    EXPECT_GT(k, 0);
    EXPECT_LT(k, got.Height());
    const std::vector<uint8_t> zeros(Row(got, 0).size(), 0);
    const std::vector<uint8_t> clear(size_t(got.Width()), 0);
    int32_t wrong = 0;
    for (int32_t y = 0; y < got.Height(); ++y) {
      const std::vector<uint8_t> a(alpha->GetScanline(y), alpha->GetScanline(y) + got.Width());
      if (y < k) {
        wrong += Row(got, y) != Row(whole, y);
        if (c.Alpha) {
          TIEBitmap* wa = whole.AlphaChannelOpt();
          wrong += a != std::vector<uint8_t>(wa->GetScanline(y), wa->GetScanline(y) + got.Width());
        } else {
          wrong += a != std::vector<uint8_t>(size_t(got.Width()), 255);
        }
      } else {
        wrong += Row(got, y) != zeros || a != clear;
      }
    }
    EXPECT_EQ(wrong, 0);
    // Cut before its first row, a file is an error even so.
    TIEBitmap none;
    EXPECT_THROW(c.Load(file.data(), 40, &none, &params), EIEException);
  }
}

TEST(PartialLoad, EveryReaderSaysWhetherItsLoadWasPartial) {
  TIEBitmap image;
  Busy(image, ie24RGB, false);
  TIOParams params;
  params.SetLoadPartial(true);
  params.SetPartial(true);
  const std::vector<uint8_t> png = IESavePNGToBuffer(&image, nullptr);
  IELoadPNGFromBuffer(png.data(), png.size() / 2, &image, &params);
  ASSERT_TRUE(params.Partial());
  for (TIOFileType type : {ioPNG, ioJPEG, ioWEBP, ioTIFF, ioGIF, ioBMP}) {
    const TIEFileFormatInfo* format = IEFileFormat(type);
    SCOPED_TRACE(format->Name);
    TIEBitmap source(4, 3, ie24RGB, 0.0, 255);
    const std::vector<uint8_t> file = testing::SavedBytes(format, &source);
    params.SetPartial(true);
    format->LoadBuffer(file.data(), file.size(), &image, &params);
    EXPECT_FALSE(params.Partial());
  }
  TIOParams copy;
  copy.Assign(&params);
  EXPECT_TRUE(copy.LoadPartial());
  copy.SetDefaultParams();
  EXPECT_FALSE(copy.LoadPartial());
}

}  // namespace
}  // namespace vellum
