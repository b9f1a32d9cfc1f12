// Whole-image copies between the storage kinds: every pair of memory (either origin), temporary
// file and platform bitmap, with pixels, alpha channel, palette and row alignment.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "bitmap/pixels_helpers.h"
#include "imaging/imaging.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::RGB;
using testing::Samples8;

struct TKind {
  TIELocation location;
  TIEBitmapOrigin origin;
};

std::unique_ptr<TIEBitmap> Empty(TKind k) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(k.location == ieFile ? 0 : std::numeric_limits<int64_t>::max());
  b->SetLocation(k.location);
  b->SetOrigin(k.origin);
  return b;
}

// Every pixel and every opacity a value of its own, so that a row or column out of place shows.
void Paint(TIEBitmap& b, int32_t w, int32_t h, uint8_t seed) {
  ASSERT_TRUE(b.Allocate(w, h, ie24RGB, 0.0));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      b.SetPixels(x, y, RGB(static_cast<uint8_t>(seed + 10 * x), static_cast<uint8_t>(10 * y), 7));
      b.AlphaChannel()->GetScanline(y)[x] = static_cast<uint8_t>(seed + 3 * x + 40 * y);
    }
  b.AlphaChannel()->SetFull(false);
}

std::vector<uint8_t> Pixels(TIEBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

const char* Name(TIELocation l) {
  return l == ieMemory ? "memory" : l == ieFile ? "file" : "platform bitmap";
}

TEST(CopyImage, EveryPairOfStorageKinds) {
  testing::TTempFolder temp;
  const std::vector<TKind> kinds = {{ieMemory, ieboBOTTOMLEFT},
                                    {ieMemory, ieboTOPLEFT},
                                    {ieFile, ieboBOTTOMLEFT},
                                    {ieTBitmap, ieboBOTTOMLEFT}};
  for (const TKind& from : kinds) {
    for (const TKind& to : kinds) {
      SCOPED_TRACE(std::string(Name(from.location)) + (from.origin ? " top-left" : "") + " to " +
                   Name(to.location) + (to.origin ? " top-left" : ""));
      auto source = Empty(from);
      Paint(*source, 5, 3, 1);
      ASSERT_EQ(source->Location(), from.location);
      auto copy = Empty(to);
      ASSERT_TRUE(copy->CopyImageFrom(source.get()));
      EXPECT_EQ(copy->Location(), to.location);
      EXPECT_EQ(copy->PixelFormat(), ie24RGB);
      EXPECT_EQ(Pixels(*copy), Pixels(*source));
      ASSERT_NE(copy->AlphaChannelOpt(), nullptr);
      EXPECT_EQ(Samples8(copy->AlphaChannelOpt()), Samples8(source->AlphaChannelOpt()));
      EXPECT_FALSE(copy->AlphaChannelOpt()->Full());
      EXPECT_FALSE(copy->Modified());

      // Again over the copy of the same size: its storage takes the new pixels, and a copy with
      // a row brought in from its file (the row-by-row path) is right as well.
      Paint(*source, 5, 3, 100);
      source->GetScanline(1);
      ASSERT_TRUE(copy->CopyImageFrom(source.get()));
      EXPECT_EQ(copy->Location(), to.location);
      EXPECT_EQ(Pixels(*copy), Pixels(*source));
      EXPECT_EQ(Samples8(copy->AlphaChannelOpt()), Samples8(source->AlphaChannelOpt()));

      // Without an alpha channel the copy drops its own.
      source->RemoveAlphaChannel(false, clNone);
      ASSERT_TRUE(copy->CopyImageFrom(source.get()));
      EXPECT_EQ(copy->AlphaChannelOpt(), nullptr);
    }
  }
}

TEST(CopyImage, InPlaceOnlyWhereTheRowsMoveAsOneBlock) {
  testing::TTempFolder temp;
  struct TCase {
    TKind from, to;
    bool inPlace;
  };
  const TCase cases[] = {
      {{ieMemory, ieboBOTTOMLEFT}, {ieFile, ieboBOTTOMLEFT}, true},
      {{ieMemory, ieboBOTTOMLEFT}, {ieMemory, ieboBOTTOMLEFT}, true},
      {{ieFile, ieboBOTTOMLEFT}, {ieMemory, ieboBOTTOMLEFT}, false},
      {{ieTBitmap, ieboBOTTOMLEFT}, {ieMemory, ieboBOTTOMLEFT}, false},
      {{ieMemory, ieboBOTTOMLEFT}, {ieTBitmap, ieboBOTTOMLEFT}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(Name(c.from.location)) + " to " + Name(c.to.location));
    auto source = Empty(c.from);
    Paint(*source, 6, 4, 1);
    auto copy = Empty(c.to);
    EXPECT_FALSE(copy->CanCopyInPlace(source.get()));  // nothing to copy into yet
    ASSERT_TRUE(copy->CopyImageFrom(source.get()));
    EXPECT_EQ(copy->CanCopyInPlace(source.get()), c.inPlace);
    // Another size never fits.
    auto other = Empty(c.from);
    Paint(*other, 6, 5, 1);
    EXPECT_FALSE(copy->CanCopyInPlace(other.get()));
  }
}

TEST(CopyImage, RowAlignmentPaletteAndAlphaLocationGoAlong) {
  testing::TTempFolder temp;
  TIEBitmap source(5, 2, ie24RGB, 0.0);
  source.SetLocation(ieMemory);
  source.SetBitAlignment(8);
  source.SetPixels(4, 1, RGB(1, 2, 3));
  for (TIELocation to : {ieMemory, ieFile, ieTBitmap}) {
    SCOPED_TRACE(Name(to));
    auto copy = Empty({to, ieboBOTTOMLEFT});
    ASSERT_TRUE(copy->CopyImageFrom(&source));
    // A platform bitmap pads its rows to 32 bits whatever the source does.
    EXPECT_EQ(copy->RowLen(), to == ieTBitmap ? 16 : 15);
    EXPECT_EQ(copy->BitAlignment(), to == ieTBitmap ? 32 : 8);
    EXPECT_EQ(Pixels(*copy), Pixels(source));
  }

  TIEBitmap palette(3, 2, ie8p, 0.0);
  palette.SetPalette(5, RGB(9, 8, 7));
  palette.GetScanline(1)[2] = 5;
  auto copy = Empty({ieFile, ieboBOTTOMLEFT});
  ASSERT_TRUE(copy->CopyImageFrom(&palette));
  EXPECT_EQ(copy->PixelFormat(), ie8p);
  EXPECT_EQ(copy->GetPixels(2, 1), RGB(9, 8, 7));

  TIEBitmap rgba(2, 2, ie32RGB, 0.0);
  rgba.AlphaFill(9);
  rgba.SetAlphaLocation(iaRGBA);
  ASSERT_TRUE(copy->CopyImageFrom(&rgba));
  EXPECT_EQ(static_cast<const TIEBitmap*>(copy.get())->AlphaLocation(), iaRGBA);
}

TEST(CopyImage, RefusedBetweenAnImageAndItsOwnAlphaChannel) {
  TIEBitmap image(3, 3, ie24RGB, 0.0);
  TIEBitmap* alpha = image.AlphaChannel();
  EXPECT_FALSE(image.CopyImageFrom(alpha));
  EXPECT_FALSE(alpha->CopyImageFrom(&image));
  EXPECT_FALSE(image.CopyImageFrom(&image));
  EXPECT_FALSE(image.CopyImageFrom(nullptr));
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(TIEBitmap::CreateCopy(nullptr, ieMemory, 0, ieboBOTTOMLEFT), nullptr);
}

}  // namespace
}  // namespace vellum
