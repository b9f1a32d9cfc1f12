// Rendering onto a 24-bit image: clipping, tables, alpha blending, every source format, the display
// adjustments and the blend modes, checked pixel by pixel on tiny images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/imaging.h"

namespace vellum {
namespace {

// Pixels as (r, g, b) triples, easier to read in expectations than TRGB's memory order.
struct RGB {
  // Plain ints let expectations be computed without casts, and a value outside 0 to 255 stays
  // visible instead of wrapping.
  int r, g, b;
  bool operator==(const RGB&) const = default;
};
// GoogleTest finds this operator and prints the triples in failure messages instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const RGB& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// For 24-bit images only: the step is 3 bytes, and memory holds blue, green, red, so the order is
// turned round here.
RGB At(TIEBitmap& b, int x, int y) {
  const uint8_t* p = b.GetScanline(y) + 3 * x;
  return RGB{p[2], p[1], p[0]};
}
// The counterpart of At. The casts keep only the low byte, so channels must be 0 to 255 for At to
// return the same triple.
void Put(TIEBitmap& b, int x, int y, RGB c) {
  uint8_t* p = b.GetScanline(y) + 3 * x;
  p[0] = static_cast<uint8_t>(c.b);
  p[1] = static_cast<uint8_t>(c.g);
  p[2] = static_cast<uint8_t>(c.r);
}
std::vector<RGB> Row(TIEBitmap& b, int y) {
  std::vector<RGB> r;
  for (int x = 0; x < b.Width(); ++x) r.push_back(At(b, x, y));
  return r;
}

std::unique_ptr<TIEBitmap> Solid(int w, int h, RGB c) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(*b, x, y, c);
  return b;
}

// Source pixel x of row y: distinct values so that every mapping shows.
RGB Code(int x, int y) { return RGB{10 * x + 1, 10 * y + 2, 200}; }
// Keep the width to 25 columns or fewer and the same for the rows: 10 * 25 + 1 = 251 still fits a
// byte, but the next step would wrap in the image while Code goes on counting.
std::unique_ptr<TIEBitmap> Coded(int w, int h) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(*b, x, y, Code(x, y));
  return b;
}

// AlphaChannel creates the channel if there is none. The flag is set by hand, apart from the
// samples, because a channel of 255 renders differently depending on it.
void FillAlpha(TIEBitmap& b, uint8_t v, bool full) {
  TIEBitmap* a = b.AlphaChannel();
  for (int y = 0; y < a->Height(); ++y) std::memset(a->GetScanline(y), v, a->Width());
  a->fFull = full;
}

// Coded pixels have blue 200, so this gray in a result can only be an untouched destination pixel.
constexpr RGB kBack{9, 9, 9};

// With the destination at (1, 1), pixel (3, 2) must show source pixel (2, 1), and the border
// around the 3 x 2 area must keep its gray.
TEST(Render, OneToOneCopyReproducesTheSourceAndLeavesTheRestAlone) {
  auto src = Coded(3, 2);
  auto dest = Solid(5, 4, kBack);
  src->RenderToTIEBitmapEx(dest.get(), 1, 1, 3, 2, 0, 0, 3, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
      EXPECT_EQ(At(*dest, x, y), inside ? Code(x - 1, y - 1) : kBack) << x << "," << y;
    }
}

// The blend is d + ((k (s - d)) >> 8). With k = 255 a darker channel arrives exactly, 240 +
// (-61200 >> 8) = 0, but a lighter one falls one short, 240 + (3825 >> 8) = 254. A channel marked
// full skips the formula and copies.
TEST(Render, AlphaBlendingEdgeCases) {
  struct Case {
    const char* name;
    RGB source, dest;
    uint8_t alpha;
    bool full;
    RGB expected;
  } cases[] = {
      {"alpha 0 leaves the destination", {255, 0, 0}, {1, 2, 3}, 0, false, {1, 2, 3}},
      {"255 not full: lighter channels one lower",
       {0, 255, 0},
       {240, 240, 240},
       255,
       false,
       {0, 254, 0}},
      {"255 marked full copies exactly", {0, 255, 0}, {240, 240, 240}, 255, true, {0, 255, 0}},
      {"128 black over white", {0, 0, 0}, {255, 255, 255}, 128, false, {127, 127, 127}},
      {"128 white over black", {255, 255, 255}, {0, 0, 0}, 128, false, {127, 127, 127}},
  };
  for (const Case& c : cases) {
    auto src = Solid(2, 2, c.source);
    FillAlpha(*src, c.alpha, c.full);
    auto dest = Solid(2, 2, c.dest);
    src->RenderToTIEBitmapEx(dest.get(), 0, 0, 2, 2, 0, 0, 2, 2);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(At(*dest, x, y), c.expected) << c.name;
  }
}

// An alpha of 0 would leave the destination white, so black shows that the channel was not
// consulted.
TEST(Render, EnableAlphaFalseIgnoresTheChannel) {
  auto src = Solid(1, 1, {0, 0, 0});
  FillAlpha(*src, 0, false);
  auto dest = Solid(1, 1, {255, 255, 255});
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 1, 1, 0, 0, 1, 1, false);
  EXPECT_EQ(At(*dest, 0, 0), (RGB{0, 0, 0}));
}

// Without a channel the opacity is applied twice, truncating each time: 255 gives 127 and then 63.
// With a channel k is the smaller of alpha and transparency, times the opacity once: 150 against
// 200 at 0.5 gives 75.
TEST(Render, TransparencyAndOpacityGiveTheDesignedK) {
  // Black over white gives 255 - ceil(255 k / 256), which tells every k apart.
  struct Case {
    int transparency;
    double opacity;
    int alpha;  // -1: no alpha channel
    int k;
  } cases[] = {
      {128, 1.0, -1, 128},  {255, 0.5, -1, 63},   {100, 0.5, -1, 25},  // no channel: opacity twice
      {128, 1.0, 200, 128}, {255, 0.5, 200, 100}, {200, 0.5, 150, 75},
      {300, 1.0, 90, 90},  // transparency above 255 reads as 255
  };
  for (const Case& c : cases) {
    auto src = Solid(2, 1, {0, 0, 0});
    if (c.alpha >= 0) FillAlpha(*src, static_cast<uint8_t>(c.alpha), false);
    auto dest = Solid(2, 1, {255, 255, 255});
    src->RenderToTIEBitmapEx(dest.get(), 0, 0, 2, 1, 0, 0, 2, 1, true, c.transparency, rfNone,
                             ielNormal, c.opacity);
    // Repeats the renderer's formula for a source of 0. For k = 63 it is 255 + (-16065 >> 8) = 255
    // - 63 = 192.
    const int v = 255 + ((c.k * -255) >> 8);
    EXPECT_EQ(At(*dest, 1, 0), (RGB{v, v, v})) << c.transparency << " " << c.opacity;
  }
}

// The part left of column 0 is turned into source pixels, rounded, and skipped. At -3 with 8
// columns for 4 pixels the shift is 3 * 4 / 8 = 1.5, which becomes 2, so column 0 starts at source
// column 2 and not in the middle of column 1.
TEST(Render, NegativeDestinationOriginsShiftTheSourceByTheRoundedAmount) {
  // A 4-pixel row drawn at 1:1 and at 2x from negative origins; -1 marks untouched pixels.
  struct Case {
    int xDst, dxDst;
    std::vector<int> expected;  // source column per destination column
  } cases[] = {
      {-2, 4, {2, 3, -1, -1, -1, -1}},
      {-3, 8, {2, 2, 3, 3, -1, -1}},   // shift round(1.5) = 2
      {-5, 8, {2, 2, 3, -1, -1, -1}},  // shift round(2.5) = 2, half to even
      {-1, 8, {0, 0, 1, 1, 2, 2}},     // shift round(0.5) = 0
  };
  for (const Case& c : cases) {
    auto src = Coded(4, 1);
    auto dest = Solid(6, 1, kBack);
    src->RenderToTIEBitmapEx(dest.get(), c.xDst, 0, c.dxDst, 1, 0, 0, 4, 1);
    for (int x = 0; x < 6; ++x) {
      const int s = c.expected[x];
      EXPECT_EQ(At(*dest, x, 0), s < 0 ? kBack : Code(s, 0)) << c.xDst << " column " << x;
    }
  }
}

// Seven columns from three take source columns 0, 0, 0, 1, 1, 2, 2, and three rows from two take
// rows 0, 0, 1. Rounding to the nearest pixel would give other tables.
TEST(Render, ScalingTakesTheTruncatedSourcePixel) {
  auto src = Coded(3, 2);
  auto dest = Solid(7, 3, kBack);
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 7, 3, 0, 0, 3, 2);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(At(*dest, x, y), Code(x * 3 / 7, y * 2 / 3));
}

TEST(Render, SourceRectanglesOutsideTheSourceAreClipped) {
  auto src = Coded(3, 1);
  auto dest = Solid(5, 1, kBack);
  // Source from column -2: the destination moves right by two.
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 5, 1, -2, 0, 5, 1);
  EXPECT_EQ(Row(*dest, 0), (std::vector<RGB>{kBack, kBack, Code(0, 0), Code(1, 0), Code(2, 0)}));
}

// The five calls cover an empty image, a size without storage, a zero width, an origin just past
// the right edge, and a rectangle from -5 to -3 that ends before column 0. None may draw or throw.
TEST(Render, NothingIsDrawnForEmptySourcesSizesOrRectangles) {
  TIEBitmap empty;
  TIEBitmap nullSized;  // ieNull with a stored size and no storage
  nullSized.SetWidth(4);
  nullSized.SetHeight(4);
  auto src = Coded(2, 2);
  auto dest = Solid(3, 3, kBack);
  // Cleared so that the check after the calls tells whether one of them marked the destination.
  dest->SetModified(false);
  empty.RenderToTIEBitmapEx(dest.get(), 0, 0, 3, 3, 0, 0, 3, 3);
  nullSized.RenderToTIEBitmapEx(dest.get(), 0, 0, 3, 3, 0, 0, 3, 3);
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 0, 3, 0, 0, 2, 2);
  src->RenderToTIEBitmapEx(dest.get(), 3, 0, 3, 3, 0, 0, 2, 2);
  src->RenderToTIEBitmapEx(dest.get(), -5, 0, 3, 3, 0, 0, 2, 2);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(*dest, y), std::vector<RGB>(3, kBack));
  EXPECT_FALSE(dest->Modified());
  // A draw of one pixel sets the flag, which proves that the false before it came from drawing
  // nothing.
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 1, 1, 0, 0, 1, 1);
  EXPECT_TRUE(dest->Modified());
}

TEST(Render, DestinationMustBe24Bit) {
  auto src = Coded(2, 2);
  TIEBitmap gray(2, 2, ie8g);
  // The message is compared as well as the type, hence the try block. FAIL catches the case where
  // the call returns normally.
  try {
    src->RenderToTIEBitmapEx(&gray, 0, 0, 2, 2, 0, 0, 2, 2);
    FAIL() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Dest bitmap must be ie24RGB");
  }
  // A null destination ends in the same exception type and not in a crash.
  EXPECT_THROW(src->RenderToTIEBitmapEx(nullptr, 0, 0, 2, 2, 0, 0, 2, 2), EIEException);
  // Empty sizes return before the check.
  EXPECT_NO_THROW(src->RenderToTIEBitmapEx(&gray, 0, 0, 0, 2, 0, 0, 2, 2));
}

// A source whose copying member checks the access mode and fails.
class FailingBitmap : public TIEBitmap {
 public:
  using TIEBitmap::TIEBitmap;
  // The access mode found while the member ran; the test reads it after the call has returned.
  TIEDataAccess seen;
  void RenderCopyRGB24(TIEBitmap*, const TIERenderArgs&) override {
    // Must come before the throw, which ends the member. A plain 24-bit copy at 1:1 is what makes
    // the renderer reach this override.
    seen = fAccess;
    throw std::runtime_error("member failed");
  }
};

// The source is switched to reading for the duration of the call and then given its own mode back,
// whether a member fails or the destination is refused.
TEST(Render, AccessIsReadOnlyDuringTheCallAndRestoredOnEveryExit) {
  FailingBitmap src(2, 2, ie24RGB);
  // A mode unlike the read-only one, so that both the switch and the return to the old value can
  // be seen.
  src.fAccess = TIEDataAccess{iedWrite};
  auto dest = Solid(2, 2, kBack);
  dest->SetModified(false);
  src.RenderToTIEBitmapEx(dest.get(), 0, 0, 2, 2, 0, 0, 2, 2);  // the failure is swallowed
  EXPECT_EQ(src.seen, TIEDataAccess{iedRead});
  EXPECT_EQ(src.fAccess, TIEDataAccess{iedWrite});
  // The destination counts as modified although the member threw, as rows may have been written
  // before a failure.
  EXPECT_TRUE(dest->Modified());
  TIEBitmap gray(2, 2, ie8g);
  // Unlike a failing member, a wrong destination is reported to the caller, and the old mode must
  // be back on this way out too.
  EXPECT_THROW(src.RenderToTIEBitmapEx(&gray, 0, 0, 2, 2, 0, 0, 2, 2), EIEException);
  EXPECT_EQ(src.fAccess, TIEDataAccess{iedWrite});
}

// Non-null tables are taken as they are and the pointers stay the caller's. Null ones are built by
// the call, and the flag before ielNormal decides whether the caller gets them.
TEST(Render, CallerTablesAreUsedAsGivenAndBuiltOnesHandedBack) {
  auto src = Coded(4, 2);
  // Scaled by 2: entries that no formula gives.
  int32_t cols[8] = {3, 2, 1, 0, 0, 0, 3, 3};
  int32_t rows[4] = {1, 0, 0, 1};
  int32_t* xl = cols;
  int32_t* yl = rows;
  auto dest = Solid(8, 4, kBack);
  src->RenderToTIEBitmap(dest.get(), xl, yl, nullptr, 0, 0, 8, 4, 0, 0, 4, 2, false, false, 255,
                         rfNone, false, ielNormal, 1.0);
  EXPECT_EQ(xl, cols);
  EXPECT_EQ(yl, rows);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(At(*dest, x, y), Code(cols[x], rows[y]));

  int32_t* bx = nullptr;
  int32_t* by = nullptr;
  src->RenderToTIEBitmap(dest.get(), bx, by, nullptr, 0, 0, 8, 2, 0, 0, 4, 2, true, false, 255,
                         rfNone, false, ielNormal, 1.0);
  // These are ASSERTs because the tables are read right below.
  ASSERT_NE(bx, nullptr);
  ASSERT_NE(by, nullptr);
  // Doubled in width, the columns run 0, 0, 1, 1, while the rows at 1:1 run 0, 1.
  EXPECT_EQ(std::vector<int32_t>(bx, bx + 4), (std::vector<int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(std::vector<int32_t>(by, by + 2), (std::vector<int32_t>{0, 1}));
  // With the flag false the built tables belong to the caller, who must release them with
  // delete[].
  delete[] bx;
  delete[] by;

  bx = by = nullptr;
  // With the flag true the call keeps the tables to itself: both pointers are still null
  // afterwards and there is nothing to release.
  src->RenderToTIEBitmap(dest.get(), bx, by, nullptr, 0, 0, 8, 2, 0, 0, 4, 2, true, false, 255,
                         rfNone, true, ielNormal, 1.0);
  EXPECT_EQ(bx, nullptr);
  EXPECT_EQ(by, nullptr);
}

TEST(Render, OnlyTheDirectOneToOneCopyGoesWithoutTables) {
  // Black and white values that are set, even equal ones that change no pixel, rule the direct
  // copy out, so the tables are built and handed back.
  struct Case {
    const char* name;
    std::function<void(TIEBitmap&)> set;
    int transparency;
    bool tables;
  } cases[] = {
      {"plain", [](TIEBitmap&) {}, 255, false},
      {"transparency", [](TIEBitmap&) {}, 200, true},
      {"equal black and white values", [](TIEBitmap& b) { b.fBlackValue = b.fWhiteValue = 50; },
       255, true},
  };
  for (const Case& c : cases) {
    auto src = Coded(2, 2);
    c.set(*src);
    auto dest = Solid(2, 2, kBack);
    int32_t* xl = nullptr;
    int32_t* yl = nullptr;
    // The flag before ielNormal is false so that tables, if built, come back and reveal which path
    // was taken.
    src->RenderToTIEBitmap(dest.get(), xl, yl, nullptr, 0, 0, 2, 2, 0, 0, 2, 2, true, false,
                           c.transparency, rfNone, false, ielNormal, 1.0);
    EXPECT_EQ(xl != nullptr, c.tables) << c.name;
    EXPECT_EQ(yl != nullptr, c.tables) << c.name;
    if (xl) {
      EXPECT_EQ(std::vector<int32_t>(xl, xl + 2), (std::vector<int32_t>{0, 1})) << c.name;
    }
    if (yl) {
      EXPECT_EQ(std::vector<int32_t>(yl, yl + 2), (std::vector<int32_t>{0, 1})) << c.name;
    }
    // For the plain case both are null, and delete[] on null does nothing.
    delete[] xl;
    delete[] yl;
    // A transparency of 200 mixes in the background, so the exact source colours hold only for the
    // cases with 255.
    if (c.transparency != 255) continue;
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(At(*dest, x, y), Code(x, y)) << c.name;
  }
}

// The right and bottom edges belong to the rectangle: {1, 2, 2, 2} covers columns 1 and 2 of row
// 2. If they were left out, the rectangle would have no rows at all.
TEST(Render, UpdateRectangleLimitsTheSpanEdgesIncluded) {
  auto src = Coded(4, 4);
  auto dest = Solid(4, 4, kBack);
  int32_t* xl = nullptr;
  int32_t* yl = nullptr;
  const TIERect upd{1, 2, 2, 2};
  src->RenderToTIEBitmap(dest.get(), xl, yl, &upd, 0, 0, 4, 4, 0, 0, 4, 4, true, false, 255, rfNone,
                         true, ielNormal, 1.0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(At(*dest, x, y), (y == 2 && x >= 1 && x <= 2) ? Code(x, y) : kBack);
}

TEST(Render, SolidBackgroundCopiesRowsThatRepeatASourceRow) {
  // Half-transparent source at 2x: with a solid background the second row of each pair is a copy
  // of the first, whatever the destination held there.
  auto src = Solid(1, 1, {0, 0, 0});
  FillAlpha(*src, 128, false);
  for (bool solid : {false, true}) {
    auto dest = Solid(1, 2, {255, 255, 255});
    // Makes row 1 differ from row 0. Blended by itself its blue falls from 255 to 127 and gives
    // (0, 0, 127); copied from row 0 it becomes gray 127.
    Put(*dest, 0, 1, {0, 0, 255});
    int32_t* xl = nullptr;
    int32_t* yl = nullptr;
    src->RenderToTIEBitmap(dest.get(), xl, yl, nullptr, 0, 0, 1, 2, 0, 0, 1, 1, true, solid, 255,
                           rfNone, true, ielNormal, 1.0);
    EXPECT_EQ(At(*dest, 0, 0), (RGB{127, 127, 127}));
    EXPECT_EQ(At(*dest, 0, 1), (solid ? RGB{127, 127, 127} : RGB{0, 0, 127}));
  }
}

// ---- Source formats

struct FormatCase {
  const char* name;
  TIEPixelFormat format;
  std::vector<uint8_t> row;  // the first row's bytes
  std::vector<RGB> expected;
};

// The width cannot be taken from the byte count, since one byte of a 1-bit row holds up to eight
// pixels. Only the given bytes are copied, so row must not be longer than the image's row.
std::unique_ptr<TIEBitmap> FromRow(const FormatCase& c) {
  auto b = std::make_unique<TIEBitmap>(static_cast<int>(c.expected.size()), 1, c.format);
  std::memcpy(b->GetScanline(0), c.row.data(), c.row.size());
  if (c.format == ie8p) {
    // Built as blue, green, red: entry 0 shows as (3, 2, 1) and entry 7 as (10, 20, 30).
    b->SetPalette(0, TRGB(1, 2, 3));
    b->SetPalette(7, TRGB(30, 20, 10));
  }
  return b;
}

// Four bytes for each value in memory order, the form FormatCase keeps its rows in.
std::vector<uint8_t> Floats(std::initializer_list<float> v) {
  std::vector<uint8_t> r(v.size() * 4);
  std::memcpy(r.data(), std::data(v), r.size());
  return r;
}

// The values are chosen to show truncation and limits. The 16-bit sample 0x12FF gives 0x12, so
// nothing is rounded up, and CMYK green is 128 * 200 / 255 = 100. Floats are limited here, 2.0 to
// 255 and -0.5 to 0, whereas GetPixels wraps them.
std::vector<FormatCase> FormatCases() {
  return {
      {"1-bit", ie1g, {0xA0}, {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
      {"8-bit gray", ie8g, {0, 77, 255}, {{0, 0, 0}, {77, 77, 77}, {255, 255, 255}}},
      {"palette", ie8p, {7, 0}, {{10, 20, 30}, {3, 2, 1}}},
      {"16-bit gray", ie16g, {0xFF, 0x12, 0x00, 0xFF}, {{0x12, 0x12, 0x12}, {255, 255, 255}}},
      {"float",
       ie32f,
       Floats({-0.5f, 0.5f, 2.0f, 1.0f}),
       {{0, 0, 0}, {127, 127, 127}, {255, 255, 255}, {255, 255, 255}}},
      {"CMYK", ieCMYK, {255, 128, 0, 200, 0, 0, 0, 0}, {{200, 100, 0}, {0, 0, 0}}},
      {"Lab", ieCIELab, {255, 0, 0, 0, 0, 0}, {{255, 255, 255}, {0, 0, 0}}},
      {"48-bit", ie48RGB, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}, {{0x12, 0x56, 0x9A}}},
      {"32-bit", ie32RGB, {1, 2, 3, 0, 4, 5, 6, 9}, {{3, 2, 1}, {6, 5, 4}}},
      {"24-bit", ie24RGB, {1, 2, 3, 4, 5, 6}, {{3, 2, 1}, {6, 5, 4}}},
  };
}

class RenderFormats : public ::testing::Test {
 protected:
  // The plain CMYK formulas, so that the expectations do not depend on an installed profile.
  void SetUp() override { GetGlobalSettings()->SetUseCMYKProfile(false); }
  // TearDown also runs after a fatal failure in a test body, so the plain formulas do not leak
  // into later tests.
  void TearDown() override { GetGlobalSettings()->SetUseCMYKProfile(true); }
};

// Each format is drawn at 1:1 and at double width, because the direct copy needs no column table
// while the scaled one goes through it.
TEST_F(RenderFormats, EveryFormatCopiesThroughItsConversion) {
  for (const FormatCase& c : FormatCases()) {
    auto src = FromRow(c);
    const int w = static_cast<int>(c.expected.size());
    auto dest = Solid(w, 1, kBack);
    src->RenderToTIEBitmapEx(dest.get(), 0, 0, w, 1, 0, 0, w, 1);
    EXPECT_EQ(Row(*dest, 0), c.expected) << c.name;
    // Scaled by 2, through the tables.
    auto wide = Solid(2 * w, 1, kBack);
    src->RenderToTIEBitmapEx(wide.get(), 0, 0, 2 * w, 1, 0, 0, w, 1);
    for (int x = 0; x < 2 * w; ++x) EXPECT_EQ(At(*wide, x, 0), c.expected[x / 2]) << c.name;
  }
}

TEST_F(RenderFormats, EveryFormatBlendsThroughItsAlphaChannel) {
  // Alpha 128 over white: each channel becomes 255 + floor(128 (v - 255) / 256).
  for (const FormatCase& c : FormatCases()) {
    auto src = FromRow(c);
    const int w = static_cast<int>(c.expected.size());
    FillAlpha(*src, 128, false);
    auto dest = Solid(w, 1, {255, 255, 255});
    src->RenderToTIEBitmapEx(dest.get(), 0, 0, w, 1, 0, 0, w, 1);
    for (int x = 0; x < w; ++x) {
      // The shift rounds down for negative products: v = 77 gives 255 + (-22784 >> 8) = 255 - 89 =
      // 166, and v = 0 gives 127.
      auto mix = [](int v) { return 255 + ((128 * (v - 255)) >> 8); };
      const RGB e = c.expected[x];
      EXPECT_EQ(At(*dest, x, 0), (RGB{mix(e.r), mix(e.g), mix(e.b)})) << c.name << " " << x;
    }
  }
}

TEST(Render, ThirtyTwoBitAlphaComesFromTheChannelOrTheFourthByte) {
  auto make = [] {
    auto b = std::make_unique<TIEBitmap>(2, 1, ie32RGB);
    const uint8_t px[8] = {0, 0, 0, 0, 0, 0, 0, 128};  // black, alpha 0 and 128
    std::memcpy(b->GetScanline(0), px, 8);
    return b;
  };
  // Fourth byte.
  auto src = make();
  // From here on the fourth byte is the opacity: the first black pixel has 0 and leaves the white,
  // the second has 128 and gives 127.
  src->fAlphaLocation = iaRGBA;
  auto dest = Solid(2, 1, {255, 255, 255});
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 2, 1, 0, 0, 2, 1);
  EXPECT_EQ(Row(*dest, 0), (std::vector<RGB>{{255, 255, 255}, {127, 127, 127}}));
  // The alpha channel wins when the opacities live there.
  auto chan = make();
  // The fourth bytes are still 0 and 128, yet both pixels turn black, so only the channel was
  // read. It is not marked full, but 255 + (-65025 >> 8) is exactly 0.
  FillAlpha(*chan, 255, false);
  auto dest2 = Solid(2, 1, {255, 255, 255});
  chan->RenderToTIEBitmapEx(dest2.get(), 0, 0, 2, 1, 0, 0, 2, 1);
  EXPECT_EQ(Row(*dest2, 0), (std::vector<RGB>{{0, 0, 0}, {0, 0, 0}}));
}

// A virtual image has its pixels supplied by the handler, so the renderer must ask for each one.
// This holds for a blended render, for members called directly, and for an image without a
// handler.
TEST(Render, VirtualImagesAreReadPixelByPixel) {
  TIEBitmap v;
  // The flag is set before Allocate, so that the image is virtual from the moment it gets its
  // size.
  v.fIsVirtual = true;
  ASSERT_TRUE(v.Allocate(3, 2, ie8g));
  v.SetOnRenderVirtualPixel(
      [](TObject*, int32_t x, int32_t y, uint8_t& out) { out = static_cast<uint8_t>(10 * x + y); });
  auto dest = Solid(3, 2, kBack);
  v.RenderToTIEBitmapEx(dest.get(), 0, 0, 3, 2, 0, 0, 3, 2, true, 128);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      // The handler's gray blended onto 9 with k = 128: pixel (2, 1) is 21 and gives 9 + (1536 >>
      // 8) = 15.
      const int g = 9 + ((128 * (10 * x + y - 9)) >> 8);
      EXPECT_EQ(At(*dest, x, y), (RGB{g, g, g}));
    }
  // Members called directly hand the virtual image over too.
  TIERenderArgs args;
  args.xFirst = 0;
  args.xLast = 2;
  args.yFirst = 0;
  args.yLast = 1;
  auto direct = Solid(3, 2, kBack);
  v.RenderCopyGray8(direct.get(), args);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      const int g = 10 * x + y;
      EXPECT_EQ(At(*direct, x, y), (RGB{g, g, g}));
    }
  v.RenderBlendRGBA32(direct.get(), args);  // no alpha row: opaque
  EXPECT_EQ(At(*direct, 2, 1), (RGB{21, 21, 21}));
  TIEBitmap silent;  // no handler: nothing drawn
  silent.fIsVirtual = true;
  ASSERT_TRUE(silent.Allocate(3, 2, ie8g));
  auto untouched = Solid(3, 2, kBack);
  silent.RenderToTIEBitmapEx(untouched.get(), 0, 0, 3, 2, 0, 0, 3, 2);
  EXPECT_EQ(Row(*untouched, 0), std::vector<RGB>(3, kBack));
}

// ---- Display adjustments and blend modes

TEST(Render, DisplayAdjustments) {
  struct Case {
    const char* name;
    std::function<void(TIEBitmap&)> set;
    RGB source, expected;
  } cases[] = {
      // f = (20 / 10 + 1) 65536: 3 (v - 128) + 128.
      {"contrast 20", [](TIEBitmap& b) { b.fContrast = 20; }, {100, 140, 200}, {44, 164, 255}},
      // f = trunc((1 - sqrt(25) / 10) 65536) = 32768: (v - 128) / 2 + 128, truncated.
      {"contrast -25", [](TIEBitmap& b) { b.fContrast = -25; }, {101, 140, 0}, {115, 134, 64}},
      {"offsets",
       [](TIEBitmap& b) {
         // The offsets count only while this flag is on, as the case after this one shows. Index 0
         // is red, 1 green and 2 blue, and sums are held to 0 and 255.
         b.fEnableChannelOffset = true;
         b.fChannelOffset[0] = 10;
         b.fChannelOffset[1] = -20;
         b.fChannelOffset[2] = 300;
       },
       {100, 10, 100},
       {110, 0, 255}},
      {"offsets off",
       [](TIEBitmap& b) { b.fChannelOffset[0] = 10; },
       {100, 10, 100},
       {100, 10, 100}},
      // m = 150, w = 100: 0 at or below 100, 255 above 200, else floor(((v - 150) / 100 + .5) 255 +
      // .5).
      {"black and white",
       [](TIEBitmap& b) {
         // The middle, 150, gives floor(0.5 * 255 + 0.5) = 128, while 100 sits on the black limit
         // and 201 lies just over the white one.
         b.fBlackValue = 100;
         b.fWhiteValue = 200;
       },
       {100, 150, 201},
       {0, 128, 255}},
      {"colour map of 256",
       [](TIEBitmap& b) {
         b.fColorMap.assign(256, TRGB(0, 0, 0));
         // The map is indexed by the gray of the source colour, (2100 + 3550 + 80) / 100 = 57. The
         // other entries are black, so a wrong index shows.
         b.fColorMap[(21 * 100 + 71 * 50 + 8 * 10) / 100] = TRGB(3, 2, 1);
       },
       {100, 50, 10},
       {1, 2, 3}},
      {"colour map of 4",
       [](TIEBitmap& b) {
         b.fColorMap = {TRGB(0, 0, 1), TRGB(0, 0, 2), TRGB(0, 0, 3), TRGB(0, 0, 4)};
       },
       {200, 200, 200},
       {4, 0, 0}},  // index 200: entry trunc(200 / 256 x 4) = 3
  };
  for (const Case& c : cases) {
    auto src = Solid(2, 1, c.source);
    // The adjustments belong to the source, so they are set there, and the destination stays a
    // plain image.
    c.set(*src);
    auto dest = Solid(2, 1, kBack);
    src->RenderToTIEBitmapEx(dest.get(), 0, 0, 2, 1, 0, 0, 2, 1);
    EXPECT_EQ(Row(*dest, 0), std::vector<RGB>(2, c.expected)) << c.name;
  }
}

TEST(Render, ColourMapIndexOfLargeGrayCoefficientsClampsToTheLastEntry) {
  // 255 x 10^8 / 100 is taken in 64 bits, past the map's end, so the last entry.
  TIEGlobalSettings* gs = GetGlobalSettings();
  // Only green counts, with a weight far above 100, so the gray is 255000000. Here it is limited
  // to the map's end, whereas the 8-bit pixel setter keeps the low byte of such a gray.
  gs->SetRedToGrayCoef(0);
  gs->SetGreenToGrayCoef(100000000);
  gs->SetBlueToGrayCoef(0);
  auto src = Solid(1, 1, {0, 255, 0});
  src->fColorMap.assign(256, TRGB(0, 0, 0));
  src->fColorMap[255] = TRGB(3, 2, 1);
  auto dest = Solid(1, 1, kBack);
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 1, 1, 0, 0, 1, 1);
  // The usual weights return before the check, since the settings are shared by all tests in the
  // program.
  gs->SetRedToGrayCoef(21);
  gs->SetGreenToGrayCoef(71);
  gs->SetBlueToGrayCoef(8);
  EXPECT_EQ(At(*dest, 0, 0), (RGB{1, 2, 3}));
}

// The limits apply to the samples before they become bytes. 0.5 gives ((0.5 - 0.4) / 0.4 + 0.5) *
// 255 + 0.5 = 191.75, cut to 191, while 0.2 lies on the black limit and 0.7 beyond the white one.
TEST(Render, BlackAndWhiteValuesMapTheSamplesOfFloatImages) {
  // m = 0.4, w = 0.4 on the float samples themselves.
  TIEBitmap src(4, 1, ie32f);
  const float v[4] = {0.2f, 0.4f, 0.5f, 0.7f};
  std::memcpy(src.GetScanline(0), v, sizeof v);
  src.fBlackValue = 0.2;
  src.fWhiteValue = 0.6;
  auto dest = Solid(4, 1, kBack);
  src.RenderToTIEBitmapEx(dest.get(), 0, 0, 4, 1, 0, 0, 4, 1);
  EXPECT_EQ(Row(*dest, 0),
            (std::vector<RGB>{{0, 0, 0}, {128, 128, 128}, {191, 191, 191}, {255, 255, 255}}));
}

TEST(Render, CMYKUsesTheImagesOwnProfileWhenSet) {
  std::shared_ptr<TIECMYKTransform> profile = TIECMYKTransform::FromFile(kDefaultCMYKProfileFile);
  if (!profile) GTEST_SKIP() << "no CMYK profile installed";
  // With the global profile off, a colour managed result can only come from the image's own
  // profile.
  GetGlobalSettings()->SetUseCMYKProfile(false);
  TIEBitmap src(1, 1, ieCMYK);
  const uint8_t px[4] = {200, 100, 50, 220};
  std::memcpy(src.GetScanline(0), px, 4);
  src.fColorProfile = profile;
  auto dest = Solid(1, 1, kBack);
  src.RenderToTIEBitmapEx(dest.get(), 0, 0, 1, 1, 0, 0, 1, 1);
  // Turned on again before the comparisons, because the result is already in dest.
  GetGlobalSettings()->SetUseCMYKProfile(true);
  // Stored bytes count down from 255 for no ink, while the transform wants the amount of ink in 16
  // bits: 255 - 200 = 55, and times 257 it spreads over the whole range.
  const uint16_t ink[4] = {257 * 55, 257 * 155, 257 * 205, 257 * 35};
  uint16_t rgb[3];
  profile->CMYKToRGB(ink, rgb);
  // The transform answers in 16 bits and the renderer keeps the high byte, so the expectation
  // shifts by 8 and does not round.
  EXPECT_EQ(At(*dest, 0, 0), (RGB{rgb[0] >> 8, rgb[1] >> 8, rgb[2] >> 8}));
  const TRGB plain = IECMYK2RGB_Plain(TCMYK{200, 100, 50, 220});
  // Guards the check above: if the plain formula gave the same colour, the match would not show
  // that the profile was used.
  EXPECT_NE(At(*dest, 0, 0), (RGB{plain.r, plain.g, plain.b}));
}

// The mask limits the adjustment and not the drawing. Pixel 0 is outside it and is still copied,
// as 100, while pixel 1 gets the contrast and becomes 3 * (100 - 128) + 128 = 44.
TEST(Render, AdjustmentsMaskLeavesPixelsOutsideItUnadjusted) {
  auto src = Solid(2, 1, {100, 100, 100});
  src->fContrast = 20;
  src->fAdjustmentsMask = std::make_unique<TIEMask>(2, 1);
  src->fAdjustmentsMask->SetPixel(1, 0, 1);
  auto dest = Solid(2, 1, kBack);
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 2, 1, 0, 0, 2, 1);
  EXPECT_EQ(Row(*dest, 0), (std::vector<RGB>{{100, 100, 100}, {44, 44, 44}}));
}

// The adjustment comes before the blend: 44 is mixed with 200 and gives 200 + (-19968 >> 8) = 122.
// Blending first and adjusting afterwards would give another value.
TEST(Render, AdjustedPixelsBlendByAlpha) {
  auto src = Solid(1, 1, {100, 100, 100});
  src->fContrast = 20;  // 100 becomes 44
  FillAlpha(*src, 128, false);
  auto dest = Solid(1, 1, {200, 200, 200});
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 1, 1, 0, 0, 1, 1);
  const int v = 200 + ((128 * (44 - 200)) >> 8);
  EXPECT_EQ(At(*dest, 0, 0), (RGB{v, v, v}));
}

// The three channels bring a source above the destination, one below it, and the pair 0 and 255
// where dodge and burn would divide by zero. Multiply shows the truncation, (200 * 100 + 127) /
// 255 = 78, and subtract takes the source from the destination: 100 - 200 is held at 0.
TEST(Render, BlendModes) {
  // Source channels (200, 60, 0) over destination channels (100, 180, 255).
  struct Case {
    TIERenderOperation op;
    RGB expected;
  } cases[] = {
      {ielNormal, {200, 60, 0}},        {ielMultiply, {78, 42, 0}},
      {ielScreen, {222, 198, 255}},     {ielOverlay, {157, 140, 255}},
      {ielDarken, {100, 60, 0}},        {ielLighten, {200, 180, 255}},
      {ielDifference, {100, 120, 255}}, {ielExclusion, {144, 156, 255}},
      {ielHardLight, {188, 85, 0}},     {ielSoftLight, {134, 152, 255}},
      {ielColorDodge, {255, 235, 255}}, {ielColorBurn, {57, 0, 255}},
      {ielAdd, {255, 240, 255}},        {ielSubtract, {0, 120, 255}},
  };
  for (const Case& c : cases) {
    auto src = Solid(1, 1, {200, 60, 0});
    auto dest = Solid(1, 1, {100, 180, 255});
    // Transparency 255 with no alpha channel leaves the mode's result unmixed, so the table lists
    // the bare formulas.
    src->RenderToTIEBitmapEx(dest.get(), 0, 0, 1, 1, 0, 0, 1, 1, true, 255, rfNone, c.op);
    EXPECT_EQ(At(*dest, 0, 0), c.expected) << static_cast<int>(c.op);
  }
}

// The mode is computed first and its result is then blended like a source pixel: 78 over 100 with
// k = 128 gives 100 + (-2816 >> 8) = 89.
TEST(Render, BlendModeResultIsBlendedByK) {
  auto src = Solid(1, 1, {200, 200, 200});
  auto dest = Solid(1, 1, {100, 100, 100});
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 1, 1, 0, 0, 1, 1, true, 128, rfNone, ielMultiply);
  const int r = (200 * 100 + 127) / 255;  // 78
  const int v = 100 + ((128 * (r - 100)) >> 8);
  EXPECT_EQ(At(*dest, 0, 0), (RGB{v, v, v}));
}

// Source and destination overlap, shifted by one column. Copying pixel by pixel from the left
// would read values just written and spread Code(0, 0) over the whole row.
TEST(Render, ImageRenderedOntoItself) {
  auto img = Coded(4, 1);
  img->RenderToTIEBitmapEx(img.get(), 1, 0, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(Row(*img, 0), (std::vector<RGB>{Code(0, 0), Code(0, 0), Code(1, 0), Code(2, 0)}));
  // File storage writes back only rows mapped for writing: the drawn rows must reach the file.
  TIEBitmap file;
  // A limit of 0 sends even this tiny image to file storage, and the ASSERT on Location makes sure
  // that the test really covers that case.
  file.SetMinFileSize(0);
  ASSERT_TRUE(file.Allocate(4, 2, ie24RGB));
  ASSERT_EQ(file.Location(), ieFile);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) Put(file, x, y, Code(x, y));
  file.RenderToTIEBitmapEx(&file, 1, 0, 3, 2, 0, 0, 3, 2);
  for (int y = 0; y < 2; ++y)
    EXPECT_EQ(Row(file, y), (std::vector<RGB>{Code(0, y), Code(0, y), Code(1, y), Code(2, y)}));
}

}  // namespace
}  // namespace vellum

// ---- The resampling path

namespace vellum {
namespace {

// Builds the reference with the library's own resampler. These tests therefore check what the
// renderer feeds it and how it draws the result, not the quality of the filter.
std::unique_ptr<TIEBitmap> ResampledTo(TIEBitmap* from, int w, int h, TResampleFilter f) {
  auto to = std::make_unique<TIEBitmap>(w, h, from->PixelFormat());
  EXPECT_TRUE(IEResampleBitmap(from, to.get(), f));
  return to;
}

// For 8-bit images such as alpha channels, where the column is also the byte offset.
uint8_t Sample(TIEBitmap& b, int x, int y) { return b.GetScanline(y)[x]; }

TEST(RenderResampled, FilteredScalingDrawsTheResampledRectangleOneToOne) {
  auto src = Coded(5, 4);
  // The source rectangle (1, 1, 3, 2) enlarged to 7 x 5 at (2, 1), updated in columns 0..6 only.
  TIEBitmap part(src.get(), 1, 1, 3, 2);
  auto expected = ResampledTo(&part, 7, 5, rfBilinear);
  auto dest = Solid(10, 7, kBack);
  int32_t* xl = nullptr;
  int32_t* yl = nullptr;
  // The drawn area spans columns 2 to 8 and this rectangle ends at column 6, its edge included, so
  // columns 7 and 8 must keep the background.
  const TIERect upd{0, 0, 6, 6};
  src->RenderToTIEBitmap(dest.get(), xl, yl, &upd, 2, 1, 7, 5, 1, 1, 3, 2, true, false, 255,
                         rfBilinear, true, ielNormal, 1.0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x <= 6 && y >= 1 && y <= 5;
      EXPECT_EQ(At(*dest, x, y), inside ? At(*expected, x - 2, y - 1) : kBack) << x << "," << y;
    }
}

// Pixels and alphas are resampled separately with the same filter and only then blended. Colours
// are not weighted by alpha beforehand, so colours under alpha 0 still influence their neighbours.
TEST(RenderResampled, AlphaIsResampledWithThePixels) {
  auto src = Coded(2, 2);
  TIEBitmap* a = src->AlphaChannel();
  const uint8_t alphas[2][2] = {{0, 255}, {100, 30}};
  for (int y = 0; y < 2; ++y) std::memcpy(a->GetScanline(y), alphas[y], 2);
  a->fFull = false;
  auto pixels = ResampledTo(src.get(), 5, 3, rfTriangle);
  auto alpha = ResampledTo(a, 5, 3, rfTriangle);
  auto dest = Solid(5, 3, {255, 255, 255});
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 5, 3, 0, 0, 2, 2, true, 255, rfTriangle);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const int k = Sample(*alpha, x, y);
      auto mix = [k](int s) { return 255 + ((k * (s - 255)) >> 8); };
      const RGB s = At(*pixels, x, y);
      EXPECT_EQ(At(*dest, x, y), (RGB{mix(s.r), mix(s.g), mix(s.b)})) << x << "," << y;
    }
}

// The filter needs values between black and white, which a 1-bit image cannot hold, so the
// reference is the same picture in 24 bits.
TEST(RenderResampled, OneBitSourcesAreFilteredAsColours) {
  TIEBitmap bits(2, 1, ie1g);
  bits.GetScanline(0)[0] = 0x80;  // white, black
  TIEBitmap rgb(2, 1, ie24RGB);
  Put(rgb, 0, 0, {255, 255, 255});
  Put(rgb, 1, 0, {0, 0, 0});
  auto expected = ResampledTo(&rgb, 5, 1, rfBilinear);
  auto dest = Solid(5, 1, kBack);
  bits.RenderToTIEBitmapEx(dest.get(), 0, 0, 5, 1, 0, 0, 2, 1, true, 255, rfBilinear);
  EXPECT_EQ(Row(*dest, 0), Row(*expected, 0));
  // Column 2 is the middle of five. The two checks rule out that both images were merely scaled
  // without filtering.
  EXPECT_NE(At(*dest, 2, 0), (RGB{255, 255, 255}));  // a gray between the two
  EXPECT_NE(At(*dest, 2, 0), (RGB{0, 0, 0}));
}

// The render call names no filter, yet a channel of another size is brought to 4 x 4 with
// rfBicubic, which the reference therefore uses.
TEST(RenderResampled, AnAlphaChannelOfAnotherSizeIsBroughtToTheImageSize) {
  auto src = Solid(4, 4, {0, 0, 0});
  auto small = TIEBitmap::CreateAsAlphaChannel();
  ASSERT_TRUE(small->Allocate(2, 2, ie8g));
  const uint8_t alphas[2][2] = {{0, 255}, {128, 60}};
  for (int y = 0; y < 2; ++y) std::memcpy(small->GetScanline(y), alphas[y], 2);
  // Has to happen before the move below, which leaves small empty.
  auto fitted = ResampledTo(small.get(), 4, 4, rfBicubic);
  src->fAlphaChannel = std::move(small);
  auto dest = Solid(4, 4, {255, 255, 255});
  src->RenderToTIEBitmapEx(dest.get(), 0, 0, 4, 4, 0, 0, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Black over white makes the result depend on the fitted alpha alone: 255 + ((k * -255) >>
      // 8).
      const int v = 255 + ((Sample(*fitted, x, y) * -255) >> 8);
      EXPECT_EQ(At(*dest, x, y), (RGB{v, v, v})) << x << "," << y;
    }
  EXPECT_EQ(src->AlphaChannelOpt()->Width(), 2);  // the channel itself is left as it was
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// Rows of file-backed images are brought in one at a time; the renderer must give the same pixels.
TEST(Render, FileBackedImagesRenderAsMemoryOnesDo) {
  // The same formula fills both kinds of image, so any difference in the results comes from the
  // storage. The check on Location makes sure that each run uses the kind it is meant to.
  auto make = [](bool file, int w, int h, int seed) {
    auto b = std::make_unique<TIEBitmap>();
    if (file) b->SetMinFileSize(0);
    EXPECT_TRUE(b->Allocate(w, h, ie24RGB));
    EXPECT_EQ(b->Location(), file ? ieFile : ieMemory);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        Put(*b, x, y, {(x * 37 + seed) % 256, (y * 91) % 256, (x * y) % 256});
    return b;
  };
  std::vector<std::vector<RGB>> results[2];
  for (int file = 0; file < 2; ++file) {
    auto src = make(file, 5, 4, 3);
    // The channel is made by the image after its own storage is chosen. Its samples run from 0 to
    // 60 * 4 + 3 = 243 and so cover clear, mixed and nearly opaque pixels.
    TIEBitmap* a = src->AlphaChannel();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) a->GetScanline(y)[x] = static_cast<uint8_t>(60 * x + y);
    a->fFull = false;
    auto dest = make(file, 11, 9, 50);
    int32_t* xl = nullptr;
    int32_t* yl = nullptr;
    // Scaling 5 x 4 to 10 x 9 with alpha, transparency 200 and a solid background brings the
    // tables, the blend and the copying of repeated rows together in one call.
    src->RenderToTIEBitmap(dest.get(), xl, yl, nullptr, 1, 0, 10, 9, 0, 0, 5, 4, true, true, 200,
                           rfNone, true, ielNormal, 1.0);
    // The rows are copied out as values because dest is gone at the end of each pass.
    for (int y = 0; y < 9; ++y) results[file].push_back(Row(*dest, y));
  }
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 11; ++x) EXPECT_EQ(results[0][y][x], results[1][y][x]) << x << "," << y;
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// Members called directly read the image as its own format says, and nothing from an image
// without storage.
TEST(Render, MembersCalledDirectlyFollowTheImagesFormat) {
  TIEBitmap gray(3, 1, ie8g);
  const uint8_t g[3] = {10, 20, 30};
  std::memcpy(gray.GetScanline(0), g, 3);
  TIERenderArgs a;
  a.xFirst = 0;
  a.xLast = 2;
  // The last row and column are included, so equal first and last values mean one row.
  a.yFirst = a.yLast = 0;
  auto dest = Solid(3, 1, kBack);
  // The member's name speaks of 24 bits but the image is 8-bit gray. Reading three bytes for each
  // pixel would mix neighbours and run past the samples.
  gray.RenderCopyRGB24(dest.get(), a);
  EXPECT_EQ(Row(*dest, 0), (std::vector<RGB>{{10, 10, 10}, {20, 20, 20}, {30, 30, 30}}));
  TIEBitmap sized;  // a size and no storage
  sized.SetWidth(3);
  sized.SetHeight(1);
  auto untouched = Solid(3, 1, kBack);
  // The size alone must not lead to a row access: without storage both the copying and the
  // blending member return with the destination unchanged.
  sized.RenderCopyRGB24(untouched.get(), a);
  sized.RenderBlendGray8(untouched.get(), a);
  EXPECT_EQ(Row(*untouched, 0), std::vector<RGB>(3, kBack));
}

}  // namespace
}  // namespace vellum
