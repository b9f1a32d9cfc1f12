// The processing component on a bitmap of its own choosing: defaults, the frame (snapshot, format
// check, selection, progress), undo and redo, and the transparent-colour operation.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "bitmap/pixels_helpers.h"
#include "imaging/imaging.h"
#include "support/tempfolder.h"

namespace vellum {
namespace {

using testing::RGB;
using testing::Samples8;

// What a snapshot must hold of an image.
struct TState {
  TIEPixelFormat format = ieNull;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  bool hasAlpha = false;
  std::vector<uint8_t> alpha;
  TIEAlphaLocation location = iaAlphaChannel;
  // Compares member by member, so a single EXPECT_EQ on two states covers format, size, pixels,
  // alpha and alpha location at once. Storage kind and row alignment are no part of it; tests that
  // care check those separately.
  bool operator==(const TState&) const = default;
};

// Copies the image out into plain vectors, so the state survives whatever later happens to the
// bitmap. It works on snapshots from the undo and redo stores as well as on the image itself.
TState Capture(TIEBitmap& b) {
  TState s;
  s.format = b.PixelFormat();
  s.width = b.Width();
  s.height = b.Height();
  // Bytes that hold pixels, rounded up, without the padding at the end of a row. Five pixels of 24
  // bits give (120 + 7) / 8 = 15, even where the row takes 16. Padding would otherwise make equal
  // images differ.
  const int64_t bytes = (static_cast<int64_t>(b.Width()) * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    s.pixels.insert(s.pixels.end(), row, row + bytes);
  }
  // An image without an alpha channel leaves the vector empty and the flag false, so "no channel"
  // and "a channel of 255s" compare as different states.
  s.hasAlpha = b.AlphaChannelOpt() != nullptr;
  if (s.hasAlpha) s.alpha = Samples8(b.AlphaChannelOpt());
  s.location = static_cast<const TIEBitmap&>(b).AlphaLocation();
  return s;
}

// Every pixel a colour of its own: red 10 x, green 10 y, blue 7.
void Paint(TIEBitmap& b, int32_t w, int32_t h, TIEPixelFormat format = ie24RGB) {
  b.Allocate(w, h, format, 0.0);
  // The casts keep the low byte, so colours repeat after 128 columns or rows: 10 * 128 = 1280 = 5
  // * 256. In a 300 x 200 image pixel (128, 0) therefore has the colour of pixel (0, 0); the small
  // images used elsewhere have no repeats.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b.SetPixels(x, y, RGB(static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), 7));
}

// Counts directory entries, which include "." and ".." and the descriptor opendir itself holds.
// The surplus is the same on each call, so two results may be compared but one alone is not the
// number of open files. Gives 0 if the folder can't be opened.
int32_t OpenDescriptors() {
  int32_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    // Without this each count would leave a descriptor open and the next one would come out
    // higher.
    closedir(d);
  }
  return n;
}

// Gives null when the entry is no bitmap. The pointer is borrowed: the store keeps the object, may
// drop it, or may overwrite it with a later snapshot.
TIEBitmap* UndoImage(TIEImageProc* proc, int32_t idx) {
  return dynamic_cast<TIEBitmap*>(proc->UndoList().GetUndoObjects(idx));
}

// Members are destroyed in reverse order: the owner frees the component while the image it is
// attached to still exists, and the temporary folder goes after both. Keep the declarations in
// this order.
class ImageProc : public ::testing::Test {
 protected:
  void SetUp() override { proc->SetAttachedIEBitmap(&image); }

  testing::TTempFolder temp;  // destroyed last: checks that no snapshot file is left
  TIEBitmap image;
  TComponent owner{nullptr};
  TIEImageProc* proc = new TIEImageProc(&owner);  // freed by owner
};

TEST_F(ImageProc, Defaults) {
  EXPECT_TRUE(proc->AutoUndo());
  EXPECT_EQ(proc->UndoLimit(), 1);
  EXPECT_EQ(proc->UndoLocation(), ieFile);
  EXPECT_TRUE(proc->AutoConvertFormat());
  EXPECT_EQ(proc->ProgressTask(), ietUnknown);
  EXPECT_FALSE(proc->CanUndo());
  EXPECT_FALSE(proc->CanRedo());
  TIEImageProc alone(nullptr);
  // Without an owner automatic undo starts switched off, but an empty bitmap is attached from the
  // start, so the component can be used before SetAttachedIEBitmap.
  EXPECT_FALSE(alone.AutoUndo());
  ASSERT_NE(alone.AttachedIEBitmap(), nullptr);
  EXPECT_TRUE(alone.AttachedIEBitmap()->IsEmpty());
}

TEST_F(ImageProc, TwoOperationsKeepTheStateBeforeTheSecondAndUndoRedoSwapIt) {
  Paint(image, 4, 3);
  proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 0);  // pixel (0, 0)
  const TState afterFirst = Capture(image);
  // This call saves the state left by the first one. With the default limit of 1 that snapshot
  // takes the place of the one from before the first call.
  proc->SetTransparentColors(RGB(10, 10, 7), RGB(30, 20, 7), 300);  // x >= 1, y >= 1
  const TState afterSecond = Capture(image);
  // The alpha value is cut to its low byte: 300 - 256 = 44. Pixel (0, 0) keeps the 0 of the first
  // call because its red and green lie below the range, and the other unmatched pixels stay at
  // 255.
  EXPECT_EQ(afterSecond.alpha,
            (std::vector<uint8_t>{0, 255, 255, 255, 255, 44, 44, 44, 255, 44, 44, 44}));

  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->RedoCount(), 0);
  TIEBitmap* snapshot = UndoImage(proc, 0);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(Capture(*snapshot), afterFirst);
  EXPECT_EQ(snapshot->Location(), ieFile);
  EXPECT_FALSE(snapshot->ParamsEnabled());
  TIEUndoSource source;
  int32_t operation, index;
  std::string caption;
  proc->GetUndoInfo(0, source, operation, caption, index);
  EXPECT_EQ(source, ieuImage);
  EXPECT_EQ(operation, 90);
  EXPECT_EQ(caption, "Transparent Color");
  EXPECT_EQ(index, -1);
  EXPECT_EQ(proc->GetUndoCaptions(0), "Transparent Color");

  // True puts the state being replaced into the redo store and takes the used entry out of the
  // undo store, which is why the two counts change places.
  proc->Undo(true);
  EXPECT_EQ(Capture(image), afterFirst);
  EXPECT_EQ(proc->UndoCount(), 0);
  ASSERT_EQ(proc->RedoCount(), 1);
  EXPECT_EQ(proc->GetRedoCaptions(0), "Transparent Color");

  proc->Redo();
  EXPECT_EQ(Capture(image), afterSecond);
  EXPECT_EQ(proc->RedoCount(), 0);
  ASSERT_EQ(proc->UndoCount(), 1);
  // Redo works the same way in the other direction: the state it replaced is back in the undo
  // store, so the pair can be repeated.
  EXPECT_EQ(Capture(*UndoImage(proc, 0)), afterFirst);
}

TEST_F(ImageProc, UndoBringsBackFormatAlphaChannelAndAlphaLocation) {
  struct TCase {
    TIEPixelFormat format;
    bool rgba;  // opacities in the fourth bytes
  };
  for (const TCase& c : {TCase{ie8g, false}, TCase{ie32RGB, true}, TCase{ie24RGB, false}}) {
    SCOPED_TRACE(c.format);
    proc->ClearAllUndo();
    Paint(image, 3, 2, c.format);
    if (c.rgba) {
      // One pixel differs from the rest, so an undo that merely filled the alpha with a single
      // value would be noticed.
      image.AlphaFill(128);
      image.SetAlpha(1, 1, 9);
      image.SetAlphaLocation(iaRGBA);
    }
    const TState before = Capture(image);
    // Black to white takes in any colour, so all six pixels get alpha 1 and none of the old
    // opacities survive for the undo to lean on.
    proc->SetTransparentColors(RGB(0, 0, 0), RGB(255, 255, 255), 1);
    // 8-bit gray is not accepted by the operation and is converted first. The snapshot is older
    // than the conversion, so undo has to bring back the format as well as the samples.
    EXPECT_EQ(image.PixelFormat(), c.format == ie8g ? ie24RGB : c.format);
    EXPECT_EQ(Capture(image).alpha, std::vector<uint8_t>(6, 1));
    proc->Undo(false);  // the entry stays
    EXPECT_EQ(Capture(image), before);
    EXPECT_EQ(proc->UndoCount(), 1);
    EXPECT_EQ(proc->RedoCount(), 0);
  }
}

// A platform bitmap holds 16-bit gray only as 8-bit: snapshots asked for there keep every bit.
TEST_F(ImageProc, SnapshotsInPlatformBitmapsKeepEveryBit) {
  proc->SetUndoLocation(ieTBitmap);
  for (TIEPixelFormat format : {ie16g, ie48RGB, ie24RGB}) {
    SCOPED_TRACE(format);
    proc->ClearAllUndo();
    Paint(image, 3, 2, format);
    const TState before = Capture(image);
    proc->SetTransparentColors(RGB(0, 0, 0), RGB(255, 255, 255), 1);
    const TState after = Capture(image);
    proc->Undo(true);
    EXPECT_EQ(Capture(image), before);
    // Both directions are compared because they use different snapshots: undo reads the one taken
    // before the operation, redo the one taken when undo replaced the result.
    proc->Redo();
    EXPECT_EQ(Capture(image), after);
  }
}

TEST_F(ImageProc, UndoAndRedoBringBackTheStorageKindAndRowAlignment) {
  struct TCase {
    TIELocation location;
    int32_t alignment;
    // The expected row length follows from the alignment: 5 * 3 = 15 bytes, which stay 15 at 8
    // bits and are rounded up to 16 at 32 bits.
    int64_t rowLen;  // 5 pixels of 3 bytes
  };
  for (const TCase& c : {TCase{ieTBitmap, 32, 16}, TCase{ieMemory, 8, 15}, TCase{ieFile, 8, 15},
                         TCase{ieFile, 32, 16}}) {
    SCOPED_TRACE(c.location);
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    // The turn before left an image in another kind of storage. It has to be emptied and set back
    // to memory first, or the new alignment would not be stored.
    image.FreeImage(true);
    image.SetLocation(ieMemory);
    image.SetBitAlignment(c.alignment);  // stored by an empty memory image only
    // Zero lets even this 45-byte image go into a file; the largest value keeps the other cases
    // out of one. Set before Paint, whose Allocate creates the storage.
    image.SetMinFileSize(c.location == ieFile ? 0 : std::numeric_limits<int64_t>::max());
    image.SetLocation(c.location);
    Paint(image, 5, 3);
    // Checks that the set-up took effect. If the image had quietly ended up in other storage, the
    // comparisons after undo and redo would prove nothing about this case.
    ASSERT_EQ(image.Location(), c.location);
    ASSERT_EQ(image.RowLen(), c.rowLen);
    const TState before = Capture(image);
    proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 0);
    const TState after = Capture(image);
    proc->Undo(true);
    EXPECT_EQ(Capture(image), before);
    EXPECT_EQ(image.Location(), c.location);
    EXPECT_EQ(image.BitAlignment(), c.alignment);
    EXPECT_EQ(image.RowLen(), c.rowLen);
    proc->Redo();
    EXPECT_EQ(Capture(image), after);
    EXPECT_EQ(image.Location(), c.location);
    EXPECT_EQ(image.RowLen(), c.rowLen);
  }
  // The last case leaves the image in a file; it goes back to memory before the fixture is taken
  // down.
  image.SetLocation(ieMemory);
}

TEST_F(ImageProc, AnEncapsulatedPlatformBitmapStaysTheImagesStorage) {
  TBitmap platform;
  platform.SetPixelFormat(pf24bit);
  platform.SetSize(5, 3);
  image.EncapsulateTBitmap(&platform);
  Paint(image, 5, 3);
  // Paint allocates the image anew, and that must reuse the given bitmap instead of replacing it.
  // The same pointer check after undo and redo shows that they copy into this storage and do not
  // swap in the snapshot's.
  ASSERT_EQ(image.fBitmap, &platform);
  const TState before = Capture(image);
  proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 0);
  const TState after = Capture(image);
  proc->Undo(true);
  EXPECT_EQ(Capture(image), before);
  EXPECT_EQ(image.fBitmap, &platform);
  EXPECT_TRUE(image.EncapsulatedFromTBitmap());
  proc->Redo();
  EXPECT_EQ(Capture(image), after);
  EXPECT_EQ(image.fBitmap, &platform);
  // The platform bitmap is local and the image belongs to the fixture, so the tie is cut before
  // the local is destroyed.
  image.EncapsulateTBitmap(nullptr);
}

TEST_F(ImageProc, EverySnapshotIsMadeInTheCurrentUndoLocation) {
  proc->SetUndoLimit(2);
  Paint(image, 4, 3);
  image.AlphaFill(200);  // every snapshot alike: each could take the next one in place
  // Two operations fill the store of two, both snapshots in files: one with alpha 200 throughout,
  // one with alpha 1 at pixel (0, 0).
  for (int32_t a : {1, 2}) proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), a);
  ASSERT_EQ(UndoImage(proc, 1)->Location(), ieFile);
  proc->SetUndoLocation(ieMemory);  // drops the newest, the oldest stays in its file
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(UndoImage(proc, 0)->Location(), ieFile);
  // The file snapshot used by Undo does not lend its file to the redo store's copy...
  const TState second = Capture(image);
  // Uses up the entry that is still in a file. The redo copy must be made new in memory, since
  // that is the location set by now, although the used snapshot would fit in size and format.
  proc->Undo(true);
  ASSERT_EQ(proc->RedoCount(), 1);
  auto* redo = dynamic_cast<TIEBitmap*>(proc->RedoList().GetUndoObjects(0));
  ASSERT_NE(redo, nullptr);
  EXPECT_EQ(redo->Location(), ieMemory);
  EXPECT_EQ(Capture(*redo), second);
  // ... nor does the oldest entry of a full store to a new snapshot.
  proc->SetUndoLocation(ieFile);
  for (int32_t a : {3, 4}) proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), a);
  proc->SetUndoLocation(ieMemory);
  // The change of location dropped the newest of the two file entries, so this snapshot finds
  // room. The store then holds a file entry at 0 and a memory entry at 1.
  proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 5);
  ASSERT_EQ(proc->UndoCount(), 2);
  EXPECT_EQ(UndoImage(proc, 0)->Location(), ieFile);
  // Now the store is full and the oldest entry, the one in a file, has to go. Its storage must not
  // be taken over, so both entries left are in memory.
  proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 6);
  ASSERT_EQ(proc->UndoCount(), 2);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(UndoImage(proc, i)->Location(), ieMemory) << i;
  // The newest snapshot was taken before the call with 6, so pixel (0, 0) still shows the 5 of the
  // call before.
  EXPECT_EQ(Capture(*UndoImage(proc, 1)).alpha[0], 5);
}

TEST_F(ImageProc, WithoutOwnerNoSnapshotIsTaken) {
  TIEImageProc alone(nullptr);
  alone.SetAttachedIEBitmap(&image);
  Paint(image, 4, 4);
  alone.SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 0);
  // A component without an owner has automatic undo off, so nothing is stored, yet the operation
  // itself runs and writes the alpha.
  EXPECT_EQ(alone.UndoCount(), 0);
  EXPECT_EQ(image.GetAlpha(0, 0), 0);
}

TEST_F(ImageProc, FormatsAreBroughtIntoTheAcceptedSet) {
  struct TCase {
    TIEPixelFormat from;
    bool autoConvert;
    TIEPixelFormat to;
    bool alphaWritten;
  };
  const TCase cases[] = {
      {ie8g, true, ie24RGB, true},    {ie48RGB, true, ie24RGB, true}, {ie1g, true, ie1g, true},
      {ie32RGB, true, ie32RGB, true}, {ie8g, false, ie8g, false},  // refused: left as it is
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.from);
    proc->ClearAllUndo();
    proc->SetAutoConvertFormat(c.autoConvert);
    image.Allocate(4, 2, c.from, 0.0);
    // Each case starts without an alpha channel. The refused case can then show, by the channel
    // still being absent, that the operation wrote nothing.
    image.RemoveAlphaChannel(false, clWhite);
    proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 3);
    EXPECT_EQ(image.PixelFormat(), c.to);
    EXPECT_EQ(proc->UndoCount(), 1);  // the snapshot comes before the check
    if (c.alphaWritten)
      EXPECT_EQ(Samples8(image.AlphaChannelOpt()), std::vector<uint8_t>(8, 3));
    else
      EXPECT_EQ(image.AlphaChannelOpt(), nullptr);
  }
}

TEST_F(ImageProc, EmptyAndTinyImages) {
  std::vector<int32_t> progress;
  proc->SetOnProgress([&](TObject*, int32_t per) { progress.push_back(per); });
  // An empty image is given a format the operation accepts, and nothing else happens to it.
  proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
  EXPECT_EQ(image.PixelFormat(), ie32RGB);
  EXPECT_TRUE(image.IsEmpty());
  EXPECT_EQ(proc->UndoCount(), 0);
  // There are no rows to report, but the closing 100 still arrives, so a progress display gets its
  // end even for an empty image.
  EXPECT_EQ(progress, std::vector<int32_t>{100});

  // 1 x 1 and 1 x 5: worked on, too small for a snapshot; the redo store is kept.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 5}}) {
    // Puts one entry into the redo store by way of an image large enough for a snapshot. Without
    // it the check that the store is kept would pass on an empty store.
    Paint(image, 4, 4);
    proc->SaveUndo();
    proc->Undo(true);
    ASSERT_EQ(proc->RedoCount(), 1);
    int saves = 0;
    proc->SetOnSaveUndo([&](TObject*, TIEUndoSource) { ++saves; });
    image.Allocate(w, h, ie24RGB, 0.0);
    proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 5);
    EXPECT_EQ(Samples8(image.AlphaChannelOpt()), std::vector<uint8_t>(w * h, 5));
    EXPECT_EQ(proc->UndoCount(), 0);
    EXPECT_EQ(proc->RedoCount(), 1);
    // The event is tied to a stored snapshot: where the image is too small for one, the handler is
    // not called.
    EXPECT_EQ(saves, 0);
    proc->ClearAllRedo();
    // The counter lives for one turn of the loop and the handler refers to it, so the handler is
    // taken off before the counter goes.
    proc->SetOnSaveUndo(nullptr);
  }
}

TEST_F(ImageProc, SelectionLimitsTheChangedPixels) {
  struct TCase {
    // Right and bottom are exclusive, and the rectangle is clipped to the image. Rect(1, 1, 4, 3)
    // covers columns 1 to 3 of rows 1 and 2; Rect(-2, -2, 2, 1) leaves columns 0 and 1 of row 0.
    TRect rect;
    std::vector<uint8_t> alpha;  // 5 x 3
  };
  const TCase cases[] = {
      {Rect(1, 1, 4, 3), {255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 0, 0, 0, 255}},
      {Rect(-2, -2, 2, 1), {0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
      {Rect(3, 2, 99, 99), {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0}},
      {Rect(6, 0, 9, 3), std::vector<uint8_t>(15, 255)},  // beside the image
      {Rect(0, 4, 5, 9), std::vector<uint8_t>(15, 255)},  // below it
      {Rect(4, 2, 1, 1), std::vector<uint8_t>(15, 255)},  // right before left
      {Rect(0, 0, 0, 3), std::vector<uint8_t>(15, 0)},    // no right edge: the whole image
  };
  for (const TCase& c : cases) {
    // Left and top packed into one number to tell the cases apart: the first shows as 1001, the
    // second as -2002.
    SCOPED_TRACE(c.rect.Left * 1000 + c.rect.Top);
    image.Allocate(5, 3, ie24RGB, 0.0);
    image.RemoveAlphaChannel(false, clWhite);
    proc->SetSelected(true);
    proc->SetSelectedRect(c.rect);
    proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
    EXPECT_EQ(Samples8(image.AlphaChannelOpt()), c.alpha);
  }
}

TEST_F(ImageProc, ProgressPerRowThenAFinal100) {
  struct TCase {
    int32_t height;
    TRect selection;  // empty: none
    // The values fit 200 * row / (2 * rows - 1), fraction cut off, counting rows from 1. Ten rows
    // give 200 / 19 = 10 first and 2000 / 19 = 105 last; a single row gives 200. The value may
    // thus pass 100 before the closing 100. With a selection its rows count, not the image's: rows
    // 2 to 5 are four, so 200 / 7 = 28.
    std::vector<int32_t> expected;
  };
  const TCase cases[] = {
      {10, TRect{}, {10, 21, 31, 42, 52, 63, 73, 84, 94, 105, 100}},
      {10, Rect(0, 2, 3, 6), {28, 57, 85, 114, 100}},
      {1, TRect{}, {200, 100}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.height);
    std::vector<int32_t> progress;
    std::vector<TIETask> tasks;
    int finished = 0;
    proc->SetOnProgress([&](TObject* Sender, int32_t per) {
      EXPECT_EQ(Sender, proc);
      progress.push_back(per);
      tasks.push_back(proc->ProgressTask());
    });
    proc->SetOnFinishWork([&](TObject* Sender) {
      EXPECT_EQ(Sender, proc);
      // The finish event comes after the closing 100, so a handler may treat it as the last word
      // on the operation.
      EXPECT_EQ(progress.back(), 100);
      ++finished;
    });
    proc->SetSelected(!c.selection.IsEmpty());
    proc->SetSelectedRect(c.selection);
    image.Allocate(3, c.height, ie24RGB, 0.0);
    proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
    EXPECT_EQ(progress, c.expected);
    EXPECT_EQ(tasks, std::vector<TIETask>(c.expected.size(), ietProcessing));
    EXPECT_EQ(finished, 1);
    // The task reads as processing in each progress call, the closing one included, and is reset
    // by the time the operation returns.
    EXPECT_EQ(proc->ProgressTask(), ietUnknown);
  }
}

// A progress handler that changes the image under the operation: the loop stops after the row it
// reported, nothing is written into what the handler freed, and the undo store keeps what it had.
TEST_F(ImageProc, AProgressHandlerThatChangesTheImageStopsTheLoop) {
  Paint(image, 3, 10);
  image.AlphaFill(200);
  // One reference state serves all the cases, because each repaints the image in the same way
  // before it starts.
  const TState before = Capture(image);
  struct TCase {
    const char* name;
    // Runs inside the first progress call, when row 0 has already been written; check runs after
    // the operation has returned.
    std::function<void()> change;
    std::function<void()> check;
  };
  const TCase cases[] = {
      {"alpha channel removed", [&] { image.RemoveAlphaChannel(false, clNone); },
       [&] {
         EXPECT_EQ(image.AlphaChannelOpt(), nullptr);
         EXPECT_EQ(Capture(image).pixels, before.pixels);
       }},
      {"another size", [&] { image.Allocate(2, 2, ie24RGB, 0.0); },
       [&] {
         EXPECT_EQ(image.Width(), 2);
         EXPECT_EQ(image.AlphaChannelOpt(), nullptr);
       }},
      {"storage freed", [&] { image.FreeImage(true); }, [&] { EXPECT_TRUE(image.IsEmpty()); }},
      {"undo", [&] { proc->Undo(false); },
       [&] {
         EXPECT_EQ(Capture(image), before);
         EXPECT_EQ(proc->UndoCount(), 1);
       }},
      {"undo to the redo store", [&] { proc->Undo(true); },
       [&] {
         EXPECT_EQ(Capture(image), before);
         EXPECT_EQ(proc->UndoCount(), 0);
         EXPECT_EQ(proc->RedoCount(), 1);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    Paint(image, 3, 10);
    image.AlphaFill(200);
    std::vector<int32_t> progress;
    proc->SetOnProgress([&](TObject*, int32_t per) {
      progress.push_back(per);
      // Acts on the first report alone. The closing 100 calls the handler again, and a second undo
      // or allocation there would spoil what is checked.
      if (progress.size() == 1) c.change();
    });
    proc->SetTransparentColors(RGB(0, 0, 0), RGB(255, 255, 255), 0);
    // With ten rows the first report is 200 / 19 = 10. A loop that went on would add 21 and so on
    // before the 100.
    EXPECT_EQ(progress, (std::vector<int32_t>{10, 100}));  // the first row only, then the end
    EXPECT_EQ(proc->ProgressTask(), ietUnknown);
    c.check();
    // The case that moves its entry to the redo store has none left to look at. Elsewhere the
    // snapshot must be untouched by what the handler did to the image.
    if (proc->UndoCount() == 1) {
      EXPECT_EQ(Capture(*UndoImage(proc, 0)), before);
    }
  }
}

TEST_F(ImageProc, AnOperationStartedFromAProgressHandlerIsRefused) {
  Paint(image, 3, 4);
  std::string refused;
  proc->SetOnProgress([&](TObject*, int32_t) {
    // The handler is called for each row; once the refusal has been recorded it does nothing more,
    // so a single nested attempt is made.
    if (!refused.empty()) return;
    try {
      proc->SetTransparentColors(RGB(0, 0, 0), RGB(255, 255, 255), 9);
    } catch (const EIEException& e) {
      refused = e.what();
    }
  });
  proc->SetTransparentColors(RGB(0, 0, 0), RGB(255, 255, 255), 1);
  EXPECT_EQ(refused, "Another operation of this component is running");
  // The outer call's 1 in all twelve pixels shows that the refused call wrote no 9 and that the
  // outer loop ran to its end.
  EXPECT_EQ(Samples8(image.AlphaChannelOpt()), std::vector<uint8_t>(12, 1));
  EXPECT_EQ(proc->UndoCount(), 1);

  // A handler that lets the refusal (or any exception) through ends the operation where it is;
  // the component is ready for the next one.
  proc->SetOnProgress(
      [&](TObject*, int32_t) { proc->SetTransparentColors(RGB(0, 0, 0), RGB(255, 255, 255), 2); });
  // The inner call throws in the first progress report and the handler does not catch it, so the
  // exception passes through the outer call to here.
  EXPECT_THROW(proc->SetTransparentColors(RGB(0, 0, 0), RGB(255, 255, 255), 3), EIEException);
  EXPECT_EQ(proc->ProgressTask(), ietUnknown);
  // The handler goes first, or it would start a nested call again and the next operation would end
  // the same way.
  proc->SetOnProgress(nullptr);
  proc->SetTransparentColors(RGB(0, 0, 0), RGB(255, 255, 255), 4);
  EXPECT_EQ(Samples8(image.AlphaChannelOpt()), std::vector<uint8_t>(12, 4));
}

TEST_F(ImageProc, ColourRangesValueByValue) {
  // Pixels, red green blue: the range bounds and one step beyond each.
  const TRGB pixels[] = {RGB(20, 30, 40),  RGB(21, 30, 40),   RGB(10, 20, 30),  RGB(9, 20, 30),
                         RGB(240, 0, 118), RGB(255, 15, 138), RGB(239, 0, 118), RGB(255, 16, 138)};
  struct TCase {
    const char* name;
    std::function<void()> run;
    // Expected alpha for the eight pixels in order; 255 marks a pixel outside the range.
    std::vector<uint8_t> alpha;
  };
  // Bounds are inclusive on each channel: red 20 matches and 21 does not, red 10 matches and 9
  // does not. A TColor has blue in its high byte, so 0x1E140A is red 10, green 20, blue 30.
  // Tolerance 10 around (250, 5, 128) gives red 240 to 255, green 0 to 15 and blue 118 to 138: the
  // ends are held within 0 to 255 and do not wrap round.
  const TCase cases[] = {
      {"TRGB bounds",
       [&] { proc->SetTransparentColors(RGB(10, 20, 30), RGB(20, 30, 40), 0); },
       {0, 255, 0, 255, 255, 255, 255, 255}},
      {"TColor bounds",  // red in the low byte
       [&] { proc->SetTransparentColors(TColor{0x1E140A}, TColor{0x281E14}, 0); },
       {0, 255, 0, 255, 255, 255, 255, 255}},
      {"tolerance 10 around 250, 5, 128",
       [&] { proc->SetTransparentColors(RGB(250, 5, 128), 10, 0); },
       {255, 255, 255, 255, 0, 0, 255, 255}},
      {"alpha 300 writes 44",
       [&] { proc->SetTransparentColors(RGB(20, 30, 40), RGB(20, 30, 40), 300); },
       {44, 255, 255, 255, 255, 255, 255, 255}},
      {"a second call keeps the first call's alpha",
       [&] {
         // This range takes pixels 0 and 2, the next one pixels 4 to 7. The 7s survive the second
         // call because an operation writes matching pixels and leaves the alpha of the others
         // alone.
         proc->SetTransparentColors(RGB(10, 20, 30), RGB(20, 30, 40), 7);
         proc->SetTransparentColors(RGB(239, 0, 0), RGB(255, 16, 255), 8);
       },
       {7, 255, 7, 255, 8, 8, 8, 8}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    image.Allocate(8, 1, ie24RGB, 0.0);
    image.RemoveAlphaChannel(false, clWhite);
    for (int32_t x = 0; x < 8; ++x) image.SetPixels(x, 0, pixels[x]);
    c.run();
    EXPECT_EQ(Samples8(image.AlphaChannelOpt()), c.alpha);
    EXPECT_EQ(image.GetPixels(1, 0), RGB(21, 30, 40));  // colours are never changed
  }
}

TEST_F(ImageProc, UndoLimitTrimsTheOldestAndNewSnapshotsClearRedo) {
  struct TCase {
    // A negative limit is stored as 0, and the number of entries is the smaller of limit and
    // operations.
    int32_t set, limit, operations, entries;
  };
  for (const TCase& c :
       {TCase{-3, 0, 2, 0}, TCase{0, 0, 2, 0}, TCase{2, 2, 3, 2}, TCase{3, 3, 2, 2}}) {
    SCOPED_TRACE(c.set);
    proc->ClearAllUndo();
    proc->SetUndoLimit(c.set);
    EXPECT_EQ(proc->UndoLimit(), c.limit);
    image.Allocate(4, 4, ie24RGB, 0.0);
    std::vector<TState> before;
    for (int32_t i = 0; i < c.operations; ++i) {
      before.push_back(Capture(image));
      // A different alpha on each round makes the saved states differ, so a wrong entry can't pass
      // for the right one.
      proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 10 * i);
    }
    ASSERT_EQ(proc->UndoCount(), c.entries);
    // With limit 2 and three operations the index starts at 3 - 2 = 1: entry 0 is the state before
    // the second operation, and the state before the first has been dropped.
    for (int32_t e = 0; e < c.entries; ++e)  // the newest states, oldest first
      EXPECT_EQ(Capture(*UndoImage(proc, e)), before[c.operations - c.entries + e]);
  }

  // A snapshot empties the redo store unless asked not to.
  proc->SetUndoLimit(2);
  proc->Undo(true);
  ASSERT_EQ(proc->RedoCount(), 1);
  // False as the second argument stores the snapshot but keeps the redo entry just made, which the
  // later call with true then clears.
  proc->SaveUndo(ieuImage, false);
  EXPECT_EQ(proc->RedoCount(), 1);
  proc->SaveUndo(ieuSelection, true);  // not an image snapshot: nothing stored, nothing cleared
  EXPECT_EQ(proc->RedoCount(), 1);
  std::vector<TIEUndoSource> saved;
  proc->SetOnSaveUndo([&](TObject*, TIEUndoSource s) { saved.push_back(s); });
  proc->SaveUndo(ieuImage, true);
  EXPECT_EQ(proc->RedoCount(), 0);
  EXPECT_EQ(saved, std::vector<TIEUndoSource>{ieuImage});
  proc->SetOnSaveUndo(nullptr);

  // A limit lowered to none after a step was kept (the whole image, or the part a background
  // removal changed): the undo brings the image back and keeps nothing to redo.
  for (const bool patch : {false, true}) {
    SCOPED_TRACE(patch);
    proc->ClearAllUndo();
    proc->ClearAllRedo();
    proc->SetUndoLimit(1);
    image.Allocate(4, 4, ie24RGB, 0.0);
    if (patch)
      proc->RemoveBackground(0, 0, 10);
    else
      proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 10);
    ASSERT_EQ(proc->UndoCount(), 1);
    ASSERT_NE(image.AlphaChannelOpt(), nullptr);
    // Lowering the limit does not drop the entry already kept; the undo that follows still needs
    // it.
    proc->SetUndoLimit(0);
    proc->Undo(true);
    EXPECT_EQ(proc->UndoCount(), 0);
    EXPECT_EQ(proc->RedoCount(), 0);
    // The operation had created the channel, so its absence proves that the image really came
    // back, although nothing was kept to redo.
    EXPECT_EQ(image.AlphaChannelOpt(), nullptr);
  }
}

TEST_F(ImageProc, AFullStoreReusesTheStorageOfItsOldestSnapshot) {
  Paint(image, 5, 4);
  // Gives the image an alpha channel before the first snapshot, so that all snapshots have the
  // same shape and one can be written over another.
  image.AlphaFill(200);
  proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 1);
  TIEBitmap* first = UndoImage(proc, 0);
  TState before;
  for (int32_t a : {2, 3}) {
    before = Capture(image);
    proc->SetTransparentColors(RGB(10, 10, 7), RGB(40, 30, 7), a);
  }
  // Same object, new contents: with a limit of 1 each snapshot is written into the one before, and
  // it now holds the state before the call with 3.
  EXPECT_EQ(UndoImage(proc, 0), first);
  EXPECT_EQ(Capture(*first), before);
  // Read once, the snapshot has a row brought in; the next copy is right all the same.
  before = Capture(image);
  proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 4);
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(Capture(*UndoImage(proc, 0)), before);
}

TEST_F(ImageProc, UndoAndRedoLendTheSnapshotUsedToTheOtherStore) {
  Paint(image, 5, 4);
  image.AlphaFill(200);
  proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 1);
  const TState first = Capture(image);
  proc->SetTransparentColors(RGB(10, 10, 7), RGB(40, 30, 7), 2);
  const TState second = Capture(image);
  // The second round starts from a snapshot that has already been through both stores, so reuse of
  // an exchanged object is covered too.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    TIEBitmap* snapshot = UndoImage(proc, 0);
    proc->Undo(true);
    EXPECT_EQ(Capture(image), first);
    // Undo writes the replaced state into the very object it has just read from and hands that to
    // the redo store, so no second bitmap is needed.
    EXPECT_EQ(proc->RedoList().GetUndoObjects(0), snapshot);  // now holding the second state
    proc->Redo();
    EXPECT_EQ(Capture(image), second);
    EXPECT_EQ(UndoImage(proc, 0), snapshot);
  }
  EXPECT_EQ(Capture(*UndoImage(proc, 0)), first);
}

TEST_F(ImageProc, UndoAtAndRedoAtByPosition) {
  proc->SetUndoLimit(3);
  image.Allocate(2, 2, ie24RGB, 0.0);
  std::vector<TState> states{Capture(image)};
  for (int32_t a : {1, 2, 3}) {
    proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), a);
    states.push_back(Capture(image));
  }
  // The store holds states 0, 1 and 2. Taking entry 1 leaves 0 and 2 in their order, and the
  // replaced state 3 goes to the redo store.
  proc->UndoAt(1, true);  // the state after the first operation
  EXPECT_EQ(Capture(image), states[1]);
  ASSERT_EQ(proc->UndoCount(), 2);
  EXPECT_EQ(Capture(*UndoImage(proc, 0)), states[0]);
  EXPECT_EQ(Capture(*UndoImage(proc, 1)), states[2]);
  proc->UndoAt(7, true);  // no such entry
  proc->UndoAt(-1, true);
  EXPECT_EQ(Capture(image), states[1]);
  EXPECT_EQ(proc->UndoCount(), 2);
  proc->RedoAt(0);
  EXPECT_EQ(Capture(image), states[3]);
  EXPECT_EQ(proc->RedoCount(), 0);
  ASSERT_EQ(proc->UndoCount(), 3);
  // The state replaced by a redo is added at the end of the undo store, not at the position it was
  // once taken from.
  EXPECT_EQ(Capture(*UndoImage(proc, 2)), states[1]);
  TIEUndoSource source;
  int32_t index;
  // The redo store is empty here, so position 0 names no entry and the answer is an unknown source
  // with index -1.
  proc->GetRedoInfo(0, source, index);
  EXPECT_EQ(source, ieuUnknown);
  EXPECT_EQ(index, -1);
}

TEST_F(ImageProc, ClearOperations) {
  proc->SetUndoLimit(3);
  image.Allocate(2, 2, ie24RGB, 0.0);
  for (int32_t a : {1, 2, 3}) proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), a);
  proc->ClearUndo();  // the newest
  ASSERT_EQ(proc->UndoCount(), 2);
  // The three entries were the states without alpha, with 1 and with 2. Dropping the newest leaves
  // the one with 1 at position 1.
  EXPECT_EQ(Samples8(UndoImage(proc, 1)->AlphaChannelOpt()), std::vector<uint8_t>(4, 1));
  proc->SetUndoLocation(ieFile);  // unchanged: nothing dropped
  EXPECT_EQ(proc->UndoCount(), 2);
  proc->SetUndoLocation(ieMemory);  // a change drops the newest
  EXPECT_EQ(proc->UndoCount(), 1);
  proc->SaveUndo();
  EXPECT_EQ(UndoImage(proc, 1)->Location(), ieMemory);
  proc->SaveRedo();
  proc->SaveRedo("named", ieuImage);
  proc->SaveRedo();
  EXPECT_EQ(proc->UndoCount(), 2);  // saving a redo leaves the undo store alone
  ASSERT_EQ(proc->RedoCount(), 3);
  // Removes the oldest of the three; position 5 does not exist and changes nothing; ClearRedo then
  // removes the newest, so the middle one, "named", remains.
  proc->ClearRedoAt(0);
  proc->ClearRedoAt(5);
  proc->ClearRedo();
  ASSERT_EQ(proc->RedoCount(), 1);
  EXPECT_EQ(proc->GetRedoCaptions(0), "named");
  proc->ClearAllRedo();
  proc->ClearAllUndo();
  EXPECT_FALSE(proc->CanUndo());
  EXPECT_FALSE(proc->CanRedo());
}

TEST_F(ImageProc, OnUndoRedoMayTakeTheWorkOver) {
  Paint(image, 2, 2);
  proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 0);
  const TState after = Capture(image);
  struct TCall {
    bool isUndo;
    TIEUndoSource source;
    int32_t index;
    bool operator==(const TCall&) const = default;
  };
  std::vector<TCall> calls;
  // Read by the handler through its reference, so the test switches between taking the work over
  // and leaving it to the component without a new handler.
  bool take = true;
  proc->SetOnUndoRedo(
      [&](TObject*, bool IsUndo, TIEUndoSource Source, int32_t Index, bool& Handled) {
        calls.push_back({IsUndo, Source, Index});
        Handled = take;
      });
  proc->Undo(true);
  EXPECT_EQ(Capture(image), after);
  // When the handler reports the work as handled, the component leaves the image and both stores
  // as they were, so the same entry is offered again by the next Undo.
  EXPECT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(proc->RedoCount(), 0);
  take = false;
  proc->Undo(true);
  EXPECT_NE(Capture(image), after);
  proc->Redo();
  EXPECT_EQ(Capture(image), after);
  EXPECT_EQ(calls,
            (std::vector<TCall>{{true, ieuImage, 0}, {true, ieuImage, 0}, {false, ieuImage, 0}}));
}

TEST_F(ImageProc, UnwritableTempFolderKeepsSnapshotsInMemory) {
  // A folder that doesn't exist, so no temporary file can be created. The undo location still asks
  // for a file; the snapshot falls back to memory and undo works from there.
  GetGlobalSettings()->SetTempPath(temp.Path() + "/missing");
  Paint(image, 3, 3);
  const TState before = Capture(image);
  proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 0);
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(UndoImage(proc, 0)->Location(), ieMemory);
  proc->Undo(true);
  EXPECT_EQ(Capture(image), before);
  // The setting is global, so the path is put back for whatever runs after this test.
  GetGlobalSettings()->SetTempPath(temp.Path());
}

TEST_F(ImageProc, SnapshotWithoutMemoryLeavesTheStoreAndTheOperationRuns) {
  for (TIELocation where : {ieMemory, ieFile}) {
    SCOPED_TRACE(where);
    proc->SetUndoLocation(where);
    proc->SetUndoLimit(2);
    Paint(image, 300, 200);
    image.AlphaChannel();  // the operation itself then needs no memory
    // Puts an entry into the store while memory is still to be had. The limit of 2 leaves room for
    // another, so a count of 1 afterwards means that the failed snapshot was not added.
    proc->SaveUndo();
    ASSERT_EQ(proc->UndoCount(), 1);
    const TState first = Capture(*UndoImage(proc, 0));
    int saves = 0;
    proc->SetOnSaveUndo([&](TObject*, TIEUndoSource) { ++saves; });
    // Reports each allocation it is asked about as failed. It is in place for the one operation
    // and removed straight after, before the results are read.
    SetAllocationFailureHook([](TAllocKind, size_t) { return true; });
    proc->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), 0);
    SetAllocationFailureHook(nullptr);
    EXPECT_EQ(image.GetAlpha(0, 0), 0);
    EXPECT_EQ(image.GetAlpha(1, 0), 255);
    ASSERT_EQ(proc->UndoCount(), 1);
    EXPECT_EQ(Capture(*UndoImage(proc, 0)), first);
    // A snapshot that could not be made raises no event, just as one that was not taken.
    EXPECT_EQ(saves, 0);
    proc->SetOnSaveUndo(nullptr);
    proc->ClearAllUndo();
  }
}

TEST_F(ImageProc, SnapshotsHoldTemporaryFilesUntilTheComponentGoes) {
  // The count before the inner component exists; the same number must be reached again once it is
  // gone.
  const int32_t open = OpenDescriptors();
  {
    TComponent form(nullptr);
    auto* mine = new TIEImageProc(&form);
    mine->SetAttachedIEBitmap(&image);
    mine->SetUndoLimit(3);
    Paint(image, 64, 64);
    // Four operations with a limit of 3 include one replacement of the oldest entry, and the undo
    // that follows fills the redo store, so the files of both stores are covered.
    for (int32_t a : {1, 2, 3, 4}) mine->SetTransparentColors(RGB(0, 0, 7), RGB(0, 0, 7), a);
    mine->Undo(true);
    EXPECT_GT(OpenDescriptors(), open);
    EXPECT_EQ(UndoImage(mine, 0)->Location(), ieFile);
  }
  EXPECT_EQ(OpenDescriptors(), open);
}

TEST_F(ImageProc, AnalysisFrameTakesNoSnapshot) {
  Paint(image, 4, 4, ie8g);
  proc->SetSelected(true);
  proc->SetSelectedRect(Rect(1, 1, 3, 2));
  int32_t x1, y1, x2, y2;
  TIEBitmap* bitmap = nullptr;
  TIEMask* mask = nullptr;
  // The image is 8-bit gray and the list holds just 24-bit, so the frame converts the image in
  // place and hands out that same bitmap, not a copy. The bounds come back from the selection,
  // right and bottom exclusive.
  ASSERT_TRUE(proc->BeginImageAnalysis({ie24RGB}, x1, y1, x2, y2, "look", bitmap, mask));
  EXPECT_EQ(bitmap, &image);
  EXPECT_EQ(image.PixelFormat(), ie24RGB);
  EXPECT_EQ((std::vector<int32_t>{x1, y1, x2, y2}), (std::vector<int32_t>{1, 1, 3, 2}));
  EXPECT_EQ(proc->ProgressTask(), ietAnalysis);
  proc->EndImageAnalysis(bitmap);
  // Closes the frame after EndImageAnalysis; the task is back to unknown once both calls have been
  // made.
  proc->FinishWork();
  EXPECT_EQ(proc->ProgressTask(), ietUnknown);
  EXPECT_EQ(proc->UndoCount(), 0);
  proc->SetAutoConvertFormat(false);
  // The conversion above left the image in 24-bit, which is not in this list. With automatic
  // conversion off the frame is refused, and no end call follows.
  EXPECT_FALSE(proc->BeginImageAnalysis({ie8g}, x1, y1, x2, y2, "look", bitmap, mask));
}

}  // namespace
}  // namespace vellum
