// Zoom, origin and scrolling as a window drives them: the wheel, the scroll-bar messages, the
// settle countdown on the virtual clock, and fitting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "view_fixture.h"

namespace vellum {
namespace {

using Zoom = ViewFixture;

TEST_F(Zoom, WheelStepsEightPercentAtLeastOneAndStopsAtMaxZoom) {
  SetImage(647, 421);
  struct TCase {
    double from;
    int32_t notches;  // > 0 away from the user
    int32_t maxZoom;
    double to;
  };
  const TCase cases[] = {
      {100, -1, 0, 108},   {100, 1, 0, 92},     {10, -1, 0, 11},    {10, 1, 0, 9},
      {190, -1, 200, 200}, {200, -1, 200, 200}, {250, 1, 200, 200}, {1, 1, 0, 0.0},
      {300, -1, 200, 300},  // a step in from above MaxZoom keeps the zoom
  };
  for (const TCase& c : cases) {
    view->SetZoom(c.from);
    view->SetMaxZoom(c.maxZoom);
    Wheel(c.notches, 100, 100);
    const double expected = c.to > 0 ? c.to : c.from;  // a step to 0 is ignored
    EXPECT_EQ(view->ZoomX(), expected) << c.from << " by " << c.notches;
    EXPECT_EQ(view->ZoomY(), expected);
  }
}

TEST_F(Zoom, WheelWithCtrlUsesTheAlternativeParametersAndOnZoomInMayChangeTheStep) {
  SetImage(647, 421);
  view->SetOnZoomIn([](TObject*, double& z) { z = 150; });
  Wheel(-1, 10, 10);
  EXPECT_EQ(view->Zoom(), 150);
  const int32_t y = view->ViewY();
  Wheel(-1, 10, 10, MK_CONTROL);  // the alternative action is none: Ctrl leaves the plain wheel's
  EXPECT_EQ(view->Zoom(), 150);
  view->MouseWheelParamsAlt()->SetAction(iemwVScroll);
  view->MouseWheelParamsAlt()->SetVariation(iemwAbsolute);
  view->MouseWheelParamsAlt()->SetValue(5);
  Wheel(-1, 10, 10, MK_CONTROL);  // towards the user: down
  EXPECT_EQ(view->Zoom(), 150);
  EXPECT_EQ(view->ViewY(), y + 5);  // 5 image pixels of one client pixel each at 150 %
  // Alt turns the scroll sideways.
  const int32_t x = view->ViewX();
  Wheel(-1, 10, 10, MK_CONTROL | MK_ALT);
  EXPECT_EQ(view->ViewX(), x + 5);
  EXPECT_EQ(view->ViewY(), y + 5);
  // The message tells which keys are held, whatever the key state says now.
  HeadlessSetKeyState(VK_CONTROL, true);
  Wheel(1, 10, 10);
  HeadlessSetKeyState(VK_CONTROL, false);
  EXPECT_LT(view->Zoom(), 150);
  // Called directly, the wheel asks the key state.
  const double z = view->Zoom();
  HeadlessSetKeyState(VK_CONTROL, true);
  view->ApplyMouseWheel(1, 10, 10);
  HeadlessSetKeyState(VK_CONTROL, false);
  EXPECT_EQ(view->Zoom(), z);
}

TEST_F(Zoom, ZoomKeepsTheImagePointAtTheViewportCentre) {
  SetImage(2000, 1600);
  view->SetViewXY(600, 500);
  int32_t a, b, c, d, e, f, g, h;
  view->GetRenderRectangles(a, b, c, d, e, f, g, h);  // as the paint after the scroll does
  const int32_t cx = view->ClientWidth() / 2, cy = view->ClientHeight() / 2;
  const int32_t bx = view->XScr2Bmp(cx), by = view->YScr2Bmp(cy);
  for (double z : {108.0, 200.0, 150.0, 333.0}) {
    view->SetZoom(z);
    view->GetRenderRectangles(a, b, c, d, e, f, g, h);
    EXPECT_NEAR(view->XScr2Bmp(view->ClientWidth() / 2), bx, 1) << z;
    EXPECT_NEAR(view->YScr2Bmp(view->ClientHeight() / 2), by, 1) << z;
  }
}

TEST_F(Zoom, BadZoomsChangeNothingAndRaiseNoEvent) {
  SetImage(100, 100);
  int changes = 0;
  view->SetOnViewChange([&](TObject*, int32_t) { ++changes; });
  for (double z : {0.0, -5.0, std::nan(""), HUGE_VAL, 100.0}) view->SetZoom(z);
  EXPECT_EQ(view->Zoom(), 100);
  EXPECT_EQ(changes, 0);
  view->SetZoom(120);
  EXPECT_EQ(changes, 1);
}

TEST_F(Zoom, ViewChangingMayAlterAValueAndSetViewXLeavesYAlone) {
  SetImage(2000, 1600);
  std::vector<int32_t> asked;
  view->SetOnViewChanging([&](TObject*, int32_t change, double& v) {
    asked.push_back(change);
    if (change == 2) v = 250;
  });
  view->SetViewY(40);
  view->SetViewX(70);
  EXPECT_EQ(view->ViewY(), 40);
  EXPECT_EQ(view->ViewX(), 70);
  EXPECT_EQ(asked, (std::vector<int32_t>{1, 0}));
  view->SetZoom(120);
  EXPECT_EQ(view->Zoom(), 250);
}

TEST_F(Zoom, ScrollMessagesMoveTheOriginAndTheBarFollows) {
  SetImage(2000, 1600);
  ASSERT_EQ(view->CurrentScrollBars(), ssBoth);
  const int32_t page = view->ViewportWidth();
  int32_t mx, my;
  view->GetMaxViewXY(mx, my);
  struct TCase {
    uint32_t code;
    uint16_t thumb;
    int32_t x;
  };
  const TCase cases[] = {
      {SB_LINEDOWN, 0, 1},
      {SB_LINEDOWN, 0, 2},
      {SB_LINEUP, 0, 1},
      {SB_PAGEDOWN, 0, 1 + page},
      {SB_PAGEUP, 0, 1},
      {SB_BOTTOM, 0, mx},
      {SB_TOP, 0, 0},
      {SB_ENDSCROLL, 0, 0},
      {SB_THUMBPOSITION, 30000, 0},
      {SB_PAGEUP, 0, -1},
  };
  const int32_t thumb = IERound(30000 * view->RXScroll());
  for (TCase c : cases) {
    if (c.code == SB_THUMBPOSITION) c.x = thumb;
    if (c.x == -1) c.x = thumb - page;
    Scroll(WM_HSCROLL, c.code, c.thumb);
    EXPECT_EQ(view->ViewX(), c.x) << "code " << c.code;
    EXPECT_EQ(view->ScrollBar(SB_HORZ).Pos, static_cast<int32_t>(view->ViewX() / view->RXScroll()));
  }
  EXPECT_EQ(view->ViewY(), 0);
  view->VScrollBarParams()->SetTracking(false);
  Scroll(WM_VSCROLL, SB_THUMBTRACK, 20000);
  EXPECT_EQ(view->ViewY(), 0);
  view->VScrollBarParams()->SetLineStep(7);
  view->SetZoom(300);
  const int32_t y = view->ViewY();
  EXPECT_TRUE(view->DoVertScroll(iescLineDown, view->ViewY()));
  EXPECT_EQ(view->ViewY(), y + 21);
  EXPECT_FALSE(view->DoVertScroll(iescEndScroll, 0));
}

// The backend's scroll-bar translation and the view agree on which way each part of the bar moves.
TEST_F(Zoom, PressesAndDragsOnTheBarMoveTheOriginTheWayTheyPoint) {
  SetImage(2000, 1600);
  TScrollBarInput bar(false);
  const int32_t length = view->ClientHeight(), thick = 17;
  auto send = [&](const std::vector<TMessage>& Messages) {
    for (const TMessage& m : Messages) view->Perform(m.Msg, m.WParam, m.LParam);
    Application()->ProcessMessages();
    bar.Sync(view->ScrollBar(SB_VERT));
  };
  bar.Sync(view->ScrollBar(SB_VERT));
  int32_t mx, my;
  view->GetMaxViewXY(mx, my);
  send(bar.Press(length - thick - 1, length, thick));  // the trough below the thumb
  send(bar.Release());
  EXPECT_EQ(view->ViewY(), view->ViewportHeight());
  send(bar.Press(length - 1, length, thick));  // the lower arrow
  send(bar.Release());
  EXPECT_EQ(view->ViewY(), view->ViewportHeight() + 1);
  send(bar.Press(thick, length, thick));  // the trough above the thumb
  send(bar.Release());
  EXPECT_EQ(view->ViewY(), 1);
  const TScrollBarLayout l = LayoutScrollBar(length, thick, view->ScrollBar(SB_VERT));
  send(bar.Press(l.ThumbStart + 1, length, thick));
  send(bar.Drag(length, length, thick));  // past the end
  EXPECT_EQ(view->ViewY(), my);
  send(bar.Release());
  EXPECT_EQ(view->ViewY(), my);
}

TEST_F(Zoom, SettleUpdateFollowsAboutFourTicksAfterAZoom) {
  class TCountingView : public TIEImageView {
   public:
    using TIEImageView::TIEImageView;
    void Update() override {
      ++updates;
      TIEImageView::Update();
    }
    int updates = 0;
  };
  auto* v = new TCountingView(form.get());
  v->SetParent(form.get());
  v->IEBitmap()->Allocate(300, 300, ie24RGB, 0.0, 255);
  Application()->ProcessMessages();
  v->SetZoom(150);
  EXPECT_EQ(v->ViewStable(), 4);
  Application()->ProcessMessages();
  EXPECT_EQ(v->ViewStable(), 3);  // the end of the paint that follows counts as a step
  const int before = v->updates;
  HeadlessAdvanceTime(2 * 210);
  EXPECT_EQ(v->updates, before);  // still settling
  HeadlessAdvanceTime(2 * 210);
  EXPECT_EQ(v->updates, before + 1);  // the one settle update, at full quality
  EXPECT_EQ(v->ViewStable(), 0);
  HeadlessAdvanceTime(10 * 210);
  EXPECT_EQ(v->updates, before + 1);
}

// One notch, about the centre or about the mouse, lays the view out once, also when the new zoom
// brings both scroll bars.
TEST(ZoomPasses, OneWheelNotchIsOneLayoutPass) {
  class TPassCountingView : public TIEImageView {
   public:
    using TIEImageView::TIEImageView;
    void Update() override {
      ++updates;
      TIEImageView::Update();
    }
    void CalcPaintCoords() override {
      ++passes;
      TIEImageView::CalcPaintCoords();
    }
    int updates = 0, passes = 0;
  };
  for (TIEMouseWheelParamsZoomPosition position : {iemwCenter, iemwMouse}) {
    TForm form(nullptr);
    form.SetClientWidth(679);
    form.SetClientHeight(453);
    auto* v = new TPassCountingView(&form);
    v->SetBorderStyle(bsNone);
    v->SetAlign(alClient);
    v->SetParent(&form);
    form.Show();
    v->MouseWheelParams()->SetZoomPosition(position);
    v->IEBitmap()->Allocate(650, 430, ie24RGB, 0.0, 255);
    v->Update();
    Application()->ProcessMessages();
    ASSERT_EQ(v->CurrentScrollBars(), ssNone);
    v->updates = v->passes = 0;
    const TMessage m = WheelMessage(-1, v->ClientToScreen(Point(300, 200)), 0);
    v->Perform(m.Msg, m.WParam, m.LParam);
    Application()->ProcessMessages();
    EXPECT_EQ(v->Zoom(), 108);
    EXPECT_EQ(v->CurrentScrollBars(), ssBoth);
    EXPECT_EQ(v->updates, 1) << position;
    EXPECT_EQ(v->passes, 1) << position;
    // The pass left the limits of the viewport the bars leave.
    int32_t mx, my;
    v->GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, IETrunc(651 * 1.08) - 662);
    EXPECT_EQ(my, IETrunc(431 * 1.08) - 436);
    EXPECT_EQ(v->ScrollBar(SB_HORZ).Page, static_cast<uint32_t>(662 / v->RXScroll()));
  }
}

TEST_F(Zoom, FittingFillsTheViewportWithoutBars) {
  SetImage(1358, 906);  // twice the client size
  view->Fit();
  EXPECT_DOUBLE_EQ(view->Zoom(), 50);
  EXPECT_EQ(view->CurrentScrollBars(), ssNone);
  view->Fit(false);
  EXPECT_DOUBLE_EQ(view->Zoom(), 50);
  SetImage(100, 50);
  view->Fit(false);
  EXPECT_DOUBLE_EQ(view->Zoom(), 100);  // small images stay 1:1
  view->Fit(true);
  EXPECT_DOUBLE_EQ(view->Zoom(), 679);
  view->FitToHeight();
  EXPECT_DOUBLE_EQ(view->Zoom(), 872);  // the height less the horizontal bar the zoom brings
  view->Stretch();
  EXPECT_DOUBLE_EQ(view->ZoomX(), 679);
  EXPECT_DOUBLE_EQ(view->ZoomY(), 906);

  view->SetZoom(100);
  SetImage(1358, 906);
  view->SetAutoShrink(true);
  view->Update();
  EXPECT_DOUBLE_EQ(view->Zoom(), 50);
  SetImage(100, 50);  // smaller: nothing to shrink, shown 1:1
  EXPECT_DOUBLE_EQ(view->Zoom(), 100);
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

TEST_F(Zoom, BarsShowDisabledWhenAlwaysVisibleAndGoWithScrollBarsNone) {
  SetImage(100, 100);
  view->SetScrollBarsAlwaysVisible(true);
  EXPECT_EQ(view->CurrentScrollBars(), ssBoth);
  for (int32_t bar : {SB_HORZ, SB_VERT}) {
    EXPECT_TRUE(view->ScrollBar(bar).Visible);
    EXPECT_FALSE(view->ScrollBar(bar).Enabled);
    EXPECT_EQ(view->ScrollBar(bar).Max, 0);
  }
  view->SetScrollBarsAlwaysVisible(false);
  EXPECT_EQ(view->CurrentScrollBars(), ssNone);
  SetImage(2000, 100);
  EXPECT_EQ(view->CurrentScrollBars(), ssHorizontal);
  view->SetScrollBars(ssNone);
  EXPECT_EQ(view->CurrentScrollBars(), ssNone);
  EXPECT_EQ(view->ClientHeight(), 453);
}

TEST(ZoomWindow, FirstWindowInitialisesOnceAndErasingIsLeftToThePaint) {
  class TInitView : public TIEImageView {
   public:
    using TIEImageView::TIEImageView;
    int inits = 0;

   protected:
    void InitializeView() override {
      ++inits;
      TIEImageView::InitializeView();
    }
  };
  TForm form(nullptr);
  auto* v = new TInitView(&form);
  v->SetParent(&form);
  EXPECT_EQ(v->inits, 0);
  form.Show();
  EXPECT_EQ(v->inits, 1);
  v->SetBorderStyle(bsNone);  // recreates the window
  v->SetBorderStyle(bsSingle);
  EXPECT_TRUE(v->HandleAllocated());
  EXPECT_EQ(v->inits, 1);
  EXPECT_EQ(v->ClientWidth(), v->Width() - 2);  // the one-pixel border of bsSingle
  EXPECT_EQ(v->Perform(WM_ERASEBKGND, 0, 0), 0);
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// iessAlt_InvertWheel takes Alt as held: a scrolling wheel goes sideways, with Alt held too as
// well. A zooming wheel is not turned.
TEST_F(Zoom, ShiftKeyLockInvertsTheWheelAsAltDoes) {
  SetImage(1000, 800);
  view->MouseWheelParams()->SetAction(iemwVScroll);
  view->MouseWheelParams()->SetVariation(iemwAbsolute);
  view->MouseWheelParams()->SetValue(5);
  struct TCase {
    TIEShiftKeyLock lock;
    uint16_t keys;
    int32_t dx, dy;
  };
  for (const TCase& c : {TCase{{}, 0, 0, 5}, TCase{{iessAlt_InvertWheel}, 0, 5, 0},
                         TCase{{iessAlt_InvertWheel}, MK_ALT, 5, 0}}) {
    view->SetShiftKeyLock(c.lock);
    const int32_t x = view->ViewX(), y = view->ViewY();
    Wheel(-1, 10, 10, c.keys);
    EXPECT_EQ(view->ViewX(), x + c.dx) << c.lock.Bits() << " " << c.keys;
    EXPECT_EQ(view->ViewY(), y + c.dy) << c.lock.Bits() << " " << c.keys;
  }
  view->MouseWheelParams()->SetAction(iemwZoom);
  view->MouseWheelParams()->SetVariation(iemwPercentage);
  view->MouseWheelParams()->SetValue(8);
  Wheel(-1, 10, 10);
  EXPECT_EQ(view->Zoom(), 108);
}

TEST_F(Zoom, WheelAtTheMouseKeepsThePointUnderIt) {
  SetImage(2000, 1600);
  view->SetViewXY(600, 500);
  view->MouseWheelParams()->SetZoomPosition(iemwMouse);
  int32_t a, b, c, d, e, f, g, h;
  view->GetRenderRectangles(a, b, c, d, e, f, g, h);
  const int32_t bx = view->XScr2Bmp(100), by = view->YScr2Bmp(80);
  for (int32_t notches : {-1, -1, 1, -1}) {
    Wheel(notches, 100, 80);
    view->GetRenderRectangles(a, b, c, d, e, f, g, h);
    EXPECT_NEAR(view->XScr2Bmp(100), bx, 1) << view->Zoom();
    EXPECT_NEAR(view->YScr2Bmp(80), by, 1) << view->Zoom();
  }
  EXPECT_NE(view->Zoom(), 100);
}

}  // namespace
}  // namespace vellum

namespace vellum {
namespace {

// With bars that stay, or a border, the origin's limit is taken against the room really left.
TEST_F(Zoom, AlwaysVisibleBarsAndBordersLeaveEveryPixelReachable) {
  struct TCase {
    bool always;
    TBorderStyle border;
    int32_t w, h;
    int32_t mx, my;
  };
  const TCase cases[] = {
      {true, bsNone, 673, 446, 11, 10},   // 662 x 436 beside the bars
      {false, bsSingle, 678, 100, 1, 0},  // 677 x 451 inside the border
  };
  for (const TCase& c : cases) {
    view->SetBorderStyle(c.border);
    view->SetScrollBarsAlwaysVisible(c.always);
    SetImage(c.w, c.h);
    int32_t mx, my;
    view->GetMaxViewXY(mx, my);
    EXPECT_EQ(mx, c.mx) << c.w << "x" << c.h;
    EXPECT_EQ(my, c.my) << c.w << "x" << c.h;
    view->SetViewXY(c.w, c.h);
    int32_t xd, yd, dxd, dyd, xs, ys, dxs, dys;
    view->GetRenderRectangles(xd, yd, dxd, dyd, xs, ys, dxs, dys);
    EXPECT_EQ(xs + dxs, c.w);
    EXPECT_EQ(ys + dys, c.h);
  }
}

TEST_F(Zoom, WheelScrollOfAnExtremeDirectionOrStepGoesToTheEnd) {
  SetImage(2000, 1600);
  view->MouseWheelParams()->SetAction(iemwVScroll);
  int32_t mx, my;
  view->GetMaxViewXY(mx, my);
  view->SetViewY(100);
  view->MouseWheelParams()->SetInvertDirection(true);
  view->ApplyMouseWheel(INT32_MIN, 0, 0);  // inverted: the farthest possible notch down
  EXPECT_EQ(view->ViewY(), my);
  view->SetViewY(100);
  view->MouseWheelParams()->SetInvertDirection(false);
  view->MouseWheelParams()->SetValue(5000000);  // percent of the viewport's height
  view->ApplyMouseWheel(1, 0, 0);
  EXPECT_EQ(view->ViewY(), my);
  view->ApplyMouseWheel(-1, 0, 0);
  EXPECT_EQ(view->ViewY(), 0);
}

TEST_F(Zoom, AnOverflowingFitCroppingLeavesTheZoomFinite) {
  SetImage(1358, 453);
  view->SetAutoShrink(true);
  view->Update();
  const double fitted = view->Zoom();
  ASSERT_LT(fitted, 100);
  view->SetFitCropping(HUGE_VAL);
  EXPECT_EQ(view->FitCropping(), 0);  // refused, as an infinite zoom is
  view->SetFitCropping(DBL_MAX);      // finite, but the fit it gives overflows
  view->Update();
  EXPECT_EQ(view->Zoom(), fitted);
  Wheel(-1, 100, 100);
  EXPECT_EQ(view->Zoom(), fitted + std::max(IERound(8 * fitted / 100), 1));
}

TEST_F(Zoom, AHugeOuterMarginLeavesNoViewportInsteadOfWrapping) {
  view->SetOuterMargin(1610612736);
  SetImage(100, 100);
  EXPECT_EQ(view->ViewportWidth(), 0);
  EXPECT_EQ(view->ViewportHeight(), 0);
  int32_t mx, my;
  view->GetMaxViewXY(mx, my);
  EXPECT_EQ(mx, 101);  // all of the image and its extra pixel lie beyond the empty viewport
  EXPECT_EQ(my, 101);
  view->SetZoom(150);
  view->Fit();
  EXPECT_TRUE(std::isfinite(view->Zoom()));
}

}  // namespace
}  // namespace vellum
