// The window classes on the headless backend: ownership, layout, client areas, messages, scroll
// bars, timers on the virtual clock and the application's error report.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "platform/windows/messages.h"
#include "platform/windows/stdctrls.h"
#include "platform/windows/tapplication.h"
#include "platform/windows/tcomponent.h"
#include "platform/windows/tcontrol.h"
#include "platform/windows/tcustomcontrol.h"
#include "platform/windows/tform.h"
#include "platform/windows/ttimer.h"
#include "platform/windows/twincontrol.h"

namespace vellum {
namespace {

// A component that records what it is told and when it goes.
class TProbe : public TComponent {
 public:
  // The log is borrowed, not owned, and the destructor still writes to it, so it must outlive the
  // probe. The tag is kept apart from the component's Name, which stays empty until SetName is
  // called.
  TProbe(TComponent* Owner, std::vector<std::string>* Log, std::string Tag)
      : TComponent(Owner), fLog(Log), fTag(std::move(Tag)) {}
  ~TProbe() override { fLog->push_back("free " + fTag); }
  // Only removals are logged. The name is read during the call, while the component is already
  // being destroyed, so the entry shows whether its name is still readable then.
  void Notification(TComponent* AComponent, TOperation Operation) override {
    if (Operation == opRemove) fLog->push_back(fTag + " told of " + AComponent->Name());
  }

 private:
  std::vector<std::string>* fLog;
  std::string fTag;
};

// The single log fixes the relative order of destructors and notifications. The component named
// "first" is never given a Name, which is why its entry ends right after "of ".
TEST(Components, OwnerFreesWhatItOwnsAndAFreedComponentLeavesItsOwner) {
  std::vector<std::string> log;
  {
    TProbe owner(nullptr, &log, "owner");
    auto* first = new TProbe(&owner, &log, "first");
    auto* second = new TProbe(&owner, &log, "second");
    second->SetName("second");
    ASSERT_EQ(owner.ComponentCount(), 2);
    delete first;
    EXPECT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0), second);
    // Declared after owner, so it is destroyed before it at the end of the block; the last two
    // expected entries depend on that.
    TProbe watcher(nullptr, &log, "watcher");
    // The watcher neither owns second nor is owned by it, so only this registration makes it hear
    // of the removal. It is told before the owner is.
    watcher.FreeNotification(second);
    delete second;
    EXPECT_EQ(owner.ComponentCount(), 0);
  }
  // A component's own destructor body runs before the base tells anyone.
  const std::vector<std::string> expected = {
      "free first",           "owner told of ", "free second", "watcher told of second",
      "owner told of second", "free watcher",   "free owner"};
  // Comparing the whole list also catches a duplicate or extra notification, not just a wrong
  // order.
  EXPECT_EQ(log, expected);
}

// The form owns both controls, but inner's parent is panel, so the ownership tree and the window
// tree differ. Showing the form first means that the deletion has to take down live windows too.
TEST(Components, OwnedControlsGoWhileTheirFormIsWhole) {
  auto* form = new TForm(nullptr);
  auto* panel = new TWinControl(form);
  panel->SetParent(form);
  auto* inner = new TWinControl(form);
  inner->SetParent(panel);
  form->Show();
  delete form;  // must neither crash nor leak (the sanitizer build checks)
}

// The demo's bands: two at the top, three at the bottom, the view in between.
TEST(Layout, BandsStackByAlignmentAndTheClientControlFillsTheRest) {
  TForm form(nullptr);
  form.SetClientWidth(679);
  form.SetClientHeight(548);
  form.DisableAlign();  // as while a stored layout is read: placed by their design positions
  // The bounds are set before the alignment and parent, so each band already has its design
  // position when alignment is enabled again. The bottom bands meet exactly: 491 + 6 = 497, 497 +
  // 32 = 529 and 529 + 19 = 548, the client height.
  auto band = [&](TAlign align, int32_t top, int32_t height) {
    auto* c = new TWinControl(&form);
    c->SetBounds(0, top, 679, height);
    c->SetAlign(align);
    c->SetParent(&form);
    return c;
  };
  TWinControl* top1 = band(alTop, 0, 32);
  TWinControl* top2 = band(alTop, 32, 6);
  TWinControl* bottom1 = band(alBottom, 491, 6);
  TWinControl* bottom2 = band(alBottom, 497, 32);
  TWinControl* status = band(alBottom, 529, 19);
  // No bounds are given, because alClient takes what the bands leave: from 32 + 6 = 38 at the top
  // to 548 - 57 = 491 at the bottom.
  auto* view = new TWinControl(&form);
  view->SetAlign(alClient);
  view->SetParent(&form);
  auto* exit = new TWinControl(&form);
  // The right edge is at 584 + 75 = 659, which is 20 short of the parent's 679. With akRight and
  // no akLeft that gap is kept and the control moves instead of widening: at width 800 it spans
  // 705 to 780.
  exit->SetBounds(584, 4, 75, 25);
  exit->SetAnchors({akTop, akRight});
  exit->SetParent(top1);
  form.EnableAlign();
  form.Show();

  EXPECT_EQ(top1->BoundsRect(), Rect(0, 0, 679, 32));
  EXPECT_EQ(top2->BoundsRect(), Rect(0, 32, 679, 38));
  EXPECT_EQ(view->BoundsRect(), Rect(0, 38, 679, 491));
  EXPECT_EQ(bottom1->BoundsRect(), Rect(0, 491, 679, 497));
  EXPECT_EQ(bottom2->BoundsRect(), Rect(0, 497, 679, 529));
  EXPECT_EQ(status->BoundsRect(), Rect(0, 529, 679, 548));

  form.SetClientWidth(800);
  form.SetClientHeight(600);
  EXPECT_EQ(view->BoundsRect(), Rect(0, 38, 800, 543));
  EXPECT_EQ(status->BoundsRect(), Rect(0, 581, 800, 600));
  EXPECT_EQ(exit->BoundsRect(), Rect(705, 4, 780, 29));  // 20 from the right edge, as before
  EXPECT_EQ(view->ClientOrigin(), Point(0, 38));
  // The button sits at (705, 4) in a band whose own origin is (0, 0), so (710, 10) becomes (5, 6).
  EXPECT_EQ(exit->ScreenToClient(Point(710, 10)), Point(5, 6));
}

// A window whose border and scroll bars come from its creation parameters and operations.
class TSized : public TCustomControl {
 public:
  explicit TSized(TComponent* Owner, uint32_t Style = 0, uint32_t ExStyle = 0)
      : TCustomControl(Owner), fStyle(Style), fExStyle(ExStyle) {}
  std::vector<std::string> Log;
  int Paints = 0;

 protected:
  // The base fills in its parameters first; the extra bits are then OR-ed in, so they add to the
  // base's styles rather than replace them.
  void CreateParams(TCreateParams& Params) override {
    TCustomControl::CreateParams(Params);
    Params.Style |= fStyle;
    Params.ExStyle |= fExStyle;
  }
  // LParam carries the new client width in its low word and the height in its high word.
  void WMSize(TMessage& Message) override {
    Log.push_back("size " + std::to_string(LoWord(Message.LParam)) + "x" +
                  std::to_string(HiWord(Message.LParam)));
  }
  // The low word of WParam is the scroll code and the high word the thumb position, read as
  // unsigned 16 bits.
  void WMHScroll(TMessage& Message) override {
    Log.push_back("hscroll " + std::to_string(LoWord(Message.WParam)) + " " +
                  std::to_string(HiWord(Message.WParam)));
  }
  void Paint() override {
    ++Paints;
    // Leaves a mark in the first byte of the surface, so a caller can check that what Paint drew
    // is still there after the message loop returns.
    Surface()->ScanLine(0)[0] = 7;
  }

 private:
  uint32_t fStyle, fExStyle;
};

// A plain border takes 1 pixel per side, a client edge 2, and a scroll bar 17 from the side it
// occupies. With a border and both bars, 100 - 2 - 17 = 81 and 80 - 2 - 17 = 61.
TEST(Windows, ClientAreaExcludesTheBorderAndEveryScrollBarShown) {
  struct Case {
    uint32_t style, exStyle;
    bool h, v;
    int32_t width, height;
  } cases[] = {
      {0, 0, false, false, 100, 80},
      {WS_BORDER, 0, false, false, 98, 78},
      {0, WS_EX_CLIENTEDGE, false, false, 96, 76},
      {0, 0, true, false, 100, 63},
      {0, 0, false, true, 83, 80},
      {WS_BORDER, 0, true, true, 81, 61},
  };
  for (const Case& c : cases) {
    TForm form(nullptr);
    auto* w = new TSized(&form, c.style, c.exStyle);
    w->SetBounds(0, 0, 100, 80);
    w->SetParent(&form);
    form.Show();
    w->ShowScrollBar(SB_HORZ, c.h);
    w->ShowScrollBar(SB_VERT, c.v);
    EXPECT_EQ(w->ClientWidth(), c.width) << c.style << " " << c.exStyle << c.h << c.v;
    EXPECT_EQ(w->ClientHeight(), c.height) << c.style << " " << c.exStyle << c.h << c.v;
  }
}

TEST(Windows, SizeMessagesFollowTheClientArea) {
  TForm form(nullptr);
  auto* w = new TSized(&form);
  w->SetBounds(0, 0, 100, 80);
  EXPECT_FALSE(w->ShowScrollBar(SB_HORZ, true));  // no window yet
  // Setting the parent does not create the window while the form itself is not shown; Show does,
  // and that produces the first size message.
  w->SetParent(&form);
  EXPECT_FALSE(w->HandleAllocated());
  form.Show();
  EXPECT_TRUE(w->HandleAllocated());
  w->ShowScrollBar(SB_VERT, true);
  w->ShowScrollBar(SB_VERT, true);  // already shown: no message
  // The client width grows to 120 - 17 = 103, because the vertical bar stays shown across the
  // resize.
  w->SetBounds(0, 0, 120, 80);
  const std::vector<std::string> expected = {"size 100x80", "size 83x80", "size 103x80"};
  EXPECT_EQ(w->Log, expected);
}

TEST(Windows, ScrollBarStateReadsBack) {
  TForm form(nullptr);
  auto* w = new TSized(&form);
  w->SetBounds(0, 0, 100, 80);
  w->SetParent(&form);
  form.Show();
  TScrollInfo info;
  info.fMask = SIF_ALL;
  info.nMin = 0;
  info.nMax = 65535;
  info.nPage = 1000;
  info.nPos = 70000;
  // The highest position is nMax - nPage + 1 = 65535 - 1000 + 1 = 64536, so the requested 70000 is
  // cut to that. The call returns the position actually set.
  EXPECT_EQ(w->SetScrollInfo(SB_HORZ, info, true), 64536);  // the page stays inside the range
  w->EnableScrollBar(SB_HORZ, ESB_DISABLE_BOTH);
  // SetScrollPos returns the previous position, and it still moves the thumb while the bar is
  // disabled.
  EXPECT_EQ(w->SetScrollPos(SB_HORZ, 5, true), 64536);
  const TScrollBarState& bar = w->ScrollBar(SB_HORZ);
  EXPECT_EQ(bar.Max, 65535);
  EXPECT_EQ(bar.Page, 1000u);
  EXPECT_EQ(bar.Pos, 5);
  EXPECT_FALSE(bar.Enabled);
  EXPECT_FALSE(bar.Visible);

  // With SIF_DISABLENOSCROLL, a range that leaves nothing to scroll, here 0 to 0, disables the
  // bar. It is enabled explicitly first, so the final false can only come from SetScrollInfo.
  info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
  info.nMax = 0;
  info.nPage = 0;
  info.nPos = 0;
  w->EnableScrollBar(SB_VERT, ESB_ENABLE_BOTH);
  w->SetScrollInfo(SB_VERT, info, true);
  EXPECT_FALSE(w->ScrollBar(SB_VERT).Enabled);
}

TEST(Messages, PaintsWaitForTheLoopAndPostedMessagesComeFirstInOrder) {
  TForm form(nullptr);
  auto* w = new TSized(&form);
  w->SetBounds(0, 0, 10, 10);
  w->SetParent(&form);
  form.Show();
  // Drains the first paint, so that the counts below start from a known 1.
  Application()->ProcessMessages();
  EXPECT_EQ(w->Paints, 1);  // the first paint of a new window
  EXPECT_EQ(w->Surface()->ScanLine(0)[0], 7);
  // Two invalidations before the loop runs merge into a single paint, so the count goes from 1 to
  // 2, not 3.
  w->Invalidate();
  w->Invalidate();
  // 40000 does not fit a signed 16-bit value, so this also checks that the position survives as an
  // unsigned word.
  Application()->PostMessage(w, WM_HSCROLL, MakeWParam(SB_THUMBTRACK, 40000), 0);
  Application()->PostMessage(w, WM_HSCROLL, MakeWParam(SB_LINEDOWN, 0), 0);
  EXPECT_TRUE(w->PaintPending());
  EXPECT_EQ(w->Paints, 1);
  Application()->ProcessMessages();
  EXPECT_EQ(w->Paints, 2);
  EXPECT_FALSE(w->PaintPending());
  // Guards the size() - 2 index below. The log may also hold size messages from creation, so only
  // the last two entries are compared.
  ASSERT_GE(w->Log.size(), 2u);
  EXPECT_EQ(w->Log[w->Log.size() - 2], "hscroll 5 40000");
  EXPECT_EQ(w->Log.back(), "hscroll 1 0");

  // If delivered, this would log "hscroll 0 0"; the last entry staying "hscroll 1 0" shows that it
  // was dropped.
  Application()->PostMessage(w, WM_HSCROLL, 0, 0);
  w->SetParent(nullptr);  // its window goes, and its messages with it
  Application()->ProcessMessages();
  EXPECT_EQ(Application()->PendingMessageCount(), 0);
  EXPECT_EQ(w->Log.back(), "hscroll 1 0");
  // The form still owns the control after it loses its parent; deleting it here takes it off the
  // owner's list, so the form does not free it again.
  delete w;
}

TEST(Messages, TheWheelReachesOnMouseWheelWithTheSignedDelta) {
  TForm form(nullptr);
  auto* w = new TSized(&form);
  w->SetBounds(10, 20, 50, 50);
  w->SetParent(&form);
  form.Show();
  int32_t delta = 0;
  TPoint where;
  w->SetOnMouseWheel([&](TObject*, int32_t Delta, TPoint At, bool& Handled) {
    delta = Delta;
    where = w->ScreenToClient(At);
    Handled = true;
  });
  const TPoint screen = w->ClientToScreen(Point(5, 6));
  // The delta travels in the high word: -120 is stored as 65416 and must be sign-extended on
  // arrival. The position is in screen coordinates, which the handler converts back to (5, 6).
  EXPECT_EQ(w->Perform(WM_MOUSEWHEEL, MakeWParam(0, static_cast<uint16_t>(-WHEEL_DELTA)),
                       MakeLParam(screen.X, screen.Y)),
            1);
  EXPECT_EQ(delta, -120);
  EXPECT_EQ(where, Point(5, 6));
}

TEST(Messages, AnExceptionInAHandlerGoesToTheApplicationsReport) {
  class TThrower : public TWinControl {
   public:
    using TWinControl::TWinControl;

   protected:
    void WMVScroll(TMessage&) override { throw std::overflow_error("Integer overflow"); }
  };
  TForm form(nullptr);
  auto* w = new TThrower(&form);
  w->SetParent(&form);
  form.Show();
  std::string reported;
  Application()->SetOnException([&](TObject*, const std::exception& e) { reported = e.what(); });
  // Posted rather than performed directly, so the exception is raised inside ProcessMessages,
  // which must catch it and pass it to the handler.
  Application()->PostMessage(w, WM_VSCROLL, 0, 0);
  Application()->ProcessMessages();
  // The handler captures a local string by reference, so it must be removed before that string
  // goes out of scope.
  Application()->SetOnException(nullptr);
  EXPECT_EQ(reported, "Integer overflow");
}

TEST(Timers, TickOnTheVirtualClock) {
  TTimer timer(nullptr);
  std::vector<int64_t> ticks;
  timer.SetInterval(210);
  timer.SetOnTimer([&](TObject*) {
    // The clock reads the tick's own due time, not the end of the advance: the fourth tick records
    // 840 although that advance runs on to 1839.
    ticks.push_back(HeadlessNow());
    if (ticks.size() == 4) timer.SetEnabled(false);
  });
  const int64_t start = HeadlessNow();
  // Ticks fall due at 210, 420, 630 and 840, so 839 stops one millisecond short of the fourth.
  HeadlessAdvanceTime(839);
  EXPECT_EQ(ticks.size(), 3u);
  HeadlessAdvanceTime(1000);
  ASSERT_EQ(ticks.size(), 4u);  // stopped itself at the fourth
  EXPECT_EQ(ticks[0] - start, 210);
  EXPECT_EQ(ticks[3] - start, 840);
}

TEST(Keys, StateIsWhatTheTestHolds) {
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  HeadlessSetKeyState(VK_CONTROL, true);
  // A pressed key sets the high bit of the 16-bit state, which makes the value negative.
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_GE(GetKeyState(VK_MENU), 0);
  // The key state is held outside the test, so it is released again for whatever runs next.
  HeadlessSetKeyState(VK_CONTROL, false);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST(Forms, ShowRunsOnShowOnceAndClosingTheMainFormEndsTheLoop) {
  // Allocated on the heap so that it can be deleted before the last check, that a destroyed form
  // is no longer the main form.
  auto* form = new TForm(nullptr);
  int shows = 0;
  form->SetOnShow([&](TObject*) { ++shows; });
  form->Show();
  form->Show();
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(Application()->MainForm(), form);
  // Posted before Run, so the loop finds the message waiting; without it nothing here would end
  // the loop.
  Application()->PostMessage(form, WM_CLOSE, 0, 0);
  Application()->Run();  // returns once the close message closed the main form
  EXPECT_TRUE(Application()->Terminated());
  // Closing only hides the form and does not free it, so the delete below is still needed.
  EXPECT_FALSE(form->Showing());
  delete form;
  EXPECT_EQ(Application()->MainForm(), nullptr);
}

TEST(StandardControls, ButtonsClickOnlyWhenEnabledAndStatusPanelsHoldTheirTexts) {
  TButton button(nullptr);
  int clicks = 0;
  button.SetOnClick([&](TObject*) { ++clicks; });
  button.Click();
  button.SetEnabled(false);
  button.Click();
  EXPECT_EQ(clicks, 1);

  TStatusBar status(nullptr);
  for (int32_t width : {125, 125, 125, 50}) status.AddPanel(width);
  status.SetPanelText(1, "Has AlphaChannel");
  // Valid indexes are 0 to 3; writes past either end are ignored and add no panel.
  status.SetPanelText(4, "ignored");
  status.SetPanelText(-1, "ignored");
  ASSERT_EQ(status.PanelCount(), 4);
  EXPECT_EQ(status.Panel(1).Text, "Has AlphaChannel");
  EXPECT_EQ(status.Panel(3).Width, 50);
  // Neither the height nor the alignment is set above, so both are the status bar's own defaults.
  EXPECT_EQ(status.Height(), 19);
  EXPECT_EQ(status.Align(), alBottom);
}

}  // namespace
}  // namespace vellum
