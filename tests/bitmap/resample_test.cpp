/*
 * Checks image scaling and Gaussian blur against pixel values worked out apart from the code under
 * test. The usual path is to fill a source row by row, create a destination whose size sets the
 * scale factor, run the call, then read the rows back and compare bytes or samples. The blur has
 * no destination, so its tests read the result from the image they filled. Apart from the constant
 * filter list and the helper functions the tests share nothing; they build their own images and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bitmap/scanline_fixture.h"
#include "imaging/imaging.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::PutRow;
using testing::PutSamples;
using testing::RowBytes;
using testing::RowSamples;

// The tests that claim to hold for every filter loop over this hand-kept list, so a filter added
// to the enum goes untested there until it is listed here too.
constexpr TResampleFilter kAllFilters[] = {
    rfNone,      rfTriangle, rfHermite,   rfBell,      rfBSpline,
    rfLanczos3,  rfMitchell, rfNearest,   rfLinear,    rfFastLinear,
    rfBilinear,  rfBicubic,  rfProjectBW, rfProjectWB, rfWICNearestNeighbor,
    rfWICLinear, rfWICCubic, rfWICFant,   rfWICCubicHQ};

// A one-row ie8g image holding Gray.
std::unique_ptr<TIEBitmap> GrayRow(const std::vector<uint8_t>& Gray) {
  auto b = std::make_unique<TIEBitmap>(static_cast<int32_t>(Gray.size()), 1, ie8g);
  PutRow(*b, 0, Gray);
  return b;
}

// Both images are one row high, so the result shows the horizontal kernel alone. The scale factor
// is the length of Gray over Width: four pixels into a Width of 2 reduces by 2.
std::vector<uint8_t> ResampleGrayRow(const std::vector<uint8_t>& Gray, int32_t Width,
                                     TResampleFilter Filter) {
  auto src = GrayRow(Gray);
  TIEBitmap dst(Width, 1, ie8g);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
  // compile in a function that returns a vector.
  EXPECT_TRUE(IEResampleBitmap(src.get(), &dst, Filter));
  return RowBytes(dst, 0, static_cast<size_t>(Width));
}

// Some kernels smooth even at 1:1: a B-spline weighs neighbours 1/6, 2/3, 1/6. Exact equality for
// the whole list therefore requires that equal sizes bypass the kernel. The rows mix extremes with
// small steps, so that softening, a swapped row or swapped channels would show.
TEST(Resample, EqualSizeGivesBackTheSourceForEveryFilter) {
  const std::vector<std::vector<uint8_t>> rows = {{1, 2, 3, 250, 251, 252, 7, 8, 9},
                                                  {0, 255, 128, 17, 34, 51, 99, 0, 200}};
  TIEBitmap src(3, 2, ie24RGB);
  for (int y = 0; y < 2; ++y) PutRow(src, y, rows[y]);
  for (TResampleFilter f : kAllFilters) {
    TIEBitmap dst(3, 2, ie24RGB);
    ASSERT_TRUE(IEResampleBitmap(&src, &dst, f)) << int(f);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(RowBytes(dst, y, 9), rows[y]) << "filter " << int(f);
  }
}

// Expected values derived by hand from the kernels: pixel centres at (d + 0.5) * scale - 0.5,
// positions beyond the edge read the edge pixel, kernels widened by the factor when reducing.
struct TRowCase {
  const char* name;
  TResampleFilter filter;
  std::vector<uint8_t> src;
  // Its length is also the destination width, so adding or dropping an entry changes the scale
  // factor of the case.
  std::vector<uint8_t> expected;
};

TEST(Resample, OneRowByKernel) {
  // The position formula decides which pixels count. For nearest 0.5x the first centre is 0.5 * 2
  // - 0.5 = 0.5, midway between pixels 0 and 1, and the tie goes to pixel 1, hence 20. For
  // bilinear 0.5x it gives 0 * 0.125 + 0 * 0.375 + 64 * 0.375 + 128 * 0.125 = 40. For area 4 to 3
  // the middle pixel takes 2/3 each of 40 and 80, divided by 4/3, which is 60.
  const TRowCase cases[] = {
      {"nearest 2x", rfNone, {10, 20}, {10, 10, 20, 20}},
      {"nearest 0.5x takes the pixel under each centre", rfNearest, {10, 20, 30, 40}, {20, 40}},
      {"bilinear 2x", rfBilinear, {0, 200}, {0, 50, 150, 200}},
      // Weights 0.125, 0.375, 0.375, 0.125 around each centre, the edge counted twice.
      {"bilinear 0.5x widens the triangle", rfBilinear, {0, 64, 128, 192}, {40, 152}},
      {"fast linear 0.5x keeps two taps", rfFastLinear, {0, 64, 128, 192}, {32, 160}},
      // Keys weights at offsets 0.25 and 0.75: -9/128, 111/128, 29/128, -3/128 (and mirrored);
      // the first pixel undershoots to -7.03 and is clamped to 0.
      {"bicubic 2x", rfBicubic, {0, 100, 200, 100}, {0, 18, 73, 130, 189, 187, 123, 93}},
      {"bicubic 0.5x", rfWICCubic, {0, 100, 200, 100}, {61, 148}},
      {"area 0.5x", rfWICFant, {10, 20, 30, 50}, {15, 40}},
      // 4 to 3: each destination pixel covers 4/3 of a source pixel.
      {"area 4 to 3", rfWICFant, {0, 40, 80, 120}, {10, 60, 110}},
      {"projection BW on gray takes the darkest", rfProjectBW, {9, 3, 200, 100}, {3, 100}},
      {"projection WB on gray takes the lightest", rfProjectWB, {9, 3, 200, 100}, {9, 200}},
  };
  for (const TRowCase& c : cases)
    EXPECT_EQ(ResampleGrayRow(c.src, static_cast<int32_t>(c.expected.size()), c.filter), c.expected)
        << c.name;
}

// Along an axis the four positions weigh the second source pixel 0, 0.25, 0.75 and 1. Blue rises
// by 64 across and 128 down, so pixel (1,1) is 0.25 * 64 + 0.25 * 128 = 48. The unequal steps
// would expose swapped axes.
TEST(Resample, BilinearTwoByTwoToFourByFourIsTheProductOfBothAxes) {
  TIEBitmap src(2, 2, ie24RGB);
  // b = 0 / 64 over 128 / 192; g and r constant, so they must stay so.
  PutRow(src, 0, {0, 10, 20, 64, 10, 20});
  PutRow(src, 1, {128, 10, 20, 192, 10, 20});
  TIEBitmap dst(4, 4, ie24RGB);
  ASSERT_TRUE(IEResampleBitmap(&src, &dst, rfTriangle));
  const uint8_t blue[4][4] = {
      {0, 16, 48, 64}, {32, 48, 80, 96}, {96, 112, 144, 160}, {128, 144, 176, 192}};
  for (int y = 0; y < 4; ++y) {
    const std::vector<uint8_t> row = RowBytes(dst, y, 12);
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(row[x * 3], blue[y][x]) << x << "," << y;
      EXPECT_EQ(row[x * 3 + 1], 10);
      EXPECT_EQ(row[x * 3 + 2], 20);
    }
  }
}

// Resamples a constant image of Format (every pixel Pixel, given as bytes) to two other sizes with
// every filter and checks every byte of every pixel.
void ExpectConstantStaysConstant(TIEPixelFormat Format, const std::vector<uint8_t>& Pixel) {
  TIEBitmap src(5, 3, Format);
  std::vector<uint8_t> row;
  for (int x = 0; x < 5; ++x) row.insert(row.end(), Pixel.begin(), Pixel.end());
  for (int y = 0; y < 3; ++y) PutRow(src, y, row);
  // From 5x3 these enlarge both axes, reduce both, and reduce the width while enlarging the
  // height.
  const int sizes[][2] = {{11, 7}, {2, 2}, {3, 8}};
  for (TResampleFilter f : kAllFilters)
    for (const auto& s : sizes) {
      TIEBitmap dst(s[0], s[1], Format);
      // A failing ASSERT leaves this helper but not the calling test, so the remaining formats are
      // still checked.
      ASSERT_TRUE(IEResampleBitmap(&src, &dst, f));
      for (int y = 0; y < s[1]; ++y) {
        const std::vector<uint8_t> got = RowBytes(dst, y, Pixel.size() * s[0]);
        for (int x = 0; x < s[0]; ++x)
          ASSERT_EQ(std::vector<uint8_t>(got.begin() + x * Pixel.size(),
                                         got.begin() + (x + 1) * Pixel.size()),
                    Pixel)
              << "format " << int(Format) << " filter " << int(f) << " size " << s[0] << "x" << s[1]
              << " at " << x << "," << y;
      }
    }
}

// Gives the in-memory bytes of the samples in the machine's own byte order, so that wide formats
// can go through the same byte-based helper: three uint16_t values become the six bytes of one
// ie48RGB pixel.
template <class T>
std::vector<uint8_t> Bytes(std::initializer_list<T> Samples) {
  std::vector<uint8_t> b(Samples.size() * sizeof(T));
  std::memcpy(b.data(), std::data(Samples), b.size());
  return b;
}

// Values at or next to the ends of the range, such as 0, 255 and 65535, catch results that wrap
// instead of being clamped. 0.3f has no exact binary form, and since bytes are compared the result
// must match it bit for bit.
TEST(Resample, ConstantImagesStayConstantUnderEveryFilter) {
  ExpectConstantStaysConstant(ie8g, {77});
  ExpectConstantStaysConstant(ie24RGB, {10, 200, 255});
  ExpectConstantStaysConstant(ie32RGB, {1, 128, 254, 33});
  ExpectConstantStaysConstant(ieCMYK, {0, 255, 3, 90});
  ExpectConstantStaysConstant(ieCIELab, {180, static_cast<uint8_t>(-100), 60});
  ExpectConstantStaysConstant(ie16g, Bytes<uint16_t>({65535}));
  ExpectConstantStaysConstant(ie48RGB, Bytes<uint16_t>({1, 40000, 65534}));
  ExpectConstantStaysConstant(ie32f, Bytes<float>({0.3f}));
}

TEST(Resample, LabChannelsAAndBAreSigned) {
  // a = -10 and +10 average to 0, not to the -128 that unsigned bytes would give.
  TIEBitmap src(2, 1, ieCIELab);
  // As unsigned bytes -10 is 246, and (246 + 10) / 2 = 128, which reads back as -128. The third
  // channel makes the same trap with -120 and 120, while the first is plainly unsigned: (100 +
  // 200) / 2 = 150.
  PutRow(src, 0, {100, static_cast<uint8_t>(-10), static_cast<uint8_t>(-120), 200, 10, 120});
  TIEBitmap dst(1, 1, ieCIELab);
  ASSERT_TRUE(IEResampleBitmap(&src, &dst, rfWICFant));
  EXPECT_EQ(RowBytes(dst, 0, 3), (std::vector<uint8_t>{150, 0, 0}));
}

// The steps are too fine for an 8-bit intermediate: 1000 and 1004 would both scale to 4 and come
// out equal. The weights 0.25 and 0.75 are exact in binary, so the floats can be compared with EQ.
TEST(Resample, SixteenBitAndFloatKeepTheirPrecision) {
  TIEBitmap src16(2, 1, ie16g);
  PutSamples<uint16_t>(src16, 0, {1000, 1004});
  TIEBitmap dst16(4, 1, ie16g);
  ASSERT_TRUE(IEResampleBitmap(&src16, &dst16, rfBilinear));
  EXPECT_EQ(RowSamples<uint16_t>(dst16, 0, 4), (std::vector<uint16_t>{1000, 1001, 1003, 1004}));

  TIEBitmap srcf(2, 1, ie32f);
  PutSamples<float>(srcf, 0, {0.0f, 1.0f});
  TIEBitmap dstf(4, 1, ie32f);
  ASSERT_TRUE(IEResampleBitmap(&srcf, &dstf, rfBilinear));
  EXPECT_EQ(RowSamples<float>(dstf, 0, 4), (std::vector<float>{0.0f, 0.25f, 0.75f, 1.0f}));
}

// The highest bit is the leftmost pixel and a set bit is white. So 10111111 splits into the pairs
// 10, 11, 11, 11, where taking the darkest gives 0111 and the lightest 1111.
TEST(Resample, OneBitProjectionsAndGrayExpansion) {
  struct TCase {
    TResampleFilter filter;
    uint8_t src, expected;  // eight source pixels, four destination pixels in the high nibble
  } cases[] = {
      {rfProjectBW, 0b10111111, 0b01110000},  // one black pixel blackens its pair
      {rfProjectWB, 0b10111111, 0b11110000}, {rfProjectBW, 0b00000001, 0b00000000},
      {rfProjectWB, 0b00000001, 0b00010000},  // one white pixel whitens its pair
      {rfWICFant, 0b11001001, 0b10110000},    // pairs average to 255, 0, 127.5, 127.5: rounds to
                                              // white
  };
  for (const TCase& c : cases) {
    TIEBitmap src(8, 1, ie1g);
    PutRow(src, 0, {c.src, 0, 0, 0});
    TIEBitmap dst(4, 1, ie1g);
    ASSERT_TRUE(IEResampleBitmap(&src, &dst, c.filter));
    // The whole byte is compared, so the four unused low bits of the destination must be zero as
    // well.
    EXPECT_EQ(RowBytes(dst, 0, 1)[0], c.expected) << int(c.filter) << " " << int(c.src);
  }

  // Black, white enlarged into gray and 24-bit: the same linear ramp.
  TIEBitmap bw(2, 1, ie1g);
  PutRow(bw, 0, {0b01000000});
  TIEBitmap gray(4, 1, ie8g);
  ASSERT_TRUE(IEResampleBitmap(&bw, &gray, rfLinear));
  // 0.25 * 255 = 63.75 rounds to 64 and 0.75 * 255 = 191.25 rounds to 191.
  EXPECT_EQ(RowBytes(gray, 0, 4), (std::vector<uint8_t>{0, 64, 191, 255}));
  TIEBitmap rgb(4, 1, ie24RGB);
  ASSERT_TRUE(IEResampleBitmap(&bw, &rgb, rfLinear));
  EXPECT_EQ(RowBytes(rgb, 0, 12),
            (std::vector<uint8_t>{0, 0, 0, 64, 64, 64, 191, 191, 191, 255, 255, 255}));
}

// Indices are labels, not intensities: blending 3 and 200 would yield an index with an unrelated
// colour. Hence rfBicubic is requested yet plain repetition is expected. The palette entries must
// come along, or the copied indices would mean nothing in the destination.
TEST(Resample, PaletteImagesUseNearestAndTakeThePalette) {
  TIEBitmap src(2, 1, ie8p);
  src.SetPalette(3, TRGB(1, 2, 3));
  src.SetPalette(200, TRGB(4, 5, 6));
  PutRow(src, 0, {3, 200});
  TIEBitmap dst(4, 1, ie8p);
  ASSERT_TRUE(IEResampleBitmap(&src, &dst, rfBicubic));
  EXPECT_EQ(RowBytes(dst, 0, 4), (std::vector<uint8_t>{3, 3, 200, 200}));
  EXPECT_EQ(dst.GetPalette(3), TRGB(1, 2, 3));
  EXPECT_EQ(dst.GetPalette(200), TRGB(4, 5, 6));
}

TEST(Resample, RefusesMismatchedOrEmptyImagesAndLeavesDestUntouched) {
  TIEBitmap src(2, 2, ie24RGB);
  TIEBitmap gray(4, 4, ie8g);
  // Filled with 9 so that a write made before the format mismatch is noticed would show in the
  // final check.
  for (int y = 0; y < 4; ++y) PutRow(gray, y, {9, 9, 9, 9});
  TIEBitmap empty;
  TIEBitmap rgb(4, 4, ie24RGB);
  EXPECT_FALSE(IEResampleBitmap(&src, &gray, rfBilinear));
  EXPECT_FALSE(IEResampleBitmap(&empty, &rgb, rfBilinear));
  EXPECT_FALSE(IEResampleBitmap(&src, &empty, rfBilinear));
  // Source and destination may not be the same image, unlike for the blur.
  EXPECT_FALSE(IEResampleBitmap(&src, &src, rfBilinear));
  EXPECT_FALSE(IEResampleBitmap(nullptr, &rgb, rfBilinear));
  // A value outside the enum must be refused, not treated as some default filter.
  EXPECT_FALSE(IEResampleBitmap(&src, &rgb, static_cast<TResampleFilter>(99)));
  for (int y = 0; y < 4; ++y) EXPECT_EQ(RowBytes(gray, y, 4), (std::vector<uint8_t>{9, 9, 9, 9}));
}

TEST(Resample, RectangleEdgesActAsTheImageEdges) {
  // Columns 1-2 of two rows: nothing of column 0 or 3, nor of the other row, leaks in.
  TIEBitmap src(4, 2, ie8g);
  PutRow(src, 0, {0, 100, 200, 50});
  PutRow(src, 1, {9, 9, 9, 9});
  TIEBitmap dst(4, 1, ie8g);
  ASSERT_TRUE(IEResampleRect(&src, 1, 0, 2, 1, &dst, rfBilinear));
  // The first centre lies at -0.25 within the rectangle. Reading column 0 there would give 0.75 *
  // 100 + 0.25 * 0 = 75 instead of 100, and reading column 3 at the other end would pull 200 down
  // likewise.
  EXPECT_EQ(RowBytes(dst, 0, 4), (std::vector<uint8_t>{100, 125, 175, 200}));
  // In order: negative left edge, right edge at 3 + 2 = 5 of 4 columns, bottom edge at 1 + 2 = 3
  // of 2 rows, and zero width. Rectangles are refused, not clipped to the image.
  const int bad[][4] = {{-1, 0, 2, 1}, {3, 0, 2, 1}, {0, 1, 1, 2}, {0, 0, 0, 1}};
  for (const auto& r : bad)
    EXPECT_FALSE(IEResampleRect(&src, r[0], r[1], r[2], r[3], &dst, rfBilinear)) << r[0] << r[1];
}

// Rows in a temporary file or a platform bitmap: the same pixels as in memory, for scaling and for
// the blur, which reads and writes the same image.
TEST(Resample, FileAndPlatformBitmapStorageGiveTheSamePixels) {
  testing::TTempFolder folder;
  auto make = [](TIELocation location, int32_t w, int32_t h) {
    auto b = std::make_unique<TIEBitmap>();
    b->SetLocation(location);
    // Location and threshold are set before Allocate. The threshold of 0 lets even this tiny image
    // go to a file, and the check on Location below makes sure that the runs really compare
    // different storage.
    b->SetMinFileSize(location == ieFile ? 0 : 1 << 30);
    EXPECT_TRUE(b->Allocate(w, h, ie24RGB));
    EXPECT_EQ(b->Location(), location);
    return b;
  };
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < 5; ++y) {
    std::vector<uint8_t> row;
    for (int i = 0; i < 15; ++i) row.push_back(static_cast<uint8_t>((y * 37 + i * 11) % 256));
    rows.push_back(row);
  }
  auto run = [&](TIELocation location) {
    auto src = make(location, 5, 5);
    for (int y = 0; y < 5; ++y) PutRow(*src, y, rows[y]);
    auto dst = make(location, 7, 3);
    EXPECT_TRUE(IEResampleBitmap(src.get(), dst.get(), rfBicubic));
    // Must follow the resampling, because it overwrites the source in place.
    IEGaussianBlur(src.get(), 1.2);
    std::vector<std::vector<uint8_t>> out;
    for (int y = 0; y < 3; ++y) out.push_back(RowBytes(*dst, y, 21));
    for (int y = 0; y < 5; ++y) out.push_back(RowBytes(*src, y, 15));
    return out;
  };
  const auto memory = run(ieMemory);
  EXPECT_EQ(run(ieFile), memory);
  EXPECT_EQ(run(ieTBitmap), memory);
}

// The handler is attached after the destination is created, so just the resampling is counted: one
// notification for the image, not one for each of its three rows.
TEST(Resample, DestinationRaisesChanged) {
  TIEBitmap src(2, 2, ie8g);
  PutRow(src, 0, {0, 0});
  PutRow(src, 1, {0, 0});
  TIEBitmap dst(3, 3, ie8g);
  int changes = 0;
  dst.SetOnChanged([&](TObject*) { ++changes; });
  ASSERT_TRUE(IEResampleBitmap(&src, &dst, rfBilinear));
  EXPECT_EQ(changes, 1);
}

// ---- Gaussian blur ---------------------------------------------------------------------------

// The normalised kernel of standard deviation 1 cut at 3: exp(-t^2 / 2) / sum.
double Gauss1(int t) {
  double sum = 0;
  for (int k = -3; k <= 3; ++k) sum += std::exp(-k * k / 2.0);
  return std::abs(t) > 3 ? 0.0 : std::exp(-t * t / 2.0) / sum;
}

TEST(GaussianBlur, ConstantImagesStayConstant) {
  for (TIEPixelFormat f : {ie24RGB, ie32RGB, ie8g}) {
    TIEBitmap b(7, 5, f);
    const int bytes = IEBitsPerPixel(f) / 8;
    std::vector<uint8_t> row;
    // Gives each channel its own value, 40, 90, 140 and, with four bytes, 190, so mixing between
    // channels would show.
    for (int i = 0; i < 7 * bytes; ++i) row.push_back(static_cast<uint8_t>(40 + i % bytes * 50));
    for (int y = 0; y < 5; ++y) PutRow(b, y, row);
    IEGaussianBlur(&b, 2.5);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(RowBytes(b, y, row.size()), row) << int(f);
  }
}

// The impulse sits at (4,4) and the kernel reaches 3 pixels, so it stays within 1 to 7 and no
// weight folds back at an edge. That is why the result is the plain product of two 1D kernels and
// the sum stays 1.
TEST(GaussianBlur, ImpulseSpreadsAsTheKernelSymmetricallyAndKeepsItsSum) {
  TIEBitmap b(9, 9, ie32f);
  TIEBitmap gray(9, 9, ie8g);
  for (int y = 0; y < 9; ++y) {
    PutSamples<float>(b, y, std::vector<float>(9, 0.0f));
    PutRow(gray, y, std::vector<uint8_t>(9, 0));
  }
  std::vector<float> centre(9, 0.0f);
  centre[4] = 1.0f;
  PutSamples<float>(b, 4, centre);
  std::vector<uint8_t> g(9, 0);
  g[4] = 255;
  PutRow(gray, 4, g);
  IEGaussianBlur(&b, 1.0);
  IEGaussianBlur(&gray, 1.0);
  double sum = 0;
  for (int y = 0; y < 9; ++y) {
    const std::vector<float> row = RowSamples<float>(b, y, 9);
    for (int x = 0; x < 9; ++x) {
      EXPECT_NEAR(row[x], Gauss1(x - 4) * Gauss1(y - 4), 1e-7) << x << "," << y;
      // Exact equality, not NEAR: mirrored pixels must come out as identical floats.
      EXPECT_EQ(row[x], row[8 - x]);
      sum += row[x];
    }
    EXPECT_EQ(row, RowSamples<float>(b, 8 - y, 9));
  }
  EXPECT_NEAR(sum, 1.0, 1e-6);

  // The same in bytes: 255 * w(dx) * w(dy), rounded.
  const uint8_t quadrant[4][4] = {{41, 25, 5, 0}, {25, 15, 3, 0}, {5, 3, 1, 0}, {0, 0, 0, 0}};
  for (int y = 0; y < 9; ++y) {
    const std::vector<uint8_t> row = RowBytes(gray, y, 9);
    for (int x = 0; x < 9; ++x) {
      const int dx = std::abs(x - 4), dy = std::abs(y - 4);
      EXPECT_EQ(row[x], dx > 3 || dy > 3 ? 0 : quadrant[dy][dx]) << x << "," << y;
    }
  }
}

TEST(GaussianBlur, EdgesExtendTheirOwnPixels) {
  // Left of the first pixel the row continues with 255: its weight folds onto pixel 0.
  TIEBitmap b(5, 1, ie8g);
  PutRow(b, 0, {255, 0, 0, 0, 0});
  IEGaussianBlur(&b, 1.0);
  // Pixel 0 gets the weights for distances 0 to 3 on one side, 0.6995 * 255 = 178.4. Pixel 1 gets
  // those for 1 to 3, 0.3005 * 255 = 76.6, and pixel 2 those for 2 and 3, 14.9.
  EXPECT_EQ(RowBytes(b, 0, 5), (std::vector<uint8_t>{178, 77, 15, 1, 0}));
}

// Zero, negative and NaN radii leave the image as it is, while an excessive one throws. NaN needs
// its own attention because it compares false with everything, so a test such as radius <= 0 lets
// it through. Palette images and null are ignored without an exception.
TEST(GaussianBlur, BadRadiiAndFormats) {
  TIEBitmap b(3, 1, ie8g);
  PutRow(b, 0, {0, 255, 0});
  IEGaussianBlur(&b, 0);
  IEGaussianBlur(&b, -1);
  IEGaussianBlur(&b, std::nan(""));
  EXPECT_EQ(RowBytes(b, 0, 3), (std::vector<uint8_t>{0, 255, 0}));
  EXPECT_THROW(IEGaussianBlur(&b, 2e6), EIEException);
  TIEBitmap p(3, 1, ie8p);
  PutRow(p, 0, {0, 255, 0});
  IEGaussianBlur(&p, 1.0);
  EXPECT_EQ(RowBytes(p, 0, 3), (std::vector<uint8_t>{0, 255, 0}));
  IEGaussianBlur(nullptr, 1.0);
}

TEST(GaussianBlur, LargeRadiusOnASmallImageAveragesTowardsTheMean) {
  // With a huge radius every weight is nearly equal and the edges fold the rest: both pixels
  // converge on the mean.
  TIEBitmap b(2, 1, ie8g);
  PutRow(b, 0, {0, 200});
  // For pixel 0 the centre and everything to the left read 0 and everything to the right reads
  // 200. A single weight is only about 0.000004, so each side holds nearly half the total and the
  // result rounds to 100.
  IEGaussianBlur(&b, 100000.0);
  EXPECT_EQ(RowBytes(b, 0, 2), (std::vector<uint8_t>{100, 100}));
}

}  // namespace
}  // namespace vellum
