// The processing component of a view: attachment, the view's selection in the frame, the view
// refreshed after each operation and undo, and what happens when the view goes first.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/pixels_helpers.h"
#include "imaging/proc/iebackground.h"
#include "support/tempfolder.h"
#include "view/view_fixture.h"

namespace vellum {
namespace {

using testing::RGB;
using testing::Samples8;

int32_t OpenDescriptors() {
  int32_t n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

class ViewProc : public ViewFixture {
 protected:
  testing::TTempFolder temp;
};

TEST_F(ViewProc, AViewsComponentWorksOnItsImageAndRefreshesIt) {
  SetImage(6, 5);
  int saves = 0;
  view->SetOnSaveUndo([&](TObject*, TIEUndoSource) { ++saves; });  // handed over on creation
  TIEImageProc* proc = view->Proc();
  EXPECT_EQ(view->Proc(), proc);
  EXPECT_EQ(proc->AttachedView(), view);
  EXPECT_EQ(proc->AttachedIEBitmap(), view->IEBitmap());
  EXPECT_TRUE(proc->AutoUndo());
  std::vector<int32_t> changes;
  view->SetOnImageChangeEx([&](TObject*, int32_t Source) { changes.push_back(Source); });

  for (int32_t a : {1, 2}) proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), a);
  EXPECT_EQ(Samples8(view->IEBitmap()->AlphaChannelOpt()), std::vector<uint8_t>(30, 2));
  EXPECT_EQ(changes, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(view->UpdateReason(), ieurDefault);
  ASSERT_EQ(proc->UndoCount(), 1);
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(proc->UndoList().GetLayerIndexes(0), 0);

  Application()->ProcessMessages();
  proc->Undo(true);
  EXPECT_TRUE(view->PaintPending());  // the undone image is shown on the next paint
  EXPECT_EQ(Samples8(view->IEBitmap()->AlphaChannelOpt()), std::vector<uint8_t>(30, 1));
  EXPECT_EQ(changes.size(), 3u);
  proc->Redo();
  EXPECT_EQ(Samples8(view->IEBitmap()->AlphaChannelOpt()), std::vector<uint8_t>(30, 2));
}

TEST_F(ViewProc, ARectangularSelectionChangesOnlyItsPixels) {
  SetImage(6, 5);
  view->IEBitmap()->AlphaFill(100);
  TIEImageProc* proc = view->Proc();
  view->Select(1, 1, 4, 3);

  int32_t x1, y1, x2, y2;
  TIEBitmap* bitmap = nullptr;
  TIEMask* mask = nullptr;
  ASSERT_TRUE(
      proc->BeginImageProcessing({ie24RGB}, x1, y1, x2, y2, "look", bitmap, mask, -1, true));
  EXPECT_NE(bitmap, view->IEBitmap());
  EXPECT_EQ((std::vector<int32_t>{bitmap->Width(), bitmap->Height(), x1, y1, x2, y2}),
            (std::vector<int32_t>{3, 2, 0, 0, 3, 2}));
  EXPECT_EQ(Samples8(bitmap->AlphaChannelOpt()), std::vector<uint8_t>(6, 100));
  EXPECT_EQ(mask, view->SelectionMask());
  proc->EndImageProcessing(bitmap, mask);
  proc->FinishWork();

  std::vector<int32_t> progress;
  proc->SetOnProgress([&](TObject*, int32_t per) { progress.push_back(per); });
  proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
  EXPECT_EQ(progress, (std::vector<int32_t>{66, 133, 100}));            // two rows
  const std::vector<uint8_t> expected = {100, 100, 100, 100, 100, 100,  //
                                         100, 0,   0,   0,   100, 100,  //
                                         100, 0,   0,   0,   100, 100,  //
                                         100, 100, 100, 100, 100, 100,  //
                                         100, 100, 100, 100, 100, 100};
  EXPECT_EQ(Samples8(view->IEBitmap()->AlphaChannelOpt()), expected);
  EXPECT_FALSE(view->IEBitmap()->AlphaChannelOpt()->Full());

  // Without an alpha channel one is made, opaque outside the selection.
  view->IEBitmap()->RemoveAlphaChannel(false, clWhite);
  proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
  std::vector<uint8_t> opaque = expected;
  for (uint8_t& v : opaque) v = v == 100 ? 255 : 0;
  EXPECT_EQ(Samples8(view->IEBitmap()->AlphaChannelOpt()), opaque);

  // A selection beside the image selects nothing: the whole image is worked on.
  view->Select(10, 10, 20, 20);
  EXPECT_FALSE(view->Selected());
  proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 9);
  EXPECT_EQ(Samples8(view->IEBitmap()->AlphaChannelOpt()), std::vector<uint8_t>(30, 9));
}

// An operation reports the box it changed through Changed(Box, Since), so that the view's caches
// drop only what lies under it: the selection's bounding box, the background removal's changed
// samples (and its undo the same box), the whole image for a snapshot undo.
TEST_F(ViewProc, AnOperationReportsTheBoxItChanged) {
  SetImage(40, 30);
  TIEBitmap* b = view->IEBitmap();
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      std::memset(b->GetScanline(y) + 3 * x, x >= 12 && x < 30 && y >= 5 && y < 22 ? 0 : 255, 3);
  b->Changed();
  TIEImageProc* proc = view->Proc();
  TRect box;
  view->Select(1, 1, 4, 3);
  uint64_t stamp = b->ChangeStamp();
  proc->SetTransparentColors(RGB(0, 0, 0), RGB(255, 255, 255), 7);
  ASSERT_TRUE(b->ChangedWithinSince(stamp, box));
  EXPECT_EQ(box, Rect(1, 1, 4, 3));
  stamp = b->ChangeStamp();
  proc->Undo(true);  // a snapshot: the whole image
  EXPECT_FALSE(b->ChangedWithinSince(stamp, box));

  view->DeSelect();
  TIEBitmap copy(b);
  TIEBackgroundPlan plan;
  ASSERT_TRUE(IEPlanBackgroundRemoval(&copy, 0, 0, 40, 30, {Point(0, 0)}, 10, iermContiguous,
                                      ieemSoft, plan));
  TRect expected = plan.AlphaBox;
  if (!plan.PixelBox.IsEmpty())
    expected =
        Rect(std::min(expected.Left, plan.PixelBox.Left), std::min(expected.Top, plan.PixelBox.Top),
             std::max(expected.Right, plan.PixelBox.Right),
             std::max(expected.Bottom, plan.PixelBox.Bottom));
  ASSERT_FALSE(expected.IsEmpty());
  stamp = b->ChangeStamp();
  proc->RemoveBackground(0, 0, 10, iermContiguous, ieemSoft);
  ASSERT_TRUE(b->ChangedWithinSince(stamp, box));
  EXPECT_EQ(box, expected);
  stamp = b->ChangeStamp();
  proc->Undo(true);
  ASSERT_TRUE(b->ChangedWithinSince(stamp, box));
  EXPECT_EQ(box, expected);
  // A plain Changed is of unknown extent.
  stamp = b->ChangeStamp();
  b->Changed();
  EXPECT_FALSE(b->ChangedWithinSince(stamp, box));
  EXPECT_TRUE(b->ChangedWithinSince(b->ChangeStamp(), box));
  EXPECT_TRUE(box.IsEmpty());
}

TEST_F(ViewProc, TheViewShowsTheTaskWhileAnOperationRuns) {
  SetImage(4, 3);
  TIEImageProc* proc = view->Proc();
  std::vector<TIETask> tasks;
  proc->SetOnProgress([&](TObject*, int32_t) { tasks.push_back(view->ProgressTask()); });
  EXPECT_EQ(view->ProgressTask(), ietUnknown);
  proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
  // Every row's report, and the final 100 before the task ends.
  EXPECT_EQ(tasks, std::vector<TIETask>(4, ietProcessing));
  EXPECT_EQ(view->ProgressTask(), ietUnknown);
  EXPECT_EQ(proc->ProgressTask(), ietUnknown);
}

// Under a selection the loop works on a copy of its bounding box: an operation nested in its
// progress handler would take that copy away, and an image changed meanwhile cannot take it back.
TEST_F(ViewProc, ProgressHandlersUnderASelection) {
  SetImage(6, 5);
  TIEImageProc* proc = view->Proc();
  view->Select(1, 1, 4, 3);
  std::string refused;
  proc->SetOnProgress([&](TObject*, int32_t) {
    if (!refused.empty()) return;
    try {
      proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 9);
    } catch (const EIEException& e) {
      refused = e.what();
    }
  });
  proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
  EXPECT_EQ(refused, "Another operation of this component is running");
  const std::vector<uint8_t> expected = {255, 255, 255, 255, 255, 255,  //
                                         255, 0,   0,   0,   255, 255,  //
                                         255, 0,   0,   0,   255, 255,  //
                                         255, 255, 255, 255, 255, 255,  //
                                         255, 255, 255, 255, 255, 255};
  EXPECT_EQ(Samples8(view->IEBitmap()->AlphaChannelOpt()), expected);
  EXPECT_EQ(proc->UndoCount(), 1);

  // The image blanked, or given another size, by the handler: the copy is not written back.
  for (bool blank : {true, false}) {
    SCOPED_TRACE(blank);
    SetImage(6, 5);
    view->Select(1, 1, 4, 3);
    proc->SetOnProgress([&](TObject*, int32_t per) {
      if (per == 100) return;
      if (blank)
        view->Blank();
      else
        view->IEBitmap()->Allocate(3, 2, ie24RGB, 0.0);
    });
    proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
    EXPECT_EQ(view->IEBitmap()->Width(), blank ? 1 : 3);
    if (TIEBitmap* alpha = view->IEBitmap()->AlphaChannelOpt()) {
      EXPECT_EQ(Samples8(alpha), std::vector<uint8_t>(alpha->Width() * alpha->Height(), 255));
    }
    EXPECT_EQ(view->ProgressTask(), ietUnknown);
  }
}

TEST_F(ViewProc, AComponentOutlivingItsViewForgetsIt) {
  SetImage(4, 4);
  TIEImageProc alone(nullptr);
  alone.SetAutoUndo(true);
  alone.SetAttachedView(view);
  EXPECT_EQ(alone.AttachedIEBitmap(), view->IEBitmap());
  alone.SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
  ASSERT_EQ(alone.UndoCount(), 1);
  form.reset();
  EXPECT_EQ(alone.AttachedView(), nullptr);
  EXPECT_EQ(alone.AttachedIEBitmap(), nullptr);
  EXPECT_THROW(
      {
        try {
          alone.SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
        } catch (const EIEException& e) {
          EXPECT_STREQ(e.what(), "Active layer does not contain bitmap");
          throw;
        }
      },
      EIEException);
  EXPECT_EQ(alone.UndoCount(), 1);  // nothing was saved before the check
  alone.Undo(true);                 // nothing to restore into: no change
  EXPECT_EQ(alone.UndoCount(), 1);
  alone.SetAttachedIEBitmap(nullptr);  // an empty bitmap of its own again
  ASSERT_NE(alone.AttachedIEBitmap(), nullptr);
}

TEST_F(ViewProc, DetachingAndReattaching) {
  SetImage(4, 4);
  TIEImageProc alone(nullptr);
  alone.SetAttachedView(view);
  const int32_t callbacks = view->BitmapChangeEventCount();
  alone.SetAttachedView(nullptr);
  EXPECT_EQ(view->BitmapChangeEventCount(), callbacks - 1);
  ASSERT_NE(alone.AttachedIEBitmap(), nullptr);
  EXPECT_NE(alone.AttachedIEBitmap(), view->IEBitmap());
  TIEBitmap other(2, 2, ie24RGB, 0.0);
  alone.SetAttachedView(view);
  alone.SetAttachedIEBitmap(&other);  // a bare bitmap detaches from the view
  EXPECT_EQ(alone.AttachedView(), nullptr);
  EXPECT_EQ(view->BitmapChangeEventCount(), callbacks - 1);
  alone.SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), 0);
  EXPECT_EQ(Samples8(other.AlphaChannelOpt()), std::vector<uint8_t>(4, 0));
  EXPECT_EQ(view->IEBitmap()->AlphaChannelOpt(), nullptr);
}

TEST_F(ViewProc, NothingRemainsOnceTheFormGoes) {
  form.reset();
  const int32_t open = OpenDescriptors();
  Open(200, 150);
  SetImage(64, 48);
  TIEImageProc* proc = view->Proc();
  proc->SetUndoLimit(3);
  for (int32_t a : {1, 2, 3}) proc->SetTransparentColors(RGB(0, 0, 0), RGB(0, 0, 0), a);
  proc->Undo(true);
  EXPECT_GT(OpenDescriptors(), open);
  form.reset();
  EXPECT_EQ(OpenDescriptors(), open);
}

}  // namespace
}  // namespace vellum
