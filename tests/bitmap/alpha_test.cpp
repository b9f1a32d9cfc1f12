// The alpha channel: creation on demand, presence and validation, removal with the merge,
// replacement and detachment, size synchronisation, the alpha location and the RGBA copies, and
// how the channel follows its owner through resizing, copying and freeing.
#include <gtest/gtest.h>

#include "bitmap/pixels_helpers.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::PixelBytes;
using testing::Samples8;
using testing::SetSamples8;

using testing::RGB;

// The channel is made by the first AlphaChannel call, while AlphaChannelOpt and
// HasAlphaChannel(false) only look. That is why the checks for absence come first.
TEST(AlphaChannel, CreatedOnDemandOpaque) {
  TIEBitmap b(3, 2, ie24RGB, -1.0, 255);
  EXPECT_FALSE(b.HasAlphaChannel(false));
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);

  TIEBitmap* alpha = b.AlphaChannel();
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->PixelFormat(), ie8g);
  EXPECT_EQ(alpha->Width(), 3);
  EXPECT_EQ(alpha->Height(), 2);
  EXPECT_TRUE(alpha->IsAlpha());
  EXPECT_TRUE(alpha->Full());
  // Six samples are the 3 x 2 pixels, without row padding.
  EXPECT_EQ(Samples8(alpha), std::vector<uint8_t>(6, 255));
  EXPECT_EQ(b.AlphaChannel(), alpha);  // made once
  EXPECT_EQ(b.AlphaChannelOpt(), alpha);

  EXPECT_TRUE(b.HasAlphaChannel(false));
  // Passing true makes the query change the image: an opaque channel is deleted, so `alpha`
  // dangles from here on and the presence check had to come before.
  EXPECT_FALSE(b.HasAlphaChannel(true));  // fully opaque: dropped
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
}

TEST(AlphaChannel, ValidationKeepsAChannelWithTransparency) {
  TIEBitmap b(2, 1, ie24RGB, 0.0);
  b.AlphaChannel()->Fill(0.0);
  // Fill keeps the Full flag in step with the value written; no separate SyncFull is needed.
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  EXPECT_TRUE(b.HasAlphaChannel(true));

  // Dropping the transparent channel first means the next AlphaChannel call starts from a new one.
  b.RemoveAlphaChannel(false, clBlack);
  b.AlphaChannel()->Fill(255.0);
  EXPECT_TRUE(b.HasAlphaChannel(false));  // presence only, though fully opaque
}

TEST(AlphaChannel, CreateAsAlphaChannelStandsAlone) {
  auto a = TIEBitmap::CreateAsAlphaChannel(4, 3, ieTBitmap);
  EXPECT_TRUE(a->IsAlpha());
  // The requested ieTBitmap is not honoured: a channel is placed in memory instead.
  EXPECT_EQ(a->Location(), ieMemory);
  EXPECT_EQ(a->PixelFormat(), ie8g);
  EXPECT_EQ(Samples8(a.get()), std::vector<uint8_t>(12, 255));
  EXPECT_TRUE(a->Full());
  EXPECT_EQ(a->AlphaChannel(), nullptr);  // no channel of its own
}

TEST(AlphaChannel, OnTheChannelItselfNothingHappens) {
  TIEBitmap b(2, 2, ie24RGB, 0.0);
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->Fill(7.0);
  // Cleared so that the check at the end catches a modification by one of the calls in between.
  alpha->SetModified(false);
  EXPECT_EQ(alpha->AlphaChannel(), nullptr);
  EXPECT_FALSE(alpha->HasAlphaChannel(false));
  alpha->RemoveAlphaChannel(true, clWhite);
  alpha->SyncAlphaChannel(true, false);
  alpha->SetAlphaLocation(iaRGBA);
  alpha->SynchronizeRGBA(true, true);
  // The replacement is handed over by unique_ptr, so the caller no longer owns it even though the
  // channel does not adopt it.
  alpha->ReplaceAlphaChannel(TIEBitmap::CreateAsAlphaChannel(2, 2, ieMemory));
  EXPECT_EQ(alpha->AlphaChannelOpt(), nullptr);
  EXPECT_EQ(alpha->AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(Samples8(alpha), std::vector<uint8_t>(4, 7));
  EXPECT_FALSE(alpha->Modified());
}

// One pixel colour and alpha, the colour it is merged onto, and the result.
struct MergeCase {
  const char* name;
  TRGB colour;
  uint8_t alpha;
  TColor background;
  TRGB expected;
};

// The merge computes background + floor((colour - background) * alpha / 256). Dividing by 256 and
// not 255 means that even alpha 255 does not quite keep the colour: 255 * 255 / 256 floors to 254.
// Flooring, unlike truncation, moves negative differences one step further from the background.
TEST(RemoveAlphaChannel, MergeFloorsTowardTheBackground) {
  const MergeCase cases[] = {
      {"white at 128 over black", RGB(255, 255, 255), 128, clBlack, RGB(127, 127, 127)},
      {"white at 255 over black", RGB(255, 255, 255), 255, clBlack, RGB(254, 254, 254)},
      {"transparent gives the background", RGB(255, 255, 255), 0, clBlack, RGB(0, 0, 0)},
      // 200 + floor(-100 * 128 / 256) = 150; 200 + floor(-200 / 256) = 199 (floor of -0.78).
      {"below the background", RGB(100, 0, 200), 128, 0xC8C8C8, RGB(150, 100, 200)},
      {"a nearly transparent dark pixel", RGB(0, 0, 0), 1, 0xC8C8C8, RGB(199, 199, 199)},
      {"system colour resolved", RGB(0, 0, 0), 0, clBtnFace, RGB(240, 240, 240)},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap b(2, 1, ie24RGB, 0.0);
    b.SetPixels(0, 0, c.colour);
    b.SetPixels(1, 0, c.colour);
    b.AlphaChannel()->Fill(static_cast<double>(c.alpha));
    b.RemoveAlphaChannel(true, c.background);
    EXPECT_EQ(b.GetPixels(0, 0), c.expected);
    EXPECT_EQ(b.GetPixels(1, 0), c.expected);
    EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  }
}

TEST(RemoveAlphaChannel, WithoutMergeOrOnOtherFormatsKeepsColours) {
  TIEBitmap b(1, 1, ie24RGB, double{clWhite});
  b.AlphaChannel()->Fill(0.0);
  b.RemoveAlphaChannel(false, clBlack);
  EXPECT_EQ(b.GetPixels(0, 0), RGB(255, 255, 255));

  TIEBitmap g(1, 1, ie8g, 200.0);
  // With a merge, alpha 0 over black would turn 200 into 0. The sample stays 200 because an ie8g
  // image only loses its channel.
  g.AlphaChannel()->Fill(0.0);
  g.RemoveAlphaChannel(true, clBlack);
  EXPECT_EQ(g.GetPixels_ie8(0, 0), 200);
  EXPECT_EQ(g.AlphaChannelOpt(), nullptr);
}

TEST(RemoveAlphaChannel, ChangesOnlyWhenThereWasAChannel) {
  TIEBitmap b(1, 1, ie24RGB, 0.0);
  int changes = 0;
  b.SetOnChanged([&](TObject*) { ++changes; });
  // There is no channel yet, so the merge request is a no-op and raises no event.
  b.RemoveAlphaChannel(true, clBlack);
  EXPECT_EQ(changes, 0);
  // Creating and then removing the channel raises one event between them, so a handler is not
  // called twice.
  b.AlphaChannel();
  b.RemoveAlphaChannel(false, clBlack);
  EXPECT_EQ(changes, 1);
}

// A channel of another size is merged through a bicubic copy at the image's size; the channel
// itself goes away unchanged.
TEST(RemoveAlphaChannel, MergeResamplesAChannelOfAnotherSizeBicubically) {
  TIEBitmap b(4, 1, ie24RGB, double{clWhite});
  TIEBitmap* alpha = b.AlphaChannel();
  // Resizing the channel directly leaves its owner at width 4, which is how the two sizes come to
  // differ.
  alpha->SetWidth(2);
  SetSamples8(alpha, {0, 255});
  b.RemoveAlphaChannel(true, clBlack);
  // Keys cubic (a = -0.5) at centres -0.25, 0.25, 0.75, 1.25 with the edges extended: weights
  // (-3, 29, 111, -9) / 128 and mirrored give alpha 0, 52, 203, 255 (clamped, rounded); then
  // floor(255 * a / 256).
  const uint8_t expected[] = {0, 51, 202, 254};
  // For x = 1 the right-hand sample has weight (29 - 3) / 128, so alpha is 255 * 26 / 128 = 51.8,
  // rounded to 52, and the merge gives floor(255 * 52 / 256) = 51.
  for (int x = 0; x < 4; ++x)
    EXPECT_EQ(b.GetPixels(x, 0), RGB(expected[x], expected[x], expected[x])) << x;
}

TEST(ReplaceAlphaChannel, TakesTheImageAsChannel) {
  TIEBitmap b(2, 1, ie24RGB, 0.0);
  auto mine = std::make_unique<TIEBitmap>(2, 1, ie8g, 33.0);
  // Kept to prove that this very object becomes the channel, not a copy. After the move, b owns it
  // and the pointer is valid only as long as b keeps the channel.
  TIEBitmap* raw = mine.get();
  b.SetModified(false);
  b.ReplaceAlphaChannel(std::move(mine));
  EXPECT_EQ(b.AlphaChannelOpt(), raw);
  EXPECT_TRUE(raw->IsAlpha());
  EXPECT_TRUE(b.Modified());
  EXPECT_EQ(b.GetAlpha(1, 0), 33);

  b.ReplaceAlphaChannel(nullptr);  // no channel is dropped this way
  EXPECT_EQ(b.AlphaChannelOpt(), raw);
}

TEST(ReplaceAlphaChannel, BringsAnotherSizeOrFormatToTheImage) {
  TIEBitmap b(4, 2, ie24RGB, 0.0);
  b.ReplaceAlphaChannel(std::make_unique<TIEBitmap>(2, 1, ie8g, 90.0));
  // The pointer is fetched again after each replacement, because the previous channel object may
  // be gone.
  TIEBitmap* alpha = b.AlphaChannelOpt();
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->Width(), 4);
  EXPECT_EQ(alpha->Height(), 2);
  EXPECT_EQ(alpha->PixelFormat(), ie8g);
  EXPECT_EQ(Samples8(alpha), std::vector<uint8_t>(8, 90));  // a constant stays constant

  // Red, green and blue are equal, so the conversion to grey gives 0x50 whatever weights it uses.
  b.ReplaceAlphaChannel(std::make_unique<TIEBitmap>(4, 2, ie24RGB, double{0x505050}));
  alpha = b.AlphaChannelOpt();
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->PixelFormat(), ie8g);
  EXPECT_EQ(Samples8(alpha), std::vector<uint8_t>(8, 0x50));
}

TEST(DetachAlphaChannel, HandsOwnershipToTheCaller) {
  TIEBitmap b(2, 1, ie24RGB, 0.0);
  // With false nothing is created: no channel means a null result.
  EXPECT_EQ(b.DetachAlphaChannel(false), nullptr);
  b.SetModified(false);
  // With true a missing channel is first made, opaque, and then handed over. Detaching counts as a
  // modification of the image.
  std::unique_ptr<TIEBitmap> made = b.DetachAlphaChannel(true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Samples8(made.get()), std::vector<uint8_t>(2, 255));
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);
  EXPECT_TRUE(b.Modified());

  // The earlier channel now belongs to `made`, so this call creates a second, independent one.
  b.AlphaChannel()->Fill(5.0);
  std::unique_ptr<TIEBitmap> kept = b.DetachAlphaChannel(false);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Samples8(kept.get()), std::vector<uint8_t>(2, 5));
  EXPECT_FALSE(b.HasAlphaChannel(false));
}

TEST(SyncAlphaChannel, ResizesByNearestOrBicubic) {
  TIEBitmap b(4, 2, ie24RGB, 0.0);
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->SetWidth(2);
  alpha->SetHeight(1);
  SetSamples8(alpha, {10, 200});
  // The first argument picks the filter: false repeats the nearest sample, so 10 and 200 each
  // cover two columns and the single row is used twice.
  b.SyncAlphaChannel(false, false);
  // Synchronising may put a new object in place of the channel, so the old pointer is not used
  // again.
  alpha = b.AlphaChannelOpt();
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(Samples8(alpha), (std::vector<uint8_t>{10, 10, 200, 200, 10, 10, 200, 200}));
  EXPECT_FALSE(alpha->Full());
  EXPECT_TRUE(alpha->IsAlpha());

  // Shrinks the synchronised channel again, so that the same 2 to 4 enlargement now runs with the
  // smooth filter.
  alpha->SetWidth(2);
  alpha->SetHeight(1);
  SetSamples8(alpha, {0, 255});
  b.SyncAlphaChannel(true, false);
  // Keys cubic as in the merge above; rows are copied.
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()),
            (std::vector<uint8_t>{0, 52, 203, 255, 0, 52, 203, 255}));
}

TEST(SyncAlphaChannel, CreatesOrClearsHiddenContent) {
  TIEBitmap b(3, 1, ie24RGB, double{clWhite});
  // The second argument asks to clear the colours hidden under transparent pixels; it does not
  // create a channel.
  b.SyncAlphaChannel(false, true);
  EXPECT_EQ(b.AlphaChannelOpt(), nullptr);  // nothing to clear, nothing made
  b.SyncAlphaChannel(false, false);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_TRUE(b.AlphaChannelOpt()->Full());

  // Only alpha 0 counts as hidden. The middle pixel, at 1, is almost invisible but must keep its
  // white.
  SetSamples8(b.AlphaChannelOpt(), {0, 1, 0});
  b.SyncAlphaChannel(false, true);
  EXPECT_EQ(b.GetPixels(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(b.GetPixels(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(b.GetPixels(2, 0), RGB(0, 0, 0));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
}

TEST(SyncFull, ScansThePixelBytesOnly) {
  TIEBitmap b(3, 2, ie8g, 255.0);
  // Three 8-bit pixels fill bytes 0 to 2 of the row; byte 3 only pads it.
  b.GetScanline(1)[3] = 0;  // padding does not count
  // The flag is deliberately set wrong, so a true result can come only from scanning the samples.
  b.SetFull(false);
  EXPECT_TRUE(b.SyncFull());
  // The last real pixel of the last row, so a scan that stops one short would miss it.
  b.GetScanline(1)[2] = 254;
  EXPECT_FALSE(b.SyncFull());
  EXPECT_FALSE(b.Full());
}

TEST(AlphaLocation, ReadingOnAnotherFormatFallsBack) {
  TIEBitmap b(2, 1, ie24RGB, 0.0);
  // Written straight to the field because SetAlphaLocation(iaRGBA) would convert a 24-bit image to
  // 32 bits and the mismatch would never arise.
  b.fAlphaLocation = iaRGBA;  // left over, e.g. from a copied image
  // Through a const reference the getter reports the fallback but leaves the field alone; the
  // non-const getter also repairs it. The const read must come first, or there would be nothing
  // left to tell them apart.
  const TIEBitmap& cb = b;
  EXPECT_EQ(cb.AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(b.fAlphaLocation, iaRGBA);
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(b.fAlphaLocation, iaAlphaChannel);
}

TEST(AlphaLocation, RGBAOn32BitCopiesTheChannelIntoTheFourthBytes) {
  TIEBitmap b(3, 1, ie32RGB, 0.0);
  SetSamples8(b.AlphaChannel(), {10, 20, 255});
  // This copies channel to fourth bytes. From here the fourth bytes are the current alpha and the
  // kept channel object may lag behind them.
  b.SetAlphaLocation(iaRGBA);
  EXPECT_EQ(b.AlphaLocation(), iaRGBA);
  EXPECT_NE(b.AlphaChannelOpt(), nullptr);  // the object is kept
  EXPECT_EQ(b.GetPixels_ie32RGB(0, 0).a, 10);
  EXPECT_EQ(b.GetPixels_ie32RGB(1, 0).a, 20);
  EXPECT_EQ(b.GetPixels_ie32RGB(2, 0).a, 255);

  // The fourth bytes change; reading AlphaChannel copies them back and leaves the format.
  b.SetAlpha(2, 0, 30);
  // Under iaRGBA this call does more than return a pointer: it refreshes the channel from the
  // fourth bytes, picking up the 30, and switches the location back.
  TIEBitmap* alpha = b.AlphaChannel();
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(b.PixelFormat(), ie32RGB);
  EXPECT_EQ(Samples8(alpha), (std::vector<uint8_t>{10, 20, 30}));
  EXPECT_FALSE(alpha->Full());
}

TEST(AlphaLocation, RGBAOn24BitConvertsTo32Bit) {
  TIEBitmap b(2, 1, ie24RGB, double{0x030201});
  SetSamples8(b.AlphaChannel(), {0, 128});
  // A 24-bit pixel has no room for alpha, so the image is widened to ie32RGB, keeping its three
  // colour bytes and taking the fourth from the channel.
  b.SetAlphaLocation(iaRGBA);
  EXPECT_EQ(b.PixelFormat(), ie32RGB);
  EXPECT_EQ(PixelBytes(b, 0, 0), (std::vector<uint8_t>{3, 2, 1, 0}));
  EXPECT_EQ(PixelBytes(b, 1, 0), (std::vector<uint8_t>{3, 2, 1, 128}));
  // Called for its side effect on the location. The image stays 32-bit: the conversion is not
  // undone.
  b.AlphaChannel();
  EXPECT_EQ(b.AlphaLocation(), iaAlphaChannel);
  EXPECT_EQ(b.PixelFormat(), ie32RGB);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{0, 128}));
}

TEST(AlphaLocation, BackToTheChannelOn32Bit) {
  TIEBitmap b(2, 1, ie32RGB, 0.0);
  b.SetAlphaLocation(iaRGBA);
  b.Fill(TRGBA(1, 2, 3, 0));  // fourth bytes only: no channel under iaRGBA
  ASSERT_EQ(b.AlphaChannelOpt(), nullptr);
  // The missing channel is built from the fourth bytes, so it holds zeros and not the opaque 255
  // that creation on demand gives.
  b.SetAlphaLocation(iaAlphaChannel);
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{0, 0}));
}

TEST(SynchronizeRGBA, BothWaysOn32Bit) {
  TIEBitmap b(3, 1, ie32RGB, 0.0);
  b.SetModified(false);
  for (int x = 0; x < 3; ++x)
    b.SetPixels_ie32RGB(x, 0, TRGBA(1, 2, 3, static_cast<uint8_t>(250 + x)));
  // A first argument of true copies from the fourth bytes to the channel, which is created here
  // since none exists yet.
  b.SynchronizeRGBA(true, false);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{250, 251, 252}));
  EXPECT_FALSE(b.AlphaChannelOpt()->Full());
  EXPECT_TRUE(b.Modified());

  // Opaque fourth bytes must turn Full back on: the flag is worked out anew by each copy and does
  // not stick at false.
  for (int x = 0; x < 3; ++x) b.SetPixels_ie32RGB(x, 0, TRGBA(1, 2, 3, 255));
  b.SynchronizeRGBA(true, false);
  EXPECT_TRUE(b.AlphaChannelOpt()->Full());

  SetSamples8(b.AlphaChannelOpt(), {7, 8, 9});
  // The other direction, channel to fourth bytes. The colour bytes 1, 2, 3 must come through
  // untouched.
  b.SynchronizeRGBA(false, false);
  for (int x = 0; x < 3; ++x)
    EXPECT_EQ(PixelBytes(b, x, 0), (std::vector<uint8_t>{1, 2, 3, static_cast<uint8_t>(7 + x)}));
}

TEST(SynchronizeRGBA, ReadsNoFourthByteOutside32Bit) {
  // A 24-bit row has no fourth bytes: neither direction reads or writes past the pixels.
  TIEBitmap b(3, 1, ie24RGB, double{0x102030});
  SetSamples8(b.AlphaChannel(), {1, 2, 3});
  // If this took every fourth byte of the row it would pick up colour samples and padding in place
  // of 1, 2, 3.
  b.SynchronizeRGBA(true, false);
  EXPECT_EQ(Samples8(b.AlphaChannelOpt()), (std::vector<uint8_t>{1, 2, 3}));
  b.SynchronizeRGBA(false, false);
  for (int x = 0; x < 3; ++x)
    EXPECT_EQ(PixelBytes(b, x, 0), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
}

TEST(SynchronizeRGBA, AChannelOfAnotherSizeIsResampledFirst) {
  TIEBitmap b(4, 1, ie32RGB, 0.0);
  TIEBitmap* alpha = b.AlphaChannel();
  alpha->SetWidth(2);
  SetSamples8(alpha, {0, 255});
  b.SynchronizeRGBA(false, false);
  const uint8_t expected[] = {0, 52, 203, 255};  // Keys cubic, as in the merge
  for (int x = 0; x < 4; ++x) EXPECT_EQ(b.GetPixels_ie32RGB(x, 0).a, expected[x]) << x;
  // The enlargement happens in a temporary copy, unlike SyncAlphaChannel, which resizes the
  // channel for good.
  EXPECT_EQ(b.AlphaChannelOpt()->Width(), 2);  // the channel itself is not changed
}

TEST(AlphaChannelLifecycle, FollowsResizing) {
  TIEBitmap b(2, 2, ie24RGB, 0.0);
  SetSamples8(b.AlphaChannel(), {1, 2, 3, 4});
  // Resizing extends or crops the channel and does not scale it: the value 4 stays at (1, 1)
  // although each row is now longer.
  b.SetWidth(3);
  TIEBitmap* alpha = b.AlphaChannelOpt();
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->Width(), 3);
  EXPECT_EQ(alpha->GetPixels_ie8(0, 0), 1);
  EXPECT_EQ(alpha->GetPixels_ie8(1, 1), 4);
  b.SetHeight(1);
  EXPECT_EQ(b.AlphaChannelOpt()->Height(), 1);
  EXPECT_EQ(b.AlphaChannelOpt()->GetPixels_ie8(1, 0), 2);
  EXPECT_TRUE(b.AlphaChannelOpt()->IsAlpha());
}

TEST(AlphaChannelLifecycle, FollowsCopiesMovesAndFrees) {
  TIEBitmap src(2, 1, ie24RGB, 0.0);
  SetSamples8(src.AlphaChannel(), {5, 6});

  // The copy gets a channel of its own with equal samples, so changing or freeing one image does
  // not touch the other.
  TIEBitmap copy(&src);
  ASSERT_NE(copy.AlphaChannelOpt(), nullptr);
  EXPECT_NE(copy.AlphaChannelOpt(), src.AlphaChannelOpt());
  EXPECT_EQ(Samples8(copy.AlphaChannelOpt()), (std::vector<uint8_t>{5, 6}));
  EXPECT_TRUE(copy.AlphaChannelOpt()->IsAlpha());

  TIEBitmap plain(2, 1, ie24RGB, 0.0);
  // Assigning an image without a channel also takes away the one the destination had.
  copy.Assign(&plain);
  EXPECT_EQ(copy.AlphaChannelOpt(), nullptr);

  TIEBitmap target;
  TIEBitmap* alpha = src.AlphaChannelOpt();
  // The channel moves as the same object, which keeps the pointer valid under its new owner.
  src.SwitchTo(&target);
  EXPECT_EQ(target.AlphaChannelOpt(), alpha);
  EXPECT_EQ(src.AlphaChannelOpt(), nullptr);

  // The argument says whether the channel goes with the pixels: false keeps it, true deletes it,
  // after which `alpha` must not be used.
  target.FreeImage(false);
  EXPECT_EQ(target.AlphaChannelOpt(), alpha);
  target.FreeImage(true);
  EXPECT_EQ(target.AlphaChannelOpt(), nullptr);
}

TEST(AlphaChannelLifecycle, LivesWhereItsOwnerLives) {
  // Declared before the bitmaps so that it is destroyed after them, once they have released their
  // backing files.
  testing::TTempFolder folder;
  TIEBitmap file;
  // A threshold of 0 sends even this 2 x 2 image to a file; the assertion on Location checks that
  // it really went there.
  file.SetMinFileSize(0);
  file.SetLocation(ieFile);
  ASSERT_TRUE(file.Allocate(2, 2, ie24RGB, 0.0));
  ASSERT_EQ(file.Location(), ieFile);
  // The channel takes the owner's location but the default memory threshold, not the owner's.
  EXPECT_EQ(file.AlphaChannel()->Location(), ieMemory);
  EXPECT_EQ(file.AlphaChannel()->MinFileSize(), IEDefaultMinFileSize());
  // An existing channel would simply be returned, still in memory. It has to be made anew for the
  // changed default to take effect.
  file.RemoveAlphaChannel(false, clBlack);
  GetGlobalSettings()->SetDefMinFileSize(0);
  EXPECT_EQ(file.AlphaChannel()->Location(), ieFile);
  // The setting is global and would otherwise stay at 0 for tests that run later in this process.
  GetGlobalSettings()->SetDefMinFileSize(-1);

  TIEBitmap platform;
  platform.SetLocation(ieTBitmap);
  ASSERT_TRUE(platform.Allocate(2, 2, ie24RGB, 0.0));
  ASSERT_EQ(platform.Location(), ieTBitmap);
  EXPECT_EQ(platform.AlphaChannel()->Location(), ieMemory);
}

// Rows of a file-backed image are brought in one at a time: every loop that reads the image and
// its channel together must still see the right rows.
TEST(AlphaChannelLifecycle, ChannelOperationsOnFileBackedImages) {
  testing::TTempFolder folder;
  // EXPECT is used here because ASSERT returns without a value, which a lambda returning a pointer
  // cannot do.
  auto fileImage = [](TIEPixelFormat format) {
    auto b = std::make_unique<TIEBitmap>();
    b->SetMinFileSize(0);
    b->SetLocation(ieFile);
    EXPECT_TRUE(b->Allocate(3, 3, format, double{clWhite}));
    EXPECT_EQ(b->Location(), ieFile);
    return b;
  };

  auto b = fileImage(ie24RGB);
  b->SetPixels(1, 0, TRGB());
  b->SetPixels(2, 2, TRGB());
  // Black serves as both ends of the colour range, so the two black pixels get alpha 0 and the
  // white ones 255, each at its own row and column.
  b->SetTransparentColors(clBlack, clBlack, 0);
  EXPECT_EQ(Samples8(b->AlphaChannelOpt()),
            (std::vector<uint8_t>{255, 0, 255, 255, 255, 255, 255, 255, 0}));
  b->AlphaChannel()->SetPixels_ie8(0, 1, 128);
  // Three alphas meet in one image: 128 gives 127, 255 gives 254, and the black pixel with alpha 0
  // stays black.
  b->RemoveAlphaChannel(true, clBlack);
  EXPECT_EQ(b->GetPixels(0, 1), RGB(127, 127, 127));
  EXPECT_EQ(b->GetPixels(1, 1), RGB(254, 254, 254));
  EXPECT_EQ(b->GetPixels(1, 0), RGB(0, 0, 0));

  auto c = fileImage(ie32RGB);
  // Nine different values make a row read twice or skipped visible: pixel (2, 1) must get 1 + 3 *
  // 1 + 2 = 6.
  SetSamples8(c->AlphaChannel(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  c->SynchronizeRGBA(false, false);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(c->GetPixels_ie32RGB(x, y).a, 1 + 3 * y + x);
  // Wiping the channel first ensures that the values found afterwards were read back from the
  // fourth bytes.
  c->AlphaChannel()->Fill(0.0);
  c->SynchronizeRGBA(true, false);
  EXPECT_EQ(Samples8(c->AlphaChannelOpt()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace vellum
