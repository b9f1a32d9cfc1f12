// The view base and the image model: construction, locks, the bitmap-change registry, settings
// that compare first, the image and its alpha channel, attachments, Update's guard and layers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "view_fixture.h"

namespace vellum {
namespace {

// Counts the Updates that get past the lock, and can make one raise.
class TCountingView : public TIEImageView {
 public:
  using TIEImageView::TIEImageView;
  void Update() override {
    // The count is taken by the state of the lock, not by the call: Update is entered while locked
    // too, and then adds nothing. It comes before the raise, so an update that throws is still
    // counted.
    if (LockUpdateCount() == 0) ++updates;
    if (raise) throw EIEException("update failed");
    TIEImageView::Update();
  }
  int updates = 0;
  bool raise = false;
};

// The view gets an owner but no parent and no messages, so these are the values the constructor
// leaves. The view is declared after the form and so is destroyed first.
TEST(ViewConstruction, FreshViewHoldsOneOpaquePixelAtZoom100) {
  TForm form(nullptr);
  TIEImageView view(&form);
  TIEBitmap* image = view.IEBitmap();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Width(), 1);
  EXPECT_EQ(image->Height(), 1);
  EXPECT_EQ(image->PixelFormat(), ie24RGB);
  EXPECT_EQ(image->Owner(), &view);
  EXPECT_EQ(view.LayersCount(), 1);
  EXPECT_EQ(view.Zoom(), 100);
  EXPECT_TRUE(view.Center());
  EXPECT_TRUE(view.EnableAlphaChannel());
  EXPECT_EQ(view.Width(), 105);
  EXPECT_EQ(view.Height(), 105);
  EXPECT_EQ(view.Background(), clBtnFace);
  EXPECT_EQ(view.BackgroundColor2(), clNone);
  EXPECT_EQ(view.BackgroundStyle(), iebsSolid);
  EXPECT_EQ(view.BorderStyle(), bsSingle);
  EXPECT_EQ(view.ScrollBars(), ssBoth);
  EXPECT_EQ(view.ChessboardSize(), 16);
  EXPECT_EQ(view.MouseWheelParams()->Action(), iemwZoom);
  EXPECT_EQ(view.MouseWheelParamsAlt()->Action(), iemwNone);
  EXPECT_EQ(view.HScrollBarParams()->LineStep(), -1);
  EXPECT_TRUE(view.VScrollBarParams()->Tracking());
  EXPECT_FALSE(view.TabStop());
  EXPECT_EQ(view.UpdateReason(), ieurDefault);
  EXPECT_EQ(view.BitmapChangeEventCount(), 0);  // no IO or Proc yet
  EXPECT_EQ(view.BackBufferIE()->Location(), ieTBitmap);
  EXPECT_EQ(view.BackBufferIE()->Width(), 10);
  EXPECT_EQ(view.LibraryVersion(), "14.2.1 Beta");
  // The setter takes a value and drops it, so the version reads the same before and after.
  view.SetLibraryVersion("1.0");
  EXPECT_EQ(view.LibraryVersion(), "14.2.1 Beta");
  EXPECT_EQ(view.KeyInteract(), (TIEKeyInteract{iekScroll, iekPageScroll, iekZoom, iekSelection,
                                                iekLayers, iekEditing}));
  EXPECT_TRUE(view.MouseInteractGeneral().Empty());
  EXPECT_TRUE(view.ShiftKeyLock().Empty());
  EXPECT_TRUE(view.AutoToolbars().Empty());
  EXPECT_TRUE(view.ShowRulers().Empty());
  EXPECT_FALSE(view.LegacyBitmap());
  EXPECT_FALSE(view.AsyncLoading());
  EXPECT_EQ(view.Cursor(), 1785);
  EXPECT_EQ(view.LayersCurrent(), 0);
  EXPECT_THROW(view.GetLayer(1), EIEException);
  try {
    view.GetLayer(-3);
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds (-3)");
  }
}

using View = ViewFixture;

TEST_F(View, LocksNestAndTheOutermostUnlockUpdates) {
  // The form owns the view and frees it in TearDown, so the test doesn't delete it.
  auto* counting = new TCountingView(form.get());
  counting->SetParent(form.get());
  Application()->ProcessMessages();
  // Giving the view a parent and pumping messages may already have updated it; the counts below
  // start from zero.
  counting->updates = 0;
  counting->LockUpdate();
  counting->LockUpdate();
  // With the lock count at 2 this reaches the override but isn't counted. Each unlock returns the
  // locks still held, here 1 and then 0, and the one that reaches 0 runs the update.
  counting->Update();
  EXPECT_EQ(counting->UnlockUpdate(), 1);
  EXPECT_EQ(counting->updates, 0);
  EXPECT_EQ(counting->UnlockUpdate(), 0);
  EXPECT_EQ(counting->updates, 1);
  EXPECT_EQ(counting->UnlockUpdate(), 0);  // at 0 it stays 0 and still updates
  EXPECT_EQ(counting->updates, 2);
  // Unlike UnlockPaint, this one doesn't update, even when it returns 0.
  EXPECT_EQ(counting->NPUnlockPaint(), 0);
  EXPECT_EQ(counting->updates, 2);
  // The paint lock nests the same way: two locks, a first unlock that returns 1 and stays quiet, a
  // second that returns 0 and brings the count from 2 to 3.
  counting->LockPaint();
  counting->LockPaint();
  EXPECT_EQ(counting->UnlockPaint(), 1);
  EXPECT_EQ(counting->updates, 2);
  EXPECT_EQ(counting->UnlockPaint(), 0);
  EXPECT_EQ(counting->updates, 3);
}

TEST_F(View, LayersCurrentTakesOnlyALayerThatExists) {
  auto* counting = new TCountingView(form.get());
  counting->SetParent(form.get());
  Application()->ProcessMessages();
  counting->updates = 0;
  // Layer 0 is already current, so setting it again must not cost an update.
  counting->SetLayersCurrent(0);
  EXPECT_EQ(counting->updates, 0);
  // The view has one layer, so 1 is the first index past the end and -1 the first below the start.
  for (int32_t bad : {1, -1}) {
    try {
      counting->SetLayersCurrent(bad);
      ADD_FAILURE() << bad << " was taken";
    } catch (const EIEException& e) {
      EXPECT_EQ(std::string(e.what()), "Index out of bounds (" + std::to_string(bad) + ")");
    }
    // The index is checked before it is stored: after the exception the current layer is still the
    // one at 0.
    EXPECT_EQ(counting->LayersCurrent(), 0);
    EXPECT_EQ(counting->CurrentLayer(), counting->GetLayer(0));
  }
}

// The platform bitmap that Bitmap() hands out is the image's own storage: it shows the image's
// pixels and follows a reallocation.
TEST_F(View, BitmapTurnsLegacyBitmapOnAndHoldsTheImage) {
  TIEBitmap* image = view->IEBitmap();
  image->Allocate(3, 2, ie24RGB, 0.0, 255);
  image->SetPixels(2, 1, TRGB(10, 20, 30));
  TBitmap* legacy = view->Bitmap();
  EXPECT_TRUE(view->LegacyBitmap());
  ASSERT_NE(legacy, nullptr);
  ASSERT_EQ(legacy->Width(), 3);
  ASSERT_EQ(legacy->Height(), 2);
  // Row 1, column 2, at three bytes a pixel: byte 6 of the row. The bytes lie in the order of the
  // TRGB arguments above, 10 first.
  const uint8_t* p = legacy->ScanLine(1) + 2 * 3;
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 30);
  EXPECT_EQ(view->IEBitmap(), image);
  image->Allocate(5, 4, ie24RGB, 0.0, 255);
  // The bitmap is asked for again instead of reusing the earlier pointer, so the test doesn't
  // depend on that pointer outliving the reallocation.
  ASSERT_NE(view->Bitmap(), nullptr);
  EXPECT_EQ(view->Bitmap()->Width(), 5);
  EXPECT_EQ(view->Bitmap()->Height(), 4);
}

// Exposes the blurred copy of the image the view keeps for iebsBlurredImage.
class TLiveView : public TIEImageView {
 public:
  using TIEImageView::TIEImageView;
  // Null as long as the view has made no such copy. The view keeps ownership, so callers must not
  // delete the result.
  TIEBitmap* Live() const { return fLiveBackground ? fLiveBackground->Bitmap() : nullptr; }
};

// A 300 x 200 view with its default one-pixel border: the client is 298 x 198.
class BorderedView : public ::testing::Test {
 protected:
  void SetUp() override {
    form.SetClientWidth(300);
    form.SetClientHeight(200);
    view = new TLiveView(&form);
    view->SetAlign(alClient);
    view->SetParent(&form);
    form.Show();
    Application()->ProcessMessages();
    // The tests rely on these sizes as plain numbers. A fatal failure in SetUp makes GoogleTest
    // skip the test body, so a wrong layout is reported here and not as a puzzling mismatch later.
    ASSERT_EQ(view->Width(), 300);
    ASSERT_EQ(view->ClientWidth(), 298);
    ASSERT_EQ(view->ClientHeight(), 198);
  }
  TForm form{nullptr};
  TLiveView* view = nullptr;
};

// Three sizes are in play and all differ, so the result can only be the control's 300 x 200, not
// the 40 x 30 of the image or the 298 x 198 of the client area.
TEST_F(BorderedView, LiveBackgroundIsTheControlsSize) {
  view->IEBitmap()->Allocate(40, 30, ie24RGB, static_cast<double>(clRed), 255);
  view->SetBackgroundStyle(iebsBlurredImage);
  Application()->ProcessMessages();
  ASSERT_NE(view->Live(), nullptr);
  EXPECT_EQ(view->Live()->Width(), 300);
  EXPECT_EQ(view->Live()->Height(), 200);
}

TEST_F(BorderedView, DrawBackgroundToCanvasFillsTheControlsSizeOrTheOneGiven) {
  // A colour that is not the background's, so each pixel the call leaves alone can be told from a
  // painted one.
  constexpr TColor kMarker = 0x00123456;
  view->SetBackground(clRed);
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  // Ten pixels more than the control each way, so drawing past 300 x 200 would show.
  target.SetSize(310, 210);
  // Rows hold blue, green, red, while a TColor has red in its low byte. A red pixel, bytes 0, 0,
  // 255, becomes 0x0000FF, which is clRed.
  auto colourAt = [&](int32_t x, int32_t y) {
    const uint8_t* p = target.ScanLine(y) + int64_t{x} * 3;
    return TColor{p[2] | (p[1] << 8) | (p[0] << 16)};
  };
  struct TCase {
    int32_t w, h, expectW, expectH;
  };
  // Only -1 for both sizes selects the control's size. It is not a default for each axis: -1 x 5
  // paints nothing, so the expected area is 0 x 0.
  for (const TCase& c : {TCase{-1, -1, 300, 200}, TCase{10, 5, 10, 5}, TCase{-1, 5, 0, 0}}) {
    // The whole target is reset for each case, or the 300 x 200 painted by the first would hide
    // what the later ones do.
    target.Canvas()->Brush()->SetColor(kMarker);
    target.Canvas()->FillRect(Rect(0, 0, 310, 210));
    view->DrawBackgroundToCanvas(target.Canvas(), c.w, c.h);
    for (int32_t y = 0; y < 210; ++y)
      for (int32_t x = 0; x < 310; ++x) {
        const TColor want = x < c.expectW && y < c.expectH ? clRed : kMarker;
        ASSERT_EQ(colourAt(x, y), want) << c.w << "x" << c.h << " at " << x << "," << y;
      }
  }
}

TEST_F(View, UpdateReasonIsBackToDefaultAfterAnUpdateThatRaised) {
  SetImage(1000, 800);
  // The origin must be above zero first. The 10 x 10 image then fits in the client area, its
  // maximum origin is 0, and Update has to move the origin, which is what calls the handler.
  view->SetViewXY(300, 300);
  view->IEBitmap()->Allocate(10, 10, ie24RGB, 0.0, 255);
  // Update lowers the origin to the new maximum and asks OnViewChanging first.
  view->SetOnViewChanging([](TObject*, int32_t, double&) { throw EIEException("refused"); });
  // A reason other than the default, so the check after the exception can see that it was put
  // back.
  view->SetUpdateReason(ieurIO);
  EXPECT_THROW(view->Update(), EIEException);
  EXPECT_EQ(view->UpdateReason(), ieurDefault);
  // The origin is still to be lowered, so with the handler in place the next update would be
  // refused again. Without it the update completes and the origin arrives at 0.
  view->SetOnViewChanging(nullptr);
  view->Update();
  EXPECT_EQ(view->ViewX(), 0);
}

TEST_F(View, CallbacksHearOfChangesInOrderAndOfDestructionOnce) {
  std::vector<std::string> log;
  auto* v = new TIEImageView(form.get());
  auto a = v->RegisterBitmapChangeEvent([&](TObject* s, TIEChangeType c) {
    // Each entry is the callback's letter and the number of the change, 0 for iectGeneral and 1
    // for iectDestroying; a question mark is added if the sender is not the view.
    log.push_back("a" + std::to_string(c) + (s == v ? "" : "?"));
  });
  v->RegisterBitmapChangeEvent(
      [&](TObject*, TIEChangeType c) { log.push_back("b" + std::to_string(c)); });
  // A null callback can be registered and removed through its handle like the others.
  auto c = v->RegisterBitmapChangeEvent(nullptr);
  v->RemoveBitmapChangeEvent(nullptr);
  // A handle the view never gave out, made from an unrelated address. Removing it, or null, must
  // leave the list as it is.
  v->RemoveBitmapChangeEvent(reinterpret_cast<TIEBitmapChangeHandle>(&log));
  v->RemoveBitmapChangeEvent(c);
  EXPECT_EQ(v->BitmapChangeEventCount(), 2);
  v->CallBitmapChangeEvents(iectGeneral);
  EXPECT_EQ(log, (std::vector<std::string>{"a0", "b0"}));
  log.clear();
  (void)a;
  // Both callbacks are still registered, so each is told once. They write to the log, which is
  // declared before the view and outlives it.
  delete v;
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "b1"}));
}

TEST_F(View, SettersCompareFirstAndChessboardStyleTouchesOnlyWhatItIsGiven) {
  auto* v = new TCountingView(form.get());
  v->SetParent(form.get());
  Application()->ProcessMessages();
  v->updates = 0;
  // These five values are the ones a new view already has, so each setter must return without an
  // update or a paint request.
  v->SetBackgroundStyle(iebsSolid);
  v->SetBackground(clBtnFace);
  v->SetGradientEndColor(clBtnShadow);
  v->SetOuterMargin(0);
  v->SetBackgroundOuter(clNone);
  EXPECT_EQ(v->updates, 0);
  EXPECT_FALSE(v->PaintPending());
  v->SetBackgroundStyle(iebsChessboard);
  EXPECT_EQ(v->updates, 1);
  EXPECT_TRUE(v->PaintPending());
  // Runs the pending paint, so that PaintPending below speaks for SetChessboardStyle alone.
  Application()->ProcessMessages();

  // clNone here means that the colour is left as it is. The size goes from 16 to 8, yet this call
  // by itself neither updates nor requests a paint.
  v->SetChessboardStyle(8, bsSolid, clNone, clNone);
  EXPECT_EQ(v->ChessboardSize(), 8);
  EXPECT_EQ(v->Background(), clBtnFace);
  EXPECT_EQ(v->BackgroundColor2(), clNone);
  EXPECT_EQ(v->updates, 1);
  EXPECT_FALSE(v->PaintPending());
  v->SetChessboardStyle(16, bsCross, clRed, clBlue);
  EXPECT_EQ(v->ChessboardBrushStyle(), bsCross);
  EXPECT_EQ(v->Background(), clRed);
  EXPECT_EQ(v->BackgroundColor2(), clBlue);
  EXPECT_EQ(v->updates, 2);  // the background through its setter, the second colour silently
  // The background setter leaves its reason for the next update.
  EXPECT_EQ(v->UpdateReason(), ieurComponentStuffChanged);
}

TEST(ViewParams, WheelParametersCopyFromTheirOwnClassOnly) {
  TIEMouseWheelParams a(iemwZoom), b(iemwVScroll);
  b.SetValue(3);
  b.SetInvertDirection(true);
  b.SetZoomPosition(iemwMouse);
  a.Assign(&b);
  EXPECT_EQ(a.Action(), iemwVScroll);
  // Assign copies the default action as well: the object was built with iemwZoom and now has the
  // other's iemwVScroll for both.
  EXPECT_EQ(a.DefaultAction(), iemwVScroll);
  EXPECT_EQ(a.Value(), 3);
  EXPECT_TRUE(a.InvertDirection());
  EXPECT_EQ(a.ZoomPosition(), iemwMouse);
  TPersistent other;
  EXPECT_THROW(a.Assign(&other), EConvertError);
  EXPECT_THROW(a.Assign(nullptr), EConvertError);
  // The refused assignments changed nothing.
  EXPECT_EQ(a.Value(), 3);
}

TEST_F(View, AlphaChannelFollowsANewImageSizeOnlyWhenTheSizeChanged) {
  SetImage(100, 100);
  // There is no Update after this, so the view still knows the image as 100 x 100, and the next
  // Update sees a change to 50 x 50.
  view->IEBitmap()->Allocate(50, 50, ie24RGB, 0.0, 255);
  TIEBitmap* alpha = view->AlphaChannel();
  // Filled with 7, so the 255 read after the update shows a refilled, opaque channel and not the
  // old values cut to size.
  alpha->Allocate(100, 100, ie8g, 7.0, 255);  // kept apart from the pixels, of another size
  view->Update();
  ASSERT_EQ(alpha->Width(), 50);
  ASSERT_EQ(alpha->Height(), 50);
  EXPECT_EQ(alpha->GetPixels_ie8(0, 0), 255);
  EXPECT_EQ(alpha->GetPixels_ie8(49, 49), 255);
  // Same image size as at the last update: a channel of another size stays as it is.
  alpha->Allocate(20, 20, ie8g, 9.0, 255);
  view->Update();
  EXPECT_EQ(alpha->Width(), 20);
}

TEST_F(View, AlphaAccessorsAndRemoval) {
  SetImage(10, 10);
  EXPECT_FALSE(view->HasAlphaChannel());
  view->AlphaChannel()->Fill(0.0);
  EXPECT_TRUE(view->HasAlphaChannel());
  view->RemoveAlphaChannel(false);
  EXPECT_FALSE(view->HasAlphaChannel());
  // Asking for the channel is what creates it, so HasAlphaChannel has to be read before this call;
  // right after it the answer is true.
  EXPECT_NE(view->AlphaChannel(), nullptr);  // a new, opaque one
  EXPECT_TRUE(view->HasAlphaChannel());
  EXPECT_EQ(view->AlphaChannel()->GetPixels_ie8(3, 3), 255);
}

TEST_F(View, ClearKeepsContentFlagAndBlankClearsIt) {
  SetImage(4, 3);
  view->ImageChange(0);
  EXPECT_TRUE(view->ImageHasContent());
  EXPECT_TRUE(view->Modified());
  view->Clear();
  EXPECT_TRUE(view->ImageHasContent());
  // SetImage filled the image with 0, so the 240 read here was written by Clear.
  const TRGB face = view->IEBitmap()->GetPixels_ie24RGB(2, 1);
  EXPECT_EQ((int)face.r, 240);
  EXPECT_EQ((int)face.g, 240);
  view->Blank();
  EXPECT_FALSE(view->ImageHasContent());
  EXPECT_EQ(view->IEBitmap()->Width(), 1);
  EXPECT_TRUE(view->IsEmpty(true));
}

TEST_F(View, IoIsMadeOnceAttachedAndForgetsTheViewThatGoes) {
  // The component is made by the first call, which also registers its callback with the view: the
  // count goes from 0 to 1, and the second call adds none.
  TIEImageIO* io = view->IO();
  EXPECT_EQ(view->IO(), io);
  EXPECT_EQ(view->BitmapChangeEventCount(), 1);
  EXPECT_EQ(io->AttachedView(), view);
  EXPECT_EQ(io->IEBitmap(), view->IEBitmap());
  EXPECT_EQ(io->Params()->AttachedTo(), io);
  EXPECT_EQ(view->Proc(), view->Proc());

  TIEImageIO lone(nullptr);
  TIEImageView second(nullptr);
  lone.SetAttachedView(&second);
  EXPECT_EQ(lone.IEBitmap(), second.IEBitmap());
  lone.SetAttachedView(view);
  // Moving to another view takes the callback off the earlier one, which would otherwise go on
  // calling a component that no longer belongs to it.
  EXPECT_EQ(second.BitmapChangeEventCount(), 0);
  // A view without an image is refused and the attachment stays as it was.
  class TNoImage : public TIEImageView {
   public:
    using TIEImageView::TIEImageView;
    TIEBitmap* GetIEBitmap() override { return nullptr; }
  } empty(nullptr);
  try {
    lone.SetAttachedView(&empty);
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "IEBitmap invalid!");
  }
  EXPECT_EQ(lone.AttachedView(), view);
  // The component outlives the view here. It must drop its pointer when the view goes, or it would
  // be left with a dangling one.
  form.reset();  // the view goes first
  EXPECT_EQ(lone.AttachedView(), nullptr);
}

TEST_F(View, UpdateWithoutWindowAndWhileLoadingDoesLittle) {
  TIEImageView lone(nullptr);
  lone.IEBitmap()->Allocate(30, 20, ie24RGB, 0.0, 255);
  lone.Update();
  EXPECT_EQ(lone.ExtentX(), 0);  // no window: no layout yet
  EXPECT_EQ(lone.UpdateReason(), ieurDefault);

  auto* loaded = new TIEImageView(form.get());
  loaded->BeginLoading();
  // While loading, the image takes the size of the control, 40 x 30. After EndLoading the bounds
  // no longer affect it: the control goes to 60 and the image stays 40 wide.
  loaded->SetBounds(0, 0, 40, 30);
  EXPECT_EQ(loaded->IEBitmap()->Width(), 40);
  EXPECT_EQ(loaded->IEBitmap()->Height(), 30);
  EXPECT_EQ(loaded->IEBitmap()->GetPixels_ie24RGB(5, 5).r, 255);
  loaded->EndLoading();
  loaded->SetBounds(0, 0, 60, 30);
  EXPECT_EQ(loaded->IEBitmap()->Width(), 40);
}

TEST_F(View, SelectionIsClippedToTheImage) {
  SetImage(40, 30);
  struct TCase {
    int32_t x1, y1, x2, y2;
    bool selected;
    int32_t bx1, by1, bx2, by2;
  };
  // The second corner given to Select is exclusive, the mask's X2 and Y2 are inclusive: 4 to 20
  // selects 4 to 19. Clipping -5 to 100 against 40 columns leaves 0 to 39. An area off the image
  // or of zero width gives a blank mask, with corners 0, 0 and -1, -1.
  const TCase cases[] = {
      {4, 4, 20, 20, true, 4, 4, 19, 19},
      {-5, 10, 100, 12, true, 0, 10, 39, 11},
      {50, 50, 60, 60, false, 0, 0, -1, -1},
      {5, 5, 5, 9, false, 0, 0, -1, -1},
  };
  for (const TCase& c : cases) {
    view->Select(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(view->Selected(), c.selected);
    TIEMask* m = view->SelectionMask();
    EXPECT_EQ(m->IsBlank(), !c.selected);
    EXPECT_EQ(m->X1(), c.bx1);
    EXPECT_EQ(m->Y1(), c.by1);
    EXPECT_EQ(m->X2(), c.bx2);
    EXPECT_EQ(m->Y2(), c.by2);
  }
  // Selects columns 2 to 4 and rows 3 to 4, exactly the 3 x 2 of the part. Both corners turn red,
  // while (5, 4) and (1, 3), just outside, stay blue.
  view->Select(2, 3, 5, 5);
  TIEBitmap part(3, 2, ie24RGB);
  part.Fill(static_cast<double>(clRed));
  view->IEBitmap()->Fill(static_cast<double>(clBlue));
  ASSERT_TRUE(view->SelectionMask()->CopyIEBitmap(view->IEBitmap(), &part, false, true, false));
  EXPECT_EQ(view->IEBitmap()->GetPixels_ie24RGB(2, 3).r, 255);
  EXPECT_EQ(view->IEBitmap()->GetPixels_ie24RGB(4, 4).r, 255);
  EXPECT_EQ(view->IEBitmap()->GetPixels_ie24RGB(5, 4).r, 0);
  EXPECT_EQ(view->IEBitmap()->GetPixels_ie24RGB(1, 3).b, 255);
  view->DeSelect();
  EXPECT_FALSE(view->Selected());
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

TEST_F(View, IoSavesAndLoadsThroughTheViewAndReportsTheEnd) {
  SetImage(8, 6);
  view->IEBitmap()->SetPixels_ie24RGB(3, 2, TRGB{10, 20, 30});
  int progress = -1, finished = 0;
  view->SetOnProgress([&](TObject*, int32_t per) { progress = per; });
  view->SetOnFinishWork([&](TObject*) { ++finished; });
  const char* tmp = std::getenv("TMPDIR");
  const std::string name = std::string(tmp ? tmp : "/tmp") + "/vellum-view-io-test.png";
  view->IO()->SaveToFile(name);
  // Replaces the image in memory, so the 8 columns and the pixel checked below can only come from
  // the file.
  view->IEBitmap()->Allocate(2, 2, ie24RGB, 0.0, 255);
  view->IO()->LoadFromFile(name);
  // Besides cleaning up, this makes the last load fail for want of a file.
  std::remove(name.c_str());
  EXPECT_EQ(view->IEBitmap()->Width(), 8);
  EXPECT_EQ(view->IEBitmap()->GetPixels_ie24RGB(3, 2).g, 20);
  EXPECT_EQ(view->ExtentX(), 8);  // the view was updated
  EXPECT_EQ(view->IO()->Params()->SamplesPerPixel(), 3);
  EXPECT_EQ(progress, 100);
  // One for the save and one for the load.
  EXPECT_EQ(finished, 2);
  EXPECT_THROW(view->IO()->LoadFromFile(name), EIEException);
  // The failed load leaves the earlier image in place.
  EXPECT_EQ(view->IEBitmap()->Width(), 8);
}

}  // namespace
}  // namespace vellum
