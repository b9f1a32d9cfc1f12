// Handlers and callbacks that change the view while it is calling them: removing callbacks during
// a round, hearing of the destruction, freeing the view or its form from inside, and paint
// handlers that change the layout or pump the messages.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "imaging/view/iezoomcache.h"
#include "view_fixture.h"

namespace vellum {
namespace {

class Reentrancy : public ViewFixture {
 protected:
  // Frees the fixture's view (or the one Target points to) the first time a handler calls it; the
  // handler must touch nothing of the view after, its own captures included.
  struct TFreeOnce {
    Reentrancy* Test;
    bool Freed = false;
    TIEImageView** Target = nullptr;
    void operator()() {
      if (Freed) return;
      Freed = true;
      TIEImageView*& target = Target ? *Target : Test->view;
      TIEImageView* v = target;
      target = nullptr;
      delete v;
    }
  };
  // After a case: the handler freed the view, and the form lost exactly that component.
  void ExpectFreed(const TFreeOnce& Free, int32_t Components, const std::string& Name) {
    EXPECT_TRUE(Free.Freed) << Name;
    Application()->ProcessMessages();
    EXPECT_EQ(form->ComponentCount(), Components - 1) << Name;
  }
  // The component an operation or a load runs on: the view's own (made by Own), which hears
  // Progress and Finish through the view, or Separate, attached to the view with them.
  template <class C, class F>
  static C* Attach(TIEImageView* View, bool OwnOne, C& Separate, F Own,
                   const TIEProgressEvent& Progress, const TNotifyEvent& Finish) {
    if (OwnOne) {
      View->SetOnProgress(Progress);
      View->SetOnFinishWork(Finish);
      return Own();
    }
    Separate.SetAttachedView(View);
    Separate.SetOnProgress(Progress);
    Separate.SetOnFinishWork(Finish);
    return &Separate;
  }
};

TEST_F(Reentrancy, CallbacksRemovedDuringARoundAreSkippedAndTheOthersRunOnceInOrder) {
  struct TCase {
    const char* name;
    int remover;  // the callback that removes ...
    int removed;  // ... this one, on its first call
    std::string firstRound, secondRound;
  };
  const TCase cases[] = {
      {"a removes itself", 0, 0, "abc", "bc"},
      {"a removes b, still to come", 0, 1, "ac", "ac"},
      {"b removes a, already called", 1, 0, "abc", "bc"},
      {"c removes itself, the last", 2, 2, "abc", "ab"},
      {"b removes c", 1, 2, "ab", "ab"},
  };
  for (const TCase& c : cases) {
    auto* v = new TIEImageView(form.get());
    std::string log;
    TIEBitmapChangeHandle handles[3] = {};
    bool done = false;
    for (int i = 0; i < 3; ++i)
      handles[i] = v->RegisterBitmapChangeEvent([&, i](TObject*, TIEChangeType t) {
        if (t != iectGeneral) return;
        log += static_cast<char>('a' + i);
        if (i == c.remover && !done) {
          done = true;
          v->RemoveBitmapChangeEvent(handles[c.removed]);
        }
      });
    v->CallBitmapChangeEvents(iectGeneral);
    EXPECT_EQ(log, c.firstRound) << c.name;
    log.clear();
    v->CallBitmapChangeEvents(iectGeneral);
    EXPECT_EQ(log, c.secondRound) << c.name;
    delete v;
  }
}

TEST_F(Reentrancy, ACallbackRegisteredDuringARoundIsHeardFromTheNextOne) {
  std::string log;
  bool added = false;
  view->RegisterBitmapChangeEvent([&](TObject*, TIEChangeType t) {
    if (t != iectGeneral) return;
    log += 'a';
    if (!added) {
      added = true;
      view->RegisterBitmapChangeEvent([&](TObject*, TIEChangeType u) {
        if (u == iectGeneral) log += 'n';
      });
    }
  });
  view->CallBitmapChangeEvents(iectGeneral);
  EXPECT_EQ(log, "a");
  view->CallBitmapChangeEvents(iectGeneral);
  EXPECT_EQ(log, "aan");
}

TEST_F(Reentrancy, CallbacksHearOfTheDestructionFromTheWholeView) {
  SetImage(200, 100);
  view->SetZoom(250);
  int heard = 0;
  auto listen = [&](TObject* Sender, TIEChangeType t) {
    if (t != iectDestroying) return;
    ++heard;
    auto* v = dynamic_cast<TIEImageView*>(Sender);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(static_cast<TIEView*>(v)->GetZoom(), 250);
    EXPECT_EQ(v->IEBitmap()->Width(), 200);
  };
  view->RegisterBitmapChangeEvent(listen);
  view->RegisterBitmapChangeEvent(listen);
  form.reset();
  EXPECT_EQ(heard, 2);
}

// Frees the view from inside one of its own handlers while something drives it; every way in must
// come back without touching the freed view (the sanitizer build tells) and leave the form whole.
TEST_F(Reentrancy, TheViewMayBeFreedInsideItsOwnCallbacks) {
  enum TFrom { kCallback, kOnViewChange, kOnViewChanging };
  struct TCase {
    const char* name;
    TFrom from;
    void (*drive)(TIEImageView* v);
    void (*prepare)(TIEImageView* v) = nullptr;  // before the handler is set
  };
  // A smaller image written without an Update: the next one lowers the origin.
  static constexpr auto shrink = [](TIEImageView* v) {
    v->IEBitmap()->Allocate(50, 50, ie24RGB, 0.0, 255);
  };
  const TCase cases[] = {
      {"zoom, callback", kCallback, [](TIEImageView* v) { v->SetZoom(300); }},
      {"zoom, OnViewChange", kOnViewChange, [](TIEImageView* v) { v->SetZoom(300); }},
      {"zoom, OnViewChanging", kOnViewChanging, [](TIEImageView* v) { v->SetZoom(300); }},
      {"origin, callback", kCallback, [](TIEImageView* v) { v->SetViewXY(40, 30); }},
      {"origin, OnViewChange", kOnViewChange, [](TIEImageView* v) { v->SetViewXY(40, 30); }},
      {"origin, OnViewChanging", kOnViewChanging, [](TIEImageView* v) { v->SetViewXY(40, 30); }},
      {"scroll message", kOnViewChange,
       [](TIEImageView* v) { v->Perform(WM_HSCROLL, MakeWParam(SB_PAGEDOWN, 0), 0); }},
      {"thumb message", kCallback,
       [](TIEImageView* v) { v->Perform(WM_VSCROLL, MakeWParam(SB_THUMBPOSITION, 900), 0); }},
      {"wheel message", kOnViewChange,
       [](TIEImageView* v) {
         const TMessage m = WheelMessage(-1, v->ClientToScreen(Point(20, 20)), 0);
         v->Perform(m.Msg, m.WParam, m.LParam);
       }},
      {"wheel at the mouse", kOnViewChanging,
       [](TIEImageView* v) {
         v->MouseWheelParams()->SetZoomPosition(iemwMouse);
         const TMessage m = WheelMessage(-1, v->ClientToScreen(Point(20, 20)), 0);
         v->Perform(m.Msg, m.WParam, m.LParam);
       }},
      {"an update lowering the origin", kOnViewChange,
       [](TIEImageView* v) {
         v->IEBitmap()->Allocate(50, 50, ie24RGB, 0.0, 255);
         v->Update();
       }},
      {"an update lowering the origin, OnViewChanging", kOnViewChanging,
       [](TIEImageView* v) {
         v->IEBitmap()->Allocate(50, 50, ie24RGB, 0.0, 255);
         v->Update();
       }},
      {"fitting", kCallback, [](TIEImageView* v) { v->Fit(); }},
      {"fitting, OnViewChanging", kOnViewChanging, [](TIEImageView* v) { v->Fit(); }},
      // Setters whose Update lowers the origin.
      {"unlocking updates", kOnViewChange,
       [](TIEImageView* v) {
         v->LockUpdate();
         shrink(v);
         v->UnlockUpdate();
       }},
      {"unlocking paints", kOnViewChange,
       [](TIEImageView* v) {
         v->LockPaint();
         shrink(v);
         v->UnlockPaint();
       }},
      {"an update without a paint", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->UpdateNoPaint();
       }},
      {"a background colour", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->SetBackground(clRed);
       }},
      {"a chessboard's colours", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->SetChessboardStyle(8, bsSolid, clRed, clBlue);
       }},
      {"an automatic fit", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->SetAutoFit(true);
       },
       [](TIEImageView* v) {
         v->SetDisplayOptions(TIEDisplayOptions{iedoDisableAutoFitWhenZoom});
       }},
      {"an automatic stretch after the shrink", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->SetAutoFit(true);
       },
       [](TIEImageView* v) {
         v->SetDisplayOptions(TIEDisplayOptions{iedoDisableAutoFitWhenZoom});
         v->SetAutoShrink(true);
       }},
      {"centring", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->SetCenter(!v->Center());
       }},
      {"a selection", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->Select(0, 0, 10, 10);
       }},
      {"a selection dropped", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->DeSelect();
       },
       [](TIEImageView* v) { v->Select(0, 0, 10, 10); }},
      {"a fit cropping", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->SetFitCropping(0.5);
       },
       [](TIEImageView* v) {
         v->SetDisplayOptions(TIEDisplayOptions{iedoDisableAutoFitWhenZoom});
         v->SetCenter(true);
       }},
      {"a new border style: the window made again", kOnViewChange,
       [](TIEImageView* v) {
         shrink(v);
         v->SetBorderStyle(bsSingle);
       }},
      {"scroll bars hidden", kOnViewChange, [](TIEImageView* v) { v->SetScrollBars(ssNone); },
       [](TIEImageView* v) { v->SetViewXY(5000, 5000); }},
      {"the horizontal scroll bar hidden", kOnViewChange,
       [](TIEImageView* v) { v->SetScrollBars(ssVertical); },
       [](TIEImageView* v) { v->SetViewXY(5000, 5000); }},
  };
  for (const TCase& c : cases) {
    SetImage(2000, 1500);
    view->SetViewXY(300, 300);
    if (c.prepare) c.prepare(view);
    const int32_t components = form->ComponentCount();
    TIEImageView* v = view;
    TFreeOnce free{this};
    if (c.from == kOnViewChange)
      v->SetOnViewChange([&](TObject*, int32_t) { free(); });
    else if (c.from == kOnViewChanging)
      v->SetOnViewChanging([&](TObject*, int32_t, double&) { free(); });
    else
      v->RegisterBitmapChangeEvent([&](TObject*, TIEChangeType t) {
        if (t == iectView) free();
      });
    c.drive(v);
    ExpectFreed(free, components, c.name);
    MakeView();  // for the next case
  }
}

// Frees the view from a handler while its processing component (its own, or a separate one
// attached to it) sets transparent colours: in the loop's progress, in the view's OnImageChange
// after the write, in OnFinishWork at the end. The operation must come back without touching the
// freed view, image or component (the sanitizer build tells); a separate component is left
// without a view and ready for the next operation.
TEST_F(Reentrancy, TheViewMayBeFreedInsideTheHandlersOfAnOperation) {
  enum TFrom { kProgressInTheLoop, kOnImageChange, kOnFinishWork };
  for (const bool own : {true, false}) {
    for (const TFrom from : {kProgressInTheLoop, kOnImageChange, kOnFinishWork}) {
      const std::string name = std::string(own ? "own" : "separate") + " component, handler " +
                               std::to_string(static_cast<int>(from));
      SetImage(300, 200);
      const int32_t components = form->ComponentCount();
      TIEImageView* v = view;
      TFreeOnce free{this};
      TIEImageProc separate(nullptr);
      TIEProgressEvent progress = [&](TObject*, int32_t per) {
        if (from == kProgressInTheLoop && per < 100) free();
      };
      TNotifyEvent finish = [&](TObject*) {
        if (from == kOnFinishWork) free();
      };
      if (from == kOnImageChange) v->SetOnImageChange([&](TObject*) { free(); });
      TIEImageProc* proc = Attach(
          v, own, separate, [v] { return v->Proc(); }, progress, finish);
      proc->SetTransparentColors(TRGB{0, 0, 0}, TRGB{10, 10, 10}, 0);
      ExpectFreed(free, components, name);
      if (!own) {
        EXPECT_EQ(separate.AttachedView(), nullptr) << name;
        EXPECT_EQ(separate.ProgressTask(), ietUnknown) << name;
        TIEBitmap image(4, 4, ie24RGB);
        image.Fill(0.0);
        separate.SetAttachedIEBitmap(&image);
        separate.SetTransparentColors(TRGB{0, 0, 0}, TRGB{0, 0, 0}, 7);
        EXPECT_EQ(image.GetAlpha(2, 2), 7) << name;
      }
      MakeView();  // for the next case
    }
  }
}

// Frees the view from one of its paint handlers while a paint composes it, from the message loop
// and from a paint message sent to it, at 100 % and at a filtered zoom drawn from the zoom cache:
// the paint must come back without touching the freed view or its window (the sanitizer build
// tells), and leave the form whole; so must one whose handler throws after freeing the view.
TEST_F(Reentrancy, TheViewMayBeFreedInsideItsPaintHandlers) {
  enum THandler { kDrawBackground, kDrawBackBuffer, kDrawLayer, kDrawCanvas, kPaint, kPaintThrows };
  const char* names[] = {"OnDrawBackground", "OnDrawBackBuffer", "OnDrawLayer",
                         "OnDrawCanvas",     "OnPaint",          "OnPaint, then throwing"};
  for (const THandler handler :
       {kDrawBackground, kDrawBackBuffer, kDrawLayer, kDrawCanvas, kPaint, kPaintThrows}) {
    for (const bool cached : {false, true}) {
      for (const bool sent : {false, true}) {
        const std::string name = std::string(names[handler]) + (cached ? ", zoom cache" : "") +
                                 (sent ? ", message sent" : ", message loop");
        view->SetBackgroundStyle(iebsChessboard);
        SetImage(300, 200);
        if (cached) {
          view->SetZoomFilter(rfBilinear);
          view->SetZoom(50);
          HeadlessAdvanceTime(6 * 210);  // the view settles: the filter is used from here on
          Application()->ProcessMessages();
          auto* layer = dynamic_cast<TIEImageLayer*>(view->GetLayer(0));
          ASSERT_TRUE(layer && layer->ZoomCache() && layer->ZoomCache()->Builds() > 0) << name;
        }
        const int32_t components = form->ComponentCount();
        TIEImageView* v = view;
        TFreeOnce free{this};
        switch (handler) {
          case kDrawBackground:
            v->SetOnDrawBackground([&](TObject*, TCanvas*, TRect, bool&) { free(); });
            break;
          case kDrawBackBuffer:
            v->SetOnDrawBackBuffer([&](TObject*) { free(); });
            break;
          case kDrawLayer:
            v->SetOnDrawLayer([&](TObject*, TIEBitmap*, int32_t) { free(); });
            break;
          case kDrawCanvas:
            v->SetOnDrawCanvas([&](TObject*, TCanvas*, TRect) { free(); });
            break;
          case kPaint:
            v->SetOnPaint([&](TObject*) { free(); });
            break;
          case kPaintThrows:
            v->SetOnPaint([&](TObject*) {
              free();
              throw std::runtime_error("after the view");
            });
            break;
        }
        v->Update();
        if (sent)
          v->Perform(WM_PAINT, 0, 0);
        else
          Application()->ProcessMessages();
        ExpectFreed(free, components, name);
        MakeView();  // for the next case
      }
    }
  }
}

// Frees a control from an OnViewChange while a resize lays the views out (a larger client brings a
// view's origin back): of the form, where the view fills it, sits in a panel that fills it, or
// sits at its top above the other view (placed after it in the same pass, or filling the rest);
// and of the view at the top, whose new height the other view follows. The handler frees the view
// itself, the other view still to be placed, the panel being laid out, or the view being resized.
// The resize must come back without touching what was freed, and give what is left its place.
TEST_F(Reentrancy, AControlMayBeFreedInsideAnOnViewChangeDuringAResize) {
  enum TFreed { kView, kOther, kPanel };
  struct TCase {
    const char* name;
    TAlign otherAlign;  // alNone: no other view, the view fills the form (or the panel)
    bool inPanel;       // the view sits in a panel that fills the form
    bool otherListens;  // the handler is the other view's (else the view's)
    TFreed freed;
    bool resizeView;  // the view's height changes (else the form's size)
  };
  const TCase cases[] = {
      {"the view, filling the form", alNone, false, false, kView, false},
      {"the view, above the other", alClient, false, false, kView, false},
      {"the other, still to be placed below", alTop, false, false, kOther, false},
      {"the panel holding the view", alNone, true, false, kPanel, false},
      {"the view being resized, by the other's handler", alClient, false, true, kView, true},
  };
  for (const TCase& c : cases) {
    Open(400, 300);
    TIEImageView* other = nullptr;
    TPanel* panel = nullptr;
    if (c.inPanel) {
      panel = new TPanel(form.get());
      panel->SetAlign(alClient);
      panel->SetParent(form.get());
      view->SetParent(panel);
    }
    if (c.otherAlign != alNone) {
      view->SetAlign(alTop);
      view->SetHeight(150);
      other = new TIEImageView(form.get());
      other->SetBorderStyle(bsNone);
      other->SetHeight(100);
      other->SetAlign(c.otherAlign);
      other->SetParent(form.get());
    }
    for (TIEImageView* v : {view, other}) {
      if (!v) continue;
      v->IEBitmap()->Allocate(2000, 1500, ie24RGB, 0.0, 255);
      v->Update();
      v->SetViewXY(5000, 5000);  // as far as it goes: a larger client brings the origin back
    }
    Application()->ProcessMessages();
    const int32_t components = form->ComponentCount();
    bool freed = false;
    std::function<void()> freeIt = [&] {
      if (c.freed == kPanel) {
        TPanel* p = std::exchange(panel, nullptr);
        delete p;
      } else {
        TIEImageView* v = std::exchange(c.freed == kView ? view : other, nullptr);
        delete v;
      }
    };
    (c.otherListens ? other : view)->SetOnViewChange([&](TObject*, int32_t) {
      if (freed) return;
      freed = true;
      freeIt();  // nothing of the handler's is touched after it
    });
    if (c.resizeView) {
      view->SetHeight(20);
    } else {
      form->SetClientWidth(900);
      form->SetClientHeight(700);
    }
    EXPECT_TRUE(freed) << c.name;
    Application()->ProcessMessages();
    EXPECT_EQ(form->ComponentCount(), components - 1) << c.name;
    // What is left has its place in the client area.
    const int32_t width = form->ClientWidth(), height = form->ClientHeight();
    if (c.freed == kOther) {
      EXPECT_EQ(view->Width(), width) << c.name;
      EXPECT_EQ(view->Height(), 150) << c.name;
    } else if (other) {
      EXPECT_EQ(other->Width(), width) << c.name;
      EXPECT_EQ(other->Top() + other->Height(), height) << c.name;
    }
    if (!view) MakeView();  // for the next case and the fixture's end
  }
}

// Frees a control from a view's OnViewChange while windows are made (each view hears its first
// size, and an origin set before lowers to what the client allows): the view itself, the other
// view, whose window is still to be made, or the panel holding the view, while the form is shown,
// while the view is put into a shown panel, or while the view asks for its window in a form not
// yet shown. The call must come back without touching what was freed.
TEST_F(Reentrancy, AControlMayBeFreedInsideAnOnViewChangeWhileWindowsAreMade) {
  enum TFreed { kView, kOther, kPanel };
  enum TDrive { kShowTheForm, kPutIntoAShownPanel, kAskForTheWindow };
  struct TCase {
    const char* name;
    TFreed freed;
    TDrive drive;
  };
  const TCase cases[] = {
      {"the view, as the form is shown", kView, kShowTheForm},
      {"the other view, as the form is shown", kOther, kShowTheForm},
      {"the panel, as the form is shown", kPanel, kShowTheForm},
      {"the panel, as the view is put into it", kPanel, kPutIntoAShownPanel},
      {"the view, as it asks for its window", kView, kAskForTheWindow},
  };
  for (const TCase& c : cases) {
    form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(400);
    form->SetClientHeight(300);
    TPanel* panel = new TPanel(form.get());
    panel->SetAlign(alClient);
    panel->SetParent(form.get());
    if (c.drive == kPutIntoAShownPanel) form->Show();
    TIEImageView* views[2] = {};
    for (TIEImageView*& v : views) {
      v = new TIEImageView(form.get());
      v->SetAlign(alTop);
      v->SetHeight(140);
      v->IEBitmap()->Allocate(2000, 1500, ie24RGB, 0.0, 255);
      v->Update();
      v->SetViewXY(5000, 5000);
    }
    view = views[0];
    TIEImageView* other = views[1];
    const int32_t components = form->ComponentCount();
    bool freed = false;
    std::function<void()> freeIt = [&] {
      if (c.freed == kPanel) {
        delete std::exchange(panel, nullptr);
      } else {
        delete std::exchange(c.freed == kView ? view : other, nullptr);
      }
    };
    view->SetOnViewChange([&](TObject*, int32_t) {
      if (freed) return;
      freed = true;
      freeIt();  // nothing of the handler's is touched after it
    });
    switch (c.drive) {
      case kShowTheForm:
        view->SetParent(panel);
        other->SetParent(panel);  // made after the view
        form->Show();
        break;
      case kPutIntoAShownPanel:
        other->SetParent(panel);
        view->SetParent(panel);
        break;
      case kAskForTheWindow:
        view->SetParent(panel);
        other->SetParent(panel);
        view->HandleNeeded();
        break;
    }
    EXPECT_TRUE(freed) << c.name;
    Application()->ProcessMessages();
    EXPECT_EQ(form->ComponentCount(), components - 1) << c.name;
    if (!view) MakeView();  // for the fixture's end
  }
}

// Frees the view from a handler of a load or a save made by its own I/O component (which goes
// with it) or by a separate one attached to it: the final OnProgress, OnFinishWork, the view's
// OnViewChange when the loaded image lowers its origin, or the image's own OnChanged when the load
// has written it. The load or save must come back without touching what was freed; a separate
// component is left without a view.
TEST_F(Reentrancy, TheViewMayBeFreedInsideTheHandlersOfALoadOrASave) {
  TIEBitmap small(50, 40, ie24RGB);
  small.Fill(double{0x00336699});
  TMemoryStream file;
  TIEImageIO writer(nullptr);
  writer.SetAttachedIEBitmap(&small);
  writer.SaveToStream(&file, ioPNG);
  ASSERT_GT(file.Size(), 0);
  enum TFrom { kProgress, kFinishWork, kViewChange, kImageChanged };
  const char* names[] = {"OnProgress", "OnFinishWork", "OnViewChange", "the image's OnChanged"};
  for (const bool own : {true, false}) {
    for (const bool save : {false, true}) {
      for (const TFrom from : {kProgress, kFinishWork, kViewChange, kImageChanged}) {
        // A save leaves the view and its image as they are.
        if (save && (from == kViewChange || from == kImageChanged)) continue;
        const std::string name = std::string(own ? "own" : "separate") + " component, " +
                                 (save ? "save, " : "load, ") + names[from];
        SetImage(2000, 1500);
        view->SetViewXY(300, 300);
        const int32_t components = form->ComponentCount();
        TIEImageView* v = view;
        TFreeOnce free{this};
        TIEImageIO separate(nullptr);
        TIEProgressEvent progress = [&](TObject*, int32_t) {
          if (from == kProgress) free();
        };
        TNotifyEvent finish = [&](TObject*) {
          if (from == kFinishWork) free();
        };
        if (from == kViewChange) v->SetOnViewChange([&](TObject*, int32_t) { free(); });
        if (from == kImageChanged) v->IEBitmap()->SetOnChanged([&](TObject*) { free(); });
        TIEImageIO* io = Attach(
            v, own, separate, [v] { return v->IO(); }, progress, finish);
        TMemoryStream saved;
        if (save)
          io->SaveToStream(&saved, ioBMP);
        else
          io->LoadFromBuffer(file.Data(), static_cast<size_t>(file.Size()));
        ExpectFreed(free, components, name);
        if (!own) {
          EXPECT_EQ(separate.AttachedView(), nullptr) << name;
        }
        MakeView();  // for the next case
      }
    }
  }
}

// Frees the view from OnUndoRedo (before an undo or a redo), from OnSaveUndo (when an operation
// has stored its snapshot) or from the image's own OnChanged (when an operation or an undo has
// written the image), with the view's own processing component (which goes with it) or a
// separate one attached to it, for an operation that keeps the whole image (transparent colours)
// and one that keeps the part it changes (a background removal). The call must come back without
// touching what was freed; a separate component is left without a view.
TEST_F(Reentrancy, TheViewMayBeFreedInsideTheUndoHandlersAndTheImagesOnChanged) {
  enum TFrom {
    kUndoRedoOfAnUndo,
    kUndoRedoOfARedo,
    kSaveUndo,
    kChangedByAnOperation,
    kChangedByAnUndo
  };
  const char* names[] = {"OnUndoRedo of an undo", "OnUndoRedo of a redo", "OnSaveUndo",
                         "OnChanged after an operation", "OnChanged after an undo"};
  for (const auto& [own, removal] : {std::pair{true, false}, std::pair{false, false},
                                     std::pair{true, true}, std::pair{false, true}}) {
    for (const TFrom from : {kUndoRedoOfAnUndo, kUndoRedoOfARedo, kSaveUndo, kChangedByAnOperation,
                             kChangedByAnUndo}) {
      const std::string name = std::string(own ? "own" : "separate") + " component, " +
                               (removal ? "background removal, " : "transparent colours, ") +
                               names[from];
      SetImage(300, 200);
      const int32_t components = form->ComponentCount();
      TIEImageView* v = view;
      TFreeOnce free{this};
      TIEImageProc separate(nullptr);
      TIEImageProc* proc = own ? v->Proc() : &separate;
      if (!own) {
        separate.SetAttachedView(v);
        separate.SetAutoUndo(true);
      }
      // Black (the whole image) becomes transparent.
      auto operate = [&] {
        if (removal)
          proc->RemoveBackground(0, 0, 10);
        else
          proc->SetTransparentColors(TRGB{0, 0, 0}, TRGB{10, 10, 10}, 0);
      };
      // An entry to undo, and for a redo one to redo (a removal after a removal finds nothing).
      const bool undoing = from != kSaveUndo && from != kChangedByAnOperation;
      if (!removal || undoing) {
        operate();
        ASSERT_EQ(proc->UndoCount(), 1) << name;
      }
      if (from == kUndoRedoOfARedo) proc->Undo(true);
      switch (from) {
        case kUndoRedoOfAnUndo:
        case kUndoRedoOfARedo:
          proc->SetOnUndoRedo([&](TObject*, bool, TIEUndoSource, int32_t, bool&) { free(); });
          break;
        case kSaveUndo:
          proc->SetOnSaveUndo([&](TObject*, TIEUndoSource) { free(); });
          break;
        default:
          v->IEBitmap()->SetOnChanged([&](TObject*) { free(); });
          break;
      }
      if (from == kUndoRedoOfARedo)
        proc->Redo();
      else if (undoing)
        proc->Undo(true);
      else
        operate();
      ExpectFreed(free, components, name);
      if (!own) {
        EXPECT_EQ(separate.AttachedView(), nullptr) << name;
        EXPECT_EQ(separate.ProgressTask(), ietUnknown) << name;
      }
      MakeView();  // for the next case
    }
  }
}

class TCountedForm : public TForm {
 public:
  TCountedForm(bool* Freed) : TForm(nullptr), fFreed(Freed) {}
  ~TCountedForm() override { *fFreed = true; }

 private:
  bool* fFreed;
};

TEST(FormRelease, TheFormGoesOnceTheHandlerHasReturned) {
  bool freed = false;
  auto* f = new TCountedForm(&freed);
  f->SetClientWidth(300);
  f->SetClientHeight(200);
  auto* v = new TIEImageView(f);
  v->SetAlign(alClient);
  v->SetParent(f);
  f->Show();
  Application()->ProcessMessages();
  v->IEBitmap()->Allocate(1000, 1000, ie24RGB, 0.0, 255);
  v->Update();
  int changes = 0;
  v->SetOnViewChange([&](TObject*, int32_t) {
    ++changes;
    f->Release();
    f->Release();  // twice is still one free
  });
  v->SetZoom(200);
  EXPECT_FALSE(freed);
  EXPECT_EQ(v->Zoom(), 200);  // the view finished its work on a whole form
  Application()->ProcessMessages();
  EXPECT_TRUE(freed);
  EXPECT_EQ(Application()->PendingMessageCount(), 0);
}

TEST(FormRelease, AFormWithoutAWindowIsFreedToo) {
  bool freed = false;
  auto* f = new TCountedForm(&freed);
  f->Release();
  Application()->ProcessMessages();
  EXPECT_TRUE(freed);
}

// An image whose pixel (x, y) is (red x, green y, blue 7): every pixel tells where it came from.
void Gradient(TIEBitmap* B, int32_t W, int32_t H) {
  B->Allocate(W, H, ie24RGB, 0.0, 255);
  for (int32_t y = 0; y < H; ++y) {
    uint8_t* row = B->GetScanline(y);
    for (int32_t x = 0; x < W; ++x) {
      row[3 * x] = 7;
      row[3 * x + 1] = static_cast<uint8_t>(y);
      row[3 * x + 2] = static_cast<uint8_t>(x);
    }
  }
}

std::vector<uint8_t> Bytes(TBitmap* b) {
  std::vector<uint8_t> v;
  for (int32_t y = 0; y < b->Height(); ++y)
    v.insert(v.end(), b->ScanLine(y), b->ScanLine(y) + int64_t{b->Width()} * 3);
  return v;
}

TEST_F(Reentrancy, ABackgroundHandlerThatZoomsGetsTheLayerDrawnAtTheNewZoom) {
  Gradient(view->IEBitmap(), 100, 100);
  view->Update();
  Application()->ProcessMessages();
  bool zoomed = false;
  view->SetOnDrawBackground([&](TObject*, TCanvas*, TRect, bool&) {
    if (zoomed) return;
    zoomed = true;
    view->SetZoom(350);  // rebuilds the coordinate tables
  });
  // The layer just drawn shows, at each point of the client, the image pixel the new layout
  // puts there.
  int checked = 0;
  view->SetOnDrawLayer([&](TObject*, TIEBitmap* B, int32_t) {
    for (const TPoint p : {Point(339, 226), Point(170, 60), Point(510, 390)}) {
      const uint8_t* px = B->GetScanline(p.Y) + 3 * int64_t{p.X};
      EXPECT_EQ(px[2], view->XScr2Bmp(p.X)) << p.X << "," << p.Y;
      EXPECT_EQ(px[1], view->YScr2Bmp(p.Y)) << p.X << "," << p.Y;
      EXPECT_EQ(px[0], 7);
      ++checked;
    }
  });
  view->Update();
  Application()->ProcessMessages();
  EXPECT_TRUE(zoomed);
  EXPECT_EQ(view->Zoom(), 350);
  EXPECT_GE(checked, 3);
  // The change made during the paint was painted after it: an unchanged repaint is the same.
  const std::vector<uint8_t> shown = Bytes(view->Surface());
  view->Update();
  Application()->ProcessMessages();
  EXPECT_EQ(Bytes(view->Surface()), shown);
}

TEST_F(Reentrancy, APaintInsideAPaintWaitsForItAndThenShowsTheNewSize) {
  Gradient(view->IEBitmap(), 200, 150);
  view->Update();
  Application()->ProcessMessages();
  bool resized = false;
  view->SetOnDrawBackground([&](TObject*, TCanvas* c, TRect r, bool&) {
    if (resized) return;
    resized = true;
    form->SetClientWidth(400);
    form->SetClientHeight(300);
    Application()->ProcessMessages();  // would repaint into the buffer this pass draws into
    c->Brush()->SetColor(clRed);
    c->FillRect(r);  // the canvas this pass holds is still the buffer's
  });
  view->Update();
  Application()->ProcessMessages();
  ASSERT_TRUE(resized);
  EXPECT_EQ(view->BackBufferIE()->Width(), 400);
  EXPECT_EQ(view->BackBufferIE()->Height(), 300);
  const std::vector<uint8_t> shown = Bytes(view->Surface());
  view->Update();
  Application()->ProcessMessages();
  EXPECT_EQ(Bytes(view->Surface()), shown);
}

}  // namespace
}  // namespace vellum
