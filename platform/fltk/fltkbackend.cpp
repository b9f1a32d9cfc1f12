#include "platform/fltk/fltkbackend.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Hor_Slider.H>
#include <FL/Fl_Int_Input.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "platform/drawing/syscolors.h"
#include "platform/windows/dialogs.h"
#include "platform/windows/inputtranslation.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/menus.h"
#include "platform/windows/messages.h"
#include "platform/windows/metrics.h"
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

// Red is the lowest byte, so 0x00FF8000 gives red 0, green 128, blue 255. A negative value names a
// system colour by its low byte: 0xFF00000F looks up index 15.
Fl_Color ToFl(TColor Color) {
  uint32_t rgb = static_cast<uint32_t>(Color);
  if (Color < 0) rgb = static_cast<uint32_t>(GetSysColor(Color & 0xFF));
  return fl_rgb_color(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

// Step is a plain function pointer, so just lambdas without captures fit; what they need has to be
// reached from Control. An exception is reported here because the callers are FLTK callbacks and
// drawing code, which it should not unwind through.
void Guarded(void (*Step)(TWinControl*), TWinControl* Control) {
  try {
    Step(Control);
  } catch (const std::exception& e) {
    Application()->HandleException(e);
  }
}

class TFltkImpl;

// Every impl of the process, so that a resized window can put all its widgets back where the
// model has them (FLTK's own group resizing is switched off, see TFormWindow).
std::vector<TFltkImpl*>& AllImpls() {
  // Built on first use, so it exists whatever the order of static initialisation. The pointers are
  // not owned: an impl adds itself in its constructor and takes itself out in its destructor.
  static std::vector<TFltkImpl*> impls;
  return impls;
}

TForm* FormOf(TWinControl* Control) {
  TControl* c = Control;
  while (c->Parent()) c = c->Parent();
  // The topmost ancestor may be no form, for instance while a control's parent is not yet placed
  // in one; the result is then nullptr, which callers have to check.
  return dynamic_cast<TForm*>(c);
}

// Where a window lies inside its form's client area.
TRect RectInForm(TWinControl* Control) {
  TForm* form = FormOf(Control);
  if (!Control->Parent() || !form) return Rect(0, 0, Control->Width(), Control->Height());
  // Both origins are in the same coordinates, so their difference drops the form's own position.
  // With the parent's client area at (130, 90), the form's at (100, 50) and the control at (10,
  // 5), the result starts at (40, 45).
  const TPoint parent = Control->Parent()->ClientOrigin();
  const TPoint top = form->ClientOrigin();
  const int32_t x = parent.X - top.X + Control->Left(), y = parent.Y - top.Y + Control->Top();
  return Rect(x, y, x + Control->Width(), y + Control->Height());
}

// The tab path of a window: its ancestors' tab orders, then its own. Sorting widgets by it puts
// parents before their children (so they draw first) and siblings in tab order (so keyboard
// focus moves as the model says).
std::vector<int32_t> TabPath(TWinControl* Control) {
  // The root adds no entry, since the loop stops at the window without a parent. Vectors compare
  // element by element and a prefix comes first, so {2} sorts before {2, 0}, and {2, 0} before
  // {3}.
  std::vector<int32_t> path;
  for (TWinControl* c = Control; c && c->Parent(); c = c->Parent())
    path.insert(path.begin(), c->TabOrder());
  return path;
}

// A size in pixels at 96 dpi, for the screen's density (the backend's UIScale).
int Scaled(int Size) { return static_cast<int>(std::lround(Size * WindowBackend()->UIScale())); }

// A question in a dialog of its own, centred over the window it is asked from (the toolkit's
// dialogs of this version open under the pointer), its buttons right-aligned in the order given.
// Escape and the window's close answer the last button (Cancel, by custom). A message of several
// lines (the key list) is set in a fixed-width font, so that its columns line up.
int32_t AskCentred(const std::string& Title, const std::string& Message,
                   const std::vector<std::string>& Buttons) {
  const int kMargin = Scaled(16), kButtonW = Scaled(90), kButtonH = Scaled(28), kGap = Scaled(8);
  const bool lines = Message.find('\n') != std::string::npos;
  const Fl_Font font = lines ? FL_COURIER : FL_HELVETICA;
  const int size = Scaled(14);
  fl_font(font, size);
  // A sentence wraps within a small window's width; lines keep their length.
  int tw = Scaled(lines ? 600 : 360), th = 0;
  fl_measure(Message.c_str(), tw, th, 0);
  const int n = static_cast<int>(Buttons.size());
  const int w = std::max(tw, n * kButtonW + (n - 1) * kGap) + 2 * kMargin;
  const int h = th + kButtonH + 3 * kMargin;
  // The window asked from: the one with the focus, else the first one shown.
  Fl_Window* parent = Fl::focus() ? Fl::focus()->top_window() : Fl::first_window();
  int x = 0, y = 0, sx = 0, sy = 0, sw = Fl::w(), sh = Fl::h();
  if (parent) {
    x = parent->x() + (parent->w() - w) / 2;
    y = parent->y() + (parent->h() - h) / 2;
    Fl::screen_work_area(sx, sy, sw, sh, parent->x() + parent->w() / 2,
                         parent->y() + parent->h() / 2);
  } else {
    Fl::screen_work_area(sx, sy, sw, sh);
    x = sx + (sw - w) / 2;
    y = sy + (sh - h) / 2;
  }
  x = std::clamp(x, sx, std::max(sx, sx + sw - w));
  y = std::clamp(y, sy, std::max(sy, sy + sh - h));
  Fl_Double_Window dialog(x, y, w, h);
  dialog.copy_label(Title.c_str());
  int answer = n - 1;
  auto* text = new Fl_Box(kMargin, kMargin, w - 2 * kMargin, th);
  text->label(Message.c_str());
  text->labelfont(font);
  text->labelsize(size);
  text->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
  struct TChoice {
    int* Answer;
    int Index;
    Fl_Window* Dialog;
  };
  std::vector<TChoice> choices(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    auto* b = new Fl_Button(w - kMargin - (n - i) * kButtonW - (n - 1 - i) * kGap,
                            h - kMargin - kButtonH, kButtonW, kButtonH);
    b->copy_label(Buttons[static_cast<size_t>(i)].c_str());
    choices[static_cast<size_t>(i)] = {&answer, i, &dialog};
    b->callback(
        [](Fl_Widget*, void* c) {
          auto* choice = static_cast<TChoice*>(c);
          *choice->Answer = choice->Index;
          choice->Dialog->hide();
        },
        &choices[static_cast<size_t>(i)]);
    // The first button given is the one Enter presses.
    if (i == 0) Fl::focus(b);
  }
  dialog.end();
  dialog.set_modal();
  dialog.callback([](Fl_Widget* w, void*) { w->hide(); });  // Escape and close: the last button
  dialog.show();
  if (!choices.empty() && dialog.children() > 1) dialog.child(1)->take_focus();
  while (dialog.shown()) Fl::wait();
  return answer;
}

// The top-level window of a form. It takes over key and drop events and hands the remaining ones
// to FLTK, which passes them to the child widgets.
class TFormWindow : public Fl_Double_Window {
 public:
  TFormWindow(TForm* Form)
      : Fl_Double_Window(std::max(Form->Width(), 1), std::max(Form->Height(), 1)), fForm(Form) {
    // An FLTK group starts collecting newly made widgets in its constructor. Ending that here
    // leaves placement to TFltkImpl, which inserts each widget at its tab position.
    end();
    resizable(nullptr);
    // Without a resizable widget FLTK would give the window a fixed size; setting a size range
    // lets the user resize it again, down to 120 x 120.
    size_range(120, 120);
    // FLTK calls this for the window manager's close and also for Escape; a form closes only
    // through the former (or its own Close).
    callback(
        [](Fl_Widget*, void* form) {
          if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
          Guarded([](TWinControl* c) { c->Perform(WM_CLOSE, 0, 0); }, static_cast<TForm*>(form));
        },
        Form);
  }
  void resize(int X, int Y, int W, int H) override;

  int handle(int Event) override {
    switch (Event) {
      case FL_KEYBOARD:
      case FL_SHORTCUT:
      case FL_KEYUP: {
        // Every key with a virtual key goes to the form's key target, so a key means the same
        // wherever the pointer or the toolkit's focus is; the menus take none of their own.
        const uint16_t key = VirtualKeyFromKeysym(static_cast<uint32_t>(Fl::event_key()));
        // Keys without a virtual key, and Shift, Ctrl and Alt by themselves, go on to FLTK.
        // Modifiers are not sent as messages; KeyState reads them from FLTK's event state.
        if (key == 0 || key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) break;
        Application()->PostMessage(fForm->KeyTarget(), Event == FL_KEYUP ? WM_KEYUP : WM_KEYDOWN,
                                   key, 0);
        return 1;
      }
      // Answering 1 accepts the drag. FLTK delivers the dropped text as FL_PASTE only to a widget
      // that accepted the release.
      case FL_DND_ENTER:
      case FL_DND_DRAG:
      case FL_DND_LEAVE:
      case FL_DND_RELEASE:
        return 1;
      case FL_PASTE: {
        // Opened once the toolkit is through with the drop: opening may ask a question.
        fDropped = FilesFromUriList(std::string(Fl::event_text(), Fl::event_length()));
        // A zero timeout runs on a later pass of the event loop, after this handler has returned.
        // The destructor removes it, because it carries a bare pointer to this window.
        Fl::add_timeout(0.0, &TFormWindow::Drop, this);
        return 1;
      }
      default:
        break;
    }
    return Fl_Double_Window::handle(Event);
  }
  ~TFormWindow() override { Fl::remove_timeout(&TFormWindow::Drop, this); }

 private:
  static void Drop(void* Data) {
    auto* self = static_cast<TFormWindow*>(Data);
    std::vector<std::string> files;
    // The list is taken out before the form sees it: DropFiles may run a nested event loop, in
    // which another drop can fill fDropped again.
    files.swap(self->fDropped);
    try {
      self->fForm->DropFiles(files);
    } catch (const std::exception& e) {
      Application()->HandleException(e);
    }
  }
  TForm* fForm;
  std::vector<std::string> fDropped;
};

Fl_Cursor ToFlCursor(TCursor Cursor) {
  switch (Cursor) {
    case crCross:
      return FL_CURSOR_CROSS;
    case crHandPoint:
      return FL_CURSOR_HAND;
    case crSizeAll:
      return FL_CURSOR_MOVE;
    case crIBeam:
      return FL_CURSOR_INSERT;
    case crHourGlass:
      return FL_CURSOR_WAIT;
    default:
      return FL_CURSOR_DEFAULT;
  }
}

// Menu items with a shortcut carry it in their label after a tab ("Next Image\tPgDn") and draw
// it right-aligned: the toolkit would name the keys by their X names ("Next", "Prior"). The
// toolkit is given no shortcut of its own; the form takes every key (see TFormWindow).
constexpr Fl_Labeltype kKeyLabel = FL_FREE_LABELTYPE;
constexpr int kKeyGap = 24;

void DrawKeyLabel(const Fl_Label* Label, int X, int Y, int W, int H, Fl_Align Align) {
  const std::string text = Label->value ? Label->value : "";
  const size_t tab = text.find('\t');
  fl_font(Label->font, Label->size);
  fl_color(static_cast<Fl_Color>(Label->color));
  fl_draw(text.substr(0, tab).c_str(), X, Y, W, H, Align, nullptr, 0);
  if (tab != std::string::npos)
    fl_draw(text.substr(tab + 1).c_str(), X, Y, W - 4, H,
            static_cast<Fl_Align>((Align & ~FL_ALIGN_LEFT) | FL_ALIGN_RIGHT), nullptr, 0);
}

void MeasureKeyLabel(const Fl_Label* Label, int& W, int& H) {
  const std::string text = Label->value ? Label->value : "";
  const size_t tab = text.find('\t');
  fl_font(Label->font, Label->size);
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  fl_measure(text.substr(0, tab).c_str(), w1, h1, 0);
  if (tab != std::string::npos) fl_measure(text.substr(tab + 1).c_str(), w2, h2, 0);
  W = w1 + (tab != std::string::npos ? kKeyGap + w2 : 0);
  H = std::max(h1, h2);
}

// The menu bar of a TMenuBar. Choosing an item clicks it once the menu has closed, so that what
// the click changes (items enabled, checked, the whole bar rebuilt) never pulls the chosen item
// away under the toolkit.
class TMenuBarWidget : public Fl_Menu_Bar {
 public:
  explicit TMenuBarWidget(TMenuBar* Bar) : Fl_Menu_Bar(0, 0, 1, 1), fBar(Bar) {}
  ~TMenuBarWidget() override { Fl::remove_timeout(&TMenuBarWidget::Fire, this); }

  void Sync() {
    std::vector<TFlat> flat;
    Flatten(fBar->Items(), "", flat);
    if (flat.size() != fFlat.size() ||
        !std::equal(flat.begin(), flat.end(), fFlat.begin(),
                    [](const TFlat& a, const TFlat& b) { return a.Path == b.Path; })) {
      clear();
      for (const TFlat& f : flat) {
        const int index = add(f.Path.c_str(), 0, &TMenuBarWidget::Chosen, f.Item, f.Flags);
        if (f.Keyed && index >= 0) const_cast<Fl_Menu_Item*>(&menu()[index])->labeltype(kKeyLabel);
      }
    } else {
      for (size_t i = 0; i < flat.size(); ++i) {
        const int index = find_index(flat[i].Path.c_str());
        if (index >= 0) mode(index, flat[i].Flags);
      }
    }
    fFlat = std::move(flat);
    redraw();
  }

 private:
  struct TFlat {
    std::string Path;
    bool Keyed;
    int Flags;
    TMenuItem* Item;
  };
  static std::string Escaped(const std::string& Caption) {
    std::string out;
    for (char c : Caption) {
      if (c == '/' || c == '\\' || c == '&' || c == '_') out += '\\';
      out += c;
    }
    return out;
  }
  static void Flatten(TMenuItem* Parent, const std::string& Prefix, std::vector<TFlat>& Out) {
    for (int32_t i = 0; i < Parent->Count(); ++i) {
      TMenuItem* item = Parent->Items(i);
      if (item->IsLine()) {
        if (!Out.empty()) Out.back().Flags |= FL_MENU_DIVIDER;
        continue;
      }
      const std::string path = Prefix + Escaped(item->Caption());
      int flags = 0;
      if (!item->Enabled()) flags |= FL_MENU_INACTIVE;
      if (item->Count() > 0) {
        flags |= FL_SUBMENU;
      } else if (item->RadioItem()) {
        flags |= FL_MENU_RADIO | (item->Checked() ? FL_MENU_VALUE : 0);
      } else if (item->Checked()) {
        flags |= FL_MENU_TOGGLE | FL_MENU_VALUE;
      }
      const std::string key = ShortCutToText(item->ShortCut());
      const bool keyed = !key.empty() && item->Count() == 0;
      Out.push_back(TFlat{keyed ? path + "\t" + Escaped(key) : path, keyed, flags, item});
      if (item->Count() > 0) Flatten(item, path + "/", Out);
    }
  }
  static void Chosen(Fl_Widget* Widget, void* Item) {
    auto* self = static_cast<TMenuBarWidget*>(Widget);
    self->fPending = static_cast<TMenuItem*>(Item);
    Fl::add_timeout(0.0, &TMenuBarWidget::Fire, self);
  }
  static void Fire(void* Data) {
    auto* self = static_cast<TMenuBarWidget*>(Data);
    TMenuItem* item = self->fPending;
    self->fPending = nullptr;
    if (!item) return;
    try {
      item->Click();
    } catch (const std::exception& e) {
      Application()->HandleException(e);
    }
  }
  TMenuBar* fBar;
  std::vector<TFlat> fFlat;
  TMenuItem* fPending = nullptr;
};

// A TTrackBar: keys stay with the form (it takes no focus). A number box beside it (TNumberEdit)
// shows the value where one is wanted.
class TSliderWidget : public Fl_Hor_Slider {
 public:
  explicit TSliderWidget(TTrackBar* Bar) : Fl_Hor_Slider(0, 0, 1, 1), fBar(Bar) {
    step(1);
    align(FL_ALIGN_LEFT);
    callback(
        [](Fl_Widget* w, void* bar) {
          auto* slider = static_cast<TSliderWidget*>(w);
          try {
            static_cast<TTrackBar*>(bar)->SetPosition(static_cast<int32_t>(slider->value()));
          } catch (const std::exception& e) {
            Application()->HandleException(e);
          }
        },
        Bar);
  }
  void Sync() {
    bounds(fBar->Min(), fBar->Max());
    if (static_cast<int32_t>(value()) != fBar->Position()) value(fBar->Position());
    copy_label(fBar->Caption().c_str());
  }
  int handle(int Event) override {
    if (Event == FL_FOCUS || Event == FL_KEYBOARD) return 0;
    return Fl_Hor_Slider::handle(Event);
  }

 private:
  TTrackBar* fBar;
};

// A TNumberEdit: typing goes to the box once it is clicked; Enter or leaving it confirms, and Enter
// hands the keys back to the form.
class TNumberWidget : public Fl_Int_Input {
 public:
  explicit TNumberWidget(TNumberEdit* Edit) : Fl_Int_Input(0, 0, 1, 1), fEdit(Edit) {
    when(FL_WHEN_ENTER_KEY_ALWAYS | FL_WHEN_RELEASE_ALWAYS);
    callback(
        [](Fl_Widget* w, void* edit) {
          auto* box = static_cast<TNumberWidget*>(w);
          if (Fl::focus() == box && box->window()) Fl::focus(box->window());
          try {
            static_cast<TNumberEdit*>(edit)->SetText(box->value());
          } catch (const std::exception& e) {
            Application()->HandleException(e);
          }
          box->Sync();
        },
        Edit);
  }
  void Sync() {
    // Not while the person types into it.
    if (Fl::focus() != this && fEdit->Text() != value()) value(fEdit->Text().c_str());
  }
  int handle(int Event) override {
    // The focus only from a click: a window shown (or made anew for full screen) gives it to the
    // first widget that takes it, and the form's keys ("0", "1", "q") would be typed in here.
    if (Event == FL_PUSH) fClicked = true;
    if (Event == FL_FOCUS && !fClicked) return 0;
    if (Event == FL_UNFOCUS) fClicked = false;
    return Fl_Int_Input::handle(Event);
  }

 private:
  TNumberEdit* fEdit;
  bool fClicked = false;
};

// A scroll bar of a custom control. FLTK draws it; TScrollBarInput turns the clicks and drags into
// the platform's scroll codes, and the thumb moves only when the control sets the new position.
class TBarWidget : public Fl_Scrollbar {
 public:
  TBarWidget(TWinControl* Control, bool Horizontal)
      : Fl_Scrollbar(0, 0, 17, 17), fControl(Control), fHorizontal(Horizontal), fInput(Horizontal) {
    type(Horizontal ? FL_HORIZONTAL : FL_VERTICAL);
  }
  void Sync(const TScrollBarState& State) {
    fInput.Sync(State);
    // FLTK wants the number of lines, both ends included, and derives the last position from it:
    // Min 0, Max 99 and a page of 10 give a total of 100 and a highest position of 90. The lower
    // limits of 1 keep an empty range or a zero page from giving a thumb without size.
    const int32_t total = std::max(1, State.Max - State.Min + 1);
    value(State.Pos, std::max<int32_t>(1, static_cast<int32_t>(State.Page)), State.Min, total);
    if (State.Enabled)
      activate();
    else
      deactivate();
  }
  // The base class's handler is not called, as it would move the thumb by itself. Positions are
  // measured along the bar from its start, so one TScrollBarInput logic serves both directions.
  int handle(int Event) override {
    if (!active_r()) return 0;
    const int len = fHorizontal ? w() : h(), thick = fHorizontal ? h() : w();
    const int at = fHorizontal ? Fl::event_x() - x() : Fl::event_y() - y();
    switch (Event) {
      case FL_PUSH:
        Post(fInput.Press(at, len, thick));
        // FLTK sends the drags and the release to the widget that accepted the press, even when
        // the pointer has left it.
        return 1;
      case FL_DRAG:
        Post(fInput.Drag(at, len, thick));
        return 1;
      case FL_RELEASE:
        Post(fInput.Release());
        return 1;
      default:
        return Event == FL_ENTER || Event == FL_LEAVE || Event == FL_MOVE;
    }
  }

 private:
  void Post(const std::vector<TMessage>& Messages) {
    for (const TMessage& m : Messages)
      Application()->PostMessage(fControl, m.Msg, m.WParam, m.LParam);
  }
  TWinControl* fControl;
  bool fHorizontal;
  TScrollBarInput fInput;
};

// A custom control: its border, its surface and the corner between two scroll bars.
class TSurfaceWidget : public Fl_Widget {
 public:
  explicit TSurfaceWidget(TCustomControl* Control) : Fl_Widget(0, 0, 1, 1), fControl(Control) {}
  bool Drawing() const { return fDrawing; }

  void draw() override {
    // Painting may call Painted on the impl. While this flag is set Painted asks for no redraw,
    // which would otherwise make each drawing request the next one.
    fDrawing = true;
    // A pending paint runs first, so that the surface copied below already holds the new picture.
    if (fControl->PaintPending())
      Guarded([](TWinControl* c) { c->Perform(WM_PAINT, 0, 0); }, fControl);
    // The scroll bars are sibling widgets lying over this one: only the border, the client area
    // and the corner between two bars are drawn here, so a repaint never covers a bar.
    const int bw = fControl->BorderWidth(), bh = fControl->BorderHeight();
    const int cw = fControl->ClientWidth(), ch = fControl->ClientHeight();
    if (bw > 0 || bh > 0) {
      fl_color(ToFl(static_cast<TColor>(0xFF000010)));
      // One ring per pixel of border, each a pixel further in: a border of 2 draws rings at
      // offsets 0 and 1.
      for (int i = 0; i < std::max(bw, bh); ++i)
        fl_rect(x() + i, y() + i, w() - 2 * i, h() - 2 * i);
    }
    fl_color(ToFl(static_cast<TColor>(0xFF00000F)));
    // The corner is what the borders and the client area leave over: a width of 200 with borders
    // of 2 and a client width of 179 leaves 200 - 4 - 179 = 17 pixels.
    if (fControl->ScrollBar(SB_HORZ).Visible && fControl->ScrollBar(SB_VERT).Visible)
      fl_rectf(x() + bw + cw, y() + bh + ch, std::max(w() - 2 * bw - cw, 0),
               std::max(h() - 2 * bh - ch, 0));
    TBitmap* surface = fControl->Surface();
    const int sw = surface ? std::min(surface->Width(), cw) : 0;
    const int sh = surface ? std::min(surface->Height(), ch) : 0;
    // A surface that is missing or smaller than the client area leaves a part uncovered; it is
    // filled before the image goes on top.
    if (sw < cw || sh < ch) fl_rectf(x() + bw, y() + bh, cw, ch);
    if (sw > 0 && sh > 0)
      fl_draw_image(
          [](void* data, int x, int y, int w, uchar* out) {
            // FLTK asks for w pixels of row y from column x. The bitmap stores blue, green, red in
            // three bytes and FLTK wants red first, so the outer two are swapped. This relies on
            // the surface having 24 bits per pixel.
            const uint8_t* row = static_cast<TBitmap*>(data)->ScanLine(y) + 3 * x;
            for (int i = 0; i < w; ++i, row += 3, out += 3) {
              out[0] = row[2];
              out[1] = row[1];
              out[2] = row[0];
            }
          },
          surface, x() + bw, y() + bh, sw, sh, 3);
    fDrawing = false;
  }

  void ShowCursor() {
    // The cursor belongs to the whole window, not to this widget, so it is set on entering and put
    // back to the default on leaving. There is no window while the widget is not inserted in one.
    if (Fl_Window* w = window()) w->cursor(ToFlCursor(fControl->Cursor()));
  }

  // The pointer over this widget or dragging from it.
  bool Holds() const { return Fl::belowmouse() == this || Fl::pushed() == this; }

  int handle(int Event) override {
    switch (Event) {
      case FL_ENTER:
        ShowCursor();
        [[fallthrough]];
      case FL_MOVE:
      case FL_DRAG:
        PostMouse(WM_MOUSEMOVE);
        return 1;
      case FL_LEAVE:
        if (Fl_Window* w = window()) w->cursor(FL_CURSOR_DEFAULT);
        return 1;
      // A drop from a file manager is released over the widget under the pointer, and the
      // toolkit asks that widget whether it takes it and then hands it the dropped text: the view
      // takes it for its window, which opens the files.
      case FL_DND_ENTER:
      case FL_DND_DRAG:
      case FL_DND_LEAVE:
      case FL_DND_RELEASE:
        return 1;
      case FL_PASTE:
        if (Fl_Window* w = window()) return w->handle(FL_PASTE);
        return 0;
      case FL_PUSH:
        PostMouse(Fl::event_button() == FL_RIGHT_MOUSE    ? WM_RBUTTONDOWN
                  : Fl::event_button() == FL_MIDDLE_MOUSE ? WM_MBUTTONDOWN
                                                          : WM_LBUTTONDOWN);
        return 1;
      case FL_RELEASE:
        PostMouse(Fl::event_button() == FL_RIGHT_MOUSE    ? WM_RBUTTONUP
                  : Fl::event_button() == FL_MIDDLE_MOUSE ? WM_MBUTTONUP
                                                          : WM_LBUTTONUP);
        return 1;
      case FL_MOUSEWHEEL: {
        const int dy = Fl::event_dy();
        if (dy == 0) return 0;
        const TPoint screen =
            fControl->ClientToScreen(Point(Fl::event_x() - x() - fControl->BorderWidth(),
                                           Fl::event_y() - y() - fControl->BorderHeight()));
        const uint16_t keys =
            KeyFlags(Fl::event_state(FL_SHIFT), Fl::event_state(FL_CTRL), Fl::event_state(FL_ALT));
        // FLTK counts a turn towards the user (down) positive.
        for (const TMessage& m : WheelMessages(dy, screen, keys))
          Application()->PostMessage(fControl, m.Msg, m.WParam, m.LParam);
        return 1;
      }
      default:
        return Fl_Widget::handle(Event);
    }
  }

 private:
  // Posts a mouse message to the window Application names as target, which may be another one than
  // this. The position therefore goes from this client area to the screen and from there into the
  // target's client area. The border is subtracted because client coordinates start inside it.
  void PostMouse(uint32_t Msg) {
    const int state = Fl::event_state();
    uint64_t keys = 0;
    if (state & FL_BUTTON1) keys |= MK_LBUTTON;
    if (state & FL_BUTTON2) keys |= MK_MBUTTON;
    if (state & FL_BUTTON3) keys |= MK_RBUTTON;
    if (state & FL_SHIFT) keys |= MK_SHIFT;
    if (state & FL_CTRL) keys |= MK_CONTROL;
    TWinControl* target = Application()->MouseTarget(fControl);
    // Client coordinates of the window that gets the message.
    const TPoint screen =
        fControl->ClientToScreen(Point(Fl::event_x() - x() - fControl->BorderWidth(),
                                       Fl::event_y() - y() - fControl->BorderHeight()));
    const TPoint client = target->ScreenToClient(screen);
    Application()->PostMessage(target, Msg, keys, MakeLParam(client.X, client.Y));
  }
  TCustomControl* fControl;
  bool fDrawing = false;
};

class TFltkImpl : public TWindowImpl {
 public:
  explicit TFltkImpl(TWinControl* Control) : fControl(Control) {
    if (auto* form = dynamic_cast<TForm*>(Control); form && !Control->Parent()) {
      fWindow = new TFormWindow(form);
      fWidget = fWindow;
    } else if (auto* custom = dynamic_cast<TCustomControl*>(Control)) {
      fSurface = new TSurfaceWidget(custom);
      fWidget = fSurface;
      fHBar = new TBarWidget(Control, true);
      fVBar = new TBarWidget(Control, false);
    } else if (dynamic_cast<TButton*>(Control)) {
      auto* button = new Fl_Button(0, 0, 1, 1);
      button->callback(
          [](Fl_Widget*, void* c) {
            Guarded([](TWinControl* w) { w->Click(); }, static_cast<TWinControl*>(c));
          },
          Control);
      fWidget = button;
    } else if (dynamic_cast<TStatusBar*>(Control)) {
      fWidget = new Fl_Box(FL_FLAT_BOX, 0, 0, 1, 1, nullptr);
    } else if (auto* menu = dynamic_cast<TMenuBar*>(Control)) {
      fMenu = new TMenuBarWidget(menu);
      fMenu->textsize(Scaled(13));
      fWidget = fMenu;
    } else if (auto* track = dynamic_cast<TTrackBar*>(Control)) {
      fSlider = new TSliderWidget(track);
      fWidget = fSlider;
    } else if (auto* edit = dynamic_cast<TNumberEdit*>(Control)) {
      fNumber = new TNumberWidget(edit);
      fNumber->textsize(Scaled(12));
      fWidget = fNumber;
    } else {
      fWidget = new Fl_Box(FL_FLAT_BOX, 0, 0, 1, 1, nullptr);
    }
    fWidget->labelsize(Scaled(11));
    if (!fWindow) {
      if (TFltkImpl* top = FormImpl()) {
        top->Insert(this);
        for (Fl_Widget* bar : {static_cast<Fl_Widget*>(fHBar), static_cast<Fl_Widget*>(fVBar)})
          if (bar) top->fWindow->add(bar);
      }
    }
    AllImpls().push_back(this);
    Changed();
  }

  // Leaves the list first, so nothing triggered by the deletions below finds a half-destroyed
  // impl. A deleted FLTK group deletes the widgets still in it, so the controls' impls have to go
  // before their form's.
  ~TFltkImpl() override {
    AllImpls().erase(std::remove(AllImpls().begin(), AllImpls().end(), this), AllImpls().end());
    for (Fl_Box* box : fPanels) delete box;
    delete fHBar;
    delete fVBar;
    if (fWindow) fWindow->hide();
    delete fWidget;
  }

  void Changed() override {
    if (fWindow) {
      auto* form = static_cast<TForm*>(fControl);
      // The toolkit sizes a full-screen window itself and reports the size through resize().
      if (form->FullScreen() != (fWindow->fullscreen_active() != 0)) {
        if (form->FullScreen())
          fWindow->fullscreen();
        else
          fWindow->fullscreen_off();
      }
      if (!form->FullScreen() && (fWindow->w() != form->Width() || fWindow->h() != form->Height()))
        fWindow->size(std::max(form->Width(), 1), std::max(form->Height(), 1));
      if (form->Caption() != (fWindow->label() ? fWindow->label() : ""))
        fWindow->copy_label(form->Caption().c_str());
      fWindow->color(ToFl(form->Color()));
      if (form->Showing() && !fWindow->shown())
        fWindow->show();
      else if (!form->Showing() && fWindow->shown())
        fWindow->hide();
      return;
    }
    const TRect r = RectInForm(fControl);
    fWidget->resize(r.Left, r.Top, r.Width(), r.Height());
    if (ShownUnderForm())
      fWidget->show();
    else
      fWidget->hide();
    if (fControl->Enabled())
      fWidget->activate();
    else
      fWidget->deactivate();
    if (auto* button = dynamic_cast<Fl_Button*>(fWidget)) {
      button->copy_label(fControl->Caption().c_str());
    } else if (!fSurface && !fNumber) {
      fWidget->color(ToFl(fControl->Color()));
    }
    if (!fSurface) {
      const std::string hint = fControl->ShowHint() ? fControl->Hint() : std::string();
      if (hint != (fWidget->tooltip() ? fWidget->tooltip() : ""))
        fWidget->copy_tooltip(hint.empty() ? nullptr : hint.c_str());
    }
    if (auto* status = dynamic_cast<TStatusBar*>(fControl)) SyncPanels(status, r);
    if (fSurface) SyncBars(r);
    if (fMenu) fMenu->Sync();
    if (fSlider) fSlider->Sync();
    if (fNumber) fNumber->Sync();
    fWidget->redraw();
  }

  void Invalidated() override { fWidget->redraw(); }
  void CursorChanged() override {
    // Elsewhere the pointer belongs to another control, whose cursor this would overwrite;
    // FL_ENTER sets the new one when the pointer arrives.
    if (fSurface && fSurface->Holds()) fSurface->ShowCursor();
  }
  void Painted() override {
    if (fSurface && !fSurface->Drawing()) fSurface->redraw();
  }

  TFormWindow* Window() const { return fWindow; }
  TWinControl* Control() const { return fControl; }

  // Puts the widget of a new window into this form's window at its place in tab order.
  void Insert(TFltkImpl* Child) {
    const std::vector<int32_t> path = TabPath(Child->fControl);
    // Takes the lowest position among widgets with a greater tab path, or the end when there is
    // none. With {0} and {2} present, {1} goes before {2}; equal paths keep the order in which
    // they came.
    int index = fWindow->children();
    for (TFltkImpl* other : AllImpls()) {
      if (other == Child || other->FormImpl() != this || other->fWindow) continue;
      if (path < TabPath(other->fControl)) {
        const int at = fWindow->find(other->fWidget);
        if (at < fWindow->children()) index = std::min(index, at);
      }
    }
    fWindow->insert(*Child->fWidget, index);
  }

 private:
  TFltkImpl* FormImpl() const {
    TForm* form = FormOf(fControl);
    if (!form) return nullptr;
    for (TFltkImpl* impl : AllImpls())
      if (impl->fControl == form && impl->fWindow) return impl;
    return nullptr;
  }
  bool ShownUnderForm() const {
    // The widgets lie flat in the form's window, so hiding a parent's widget does not hide its
    // children's; the ancestors are checked here instead. A form's own flag is skipped, as its
    // window governs that.
    for (TControl* c = fControl; c; c = c->Parent())
      if (!c->Visible() && !dynamic_cast<TForm*>(c)) return false;
    return true;
  }

  void SyncBars(const TRect& r) {
    const int bw = fControl->BorderWidth(), bh = fControl->BorderHeight();
    const int thick = GetSystemMetrics(SM_CXVSCROLL);
    const TScrollBarState& h = fControl->ScrollBar(SB_HORZ);
    const TScrollBarState& v = fControl->ScrollBar(SB_VERT);
    const bool visible = fWidget->visible();
    // Each bar lies inside the border and is as long as the client area, which leaves the corner
    // free when both are visible. They are siblings of the surface, so they have to be hidden
    // along with it.
    fHBar->resize(r.Left + bw, r.Bottom - bh - thick, fControl->ClientWidth(), thick);
    fVBar->resize(r.Right - bw - thick, r.Top + bh, thick, fControl->ClientHeight());
    fHBar->Sync(h);
    fVBar->Sync(v);
    if (visible && h.Visible)
      fHBar->show();
    else
      fHBar->hide();
    if (visible && v.Visible)
      fVBar->show();
    else
      fVBar->hide();
  }

  void SyncPanels(TStatusBar* Bar, const TRect& r) {
    while (static_cast<int32_t>(fPanels.size()) < Bar->PanelCount()) {
      auto* box = new Fl_Box(FL_THIN_DOWN_BOX, 0, 0, 1, 1, nullptr);
      box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
      box->labelsize(Scaled(11));
      if (TFltkImpl* top = FormImpl()) top->fWindow->add(box);
      fPanels.push_back(box);
    }
    int x = r.Left;
    for (int32_t i = 0; i < Bar->PanelCount(); ++i) {
      const int width = std::min(Bar->Panel(i).Width, std::max(r.Right - x, 0));
      fPanels[i]->resize(x + 1, r.Top + 2, std::max(width - 2, 0), std::max(r.Height() - 3, 0));
      fPanels[i]->copy_label(Bar->Panel(i).Text.c_str());
      if (fWidget->visible())
        fPanels[i]->show();
      else
        fPanels[i]->hide();
      x += width;
    }
  }

  TWinControl* fControl;
  Fl_Widget* fWidget = nullptr;
  TFormWindow* fWindow = nullptr;
  TSurfaceWidget* fSurface = nullptr;
  TMenuBarWidget* fMenu = nullptr;
  TSliderWidget* fSlider = nullptr;
  TNumberWidget* fNumber = nullptr;
  TBarWidget* fHBar = nullptr;
  TBarWidget* fVBar = nullptr;
  std::vector<Fl_Box*> fPanels;
};

// Defined after TFltkImpl, whose members it uses. The window's new size goes to the form while the
// form keeps its own Left and Top, then the form's controls are laid out again.
void TFormWindow::resize(int X, int Y, int W, int H) {
  Fl_Double_Window::resize(X, Y, W, H);
  Guarded(
      [](TWinControl* c) {
        auto* form = static_cast<TForm*>(c);
        for (TFltkImpl* impl : AllImpls())
          if (impl->Control() == form && impl->Window())
            form->SetBounds(form->Left(), form->Top(), impl->Window()->w(), impl->Window()->h());
        // FLTK moved the widgets along with the window; the model says where they belong.
        const std::vector<TFltkImpl*> impls = AllImpls();
        for (TFltkImpl* impl : impls)
          if (!impl->Window() && FormOf(impl->Control()) == form) impl->Changed();
      },
      fForm);
}

class TFltkBackend : public TWindowBackend {
 public:
  TFltkBackend() : fScale(FltkDisplayScale()) {
    Fl::visual(FL_RGB);
    Fl_Tooltip::enable(1);
    Fl_Tooltip::size(static_cast<Fl_Fontsize>(std::lround(12 * fScale)));
    Fl::set_labeltype(kKeyLabel, DrawKeyLabel, MeasureKeyLabel);
  }

  double UIScale() override { return fScale; }

  std::unique_ptr<TWindowImpl> CreateWindowImpl(TWinControl* Control) override {
    return std::make_unique<TFltkImpl>(Control);
  }

  // Answers for Ctrl, Alt and Shift as of FLTK's latest event, and 0 for other keys. The high bit
  // means down, so the result is negative then.
  int16_t KeyState(int32_t VirtKey) override {
    const int state = Fl::event_state();
    const bool down = (VirtKey == VK_CONTROL && (state & FL_CTRL)) ||
                      (VirtKey == VK_MENU && (state & FL_ALT)) ||
                      (VirtKey == VK_SHIFT && (state & FL_SHIFT));
    return down ? static_cast<int16_t>(0x8000) : 0;
  }

  void TimerChanged(TTimer* Timer) override {
    // Removing first leaves at most one timeout per timer and lets a changed interval take effect.
    // Milliseconds become seconds: 250 gives 0.25. The timeout keeps the bare pointer, so a timer
    // has to be stopped before it is destroyed.
    Fl::remove_timeout(&TFltkBackend::Fire, Timer);
    if (Timer->Running()) Fl::add_timeout(Timer->Interval() / 1000.0, &TFltkBackend::Fire, Timer);
  }

  void RunLoop(TApplication* App) override {
    while (!App->Terminated()) {
      App->ProcessMessages();
      // Tested again because a message just handled may have ended the application or closed the
      // last window; waiting then would only delay the exit.
      if (App->Terminated() || !Fl::first_window()) break;
      Fl::wait(0.25);
    }
    // Handles what was still posted when the loop ended.
    App->ProcessMessages();
  }

  void Pump() override { Fl::check(); }

  void ShowError(const std::string& Message) override {
    AskCentred(Fl_Window::default_xclass() ? Fl_Window::default_xclass() : "Error", Message,
               {"OK"});
  }

  bool WorkArea(int32_t& X, int32_t& Y, int32_t& W, int32_t& H) override {
    int x, y, w, h;
    Fl::screen_work_area(x, y, w, h);
    X = x;
    Y = y;
    W = w;
    H = h;
    return w > 0 && h > 0;
  }

  std::string ChooseFile(const TFileDialogRequest& Request) override {
    Fl_Native_File_Chooser chooser(Request.Save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                                                : Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.title(Request.Title.c_str());
    if (Request.Save) chooser.options(Fl_Native_File_Chooser::SAVEAS_CONFIRM);
    // "*.jpg *.jpeg" becomes the toolkit's "*.{jpg,jpeg}".
    std::string filter;
    for (const auto& [name, patterns] : Request.Filters) {
      std::vector<std::string> exts;
      size_t start = 0;
      while (start < patterns.size()) {
        size_t end = patterns.find(' ', start);
        if (end == std::string::npos) end = patterns.size();
        const std::string p = patterns.substr(start, end - start);
        // Patterns not starting with "*." are passed over; if none remain, the filter matches all
        // files.
        if (p.rfind("*.", 0) == 0) exts.push_back(p.substr(2));
        start = end + 1;
      }
      std::string pattern = "*";
      if (exts.size() == 1) pattern = "*." + exts[0];
      if (exts.size() > 1) {
        pattern = "*.{";
        for (size_t i = 0; i < exts.size(); ++i) pattern += (i ? "," : "") + exts[i];
        pattern += "}";
      }
      filter += (filter.empty() ? "" : "\n") + name + "\t" + pattern;
    }
    if (!filter.empty()) chooser.filter(filter.c_str());
    const std::string& initial = Request.InitialFile;
    const size_t slash = initial.rfind('/');
    if (slash != std::string::npos) chooser.directory(initial.substr(0, slash + 1).c_str());
    // Without a slash, slash is npos and slash + 1 wraps to 0, so a bare "a.jpg" is taken whole as
    // the file name.
    if (Request.Save && slash + 1 < initial.size())
      chooser.preset_file(initial.substr(slash + 1).c_str());
    // Cancelling and a failure both give a nonzero result and come back as an empty name.
    if (chooser.show() != 0 || !chooser.filename()) return {};
    return chooser.filename();
  }

  int32_t AskQuestion(const std::string& Title, const std::string& Message,
                      const std::vector<std::string>& Buttons) override {
    if (Buttons.empty() || Buttons.size() > 3) return -1;
    return AskCentred(Title, Message, Buttons);
  }

 private:
  double fScale;  // UIScale, of the display when the backend was made
  static void Fire(void* Data) {
    auto* timer = static_cast<TTimer*>(Data);
    // Set again before Tick, so that a Tick that stops or changes the timer has the last word
    // through TimerChanged; the timer is not touched afterwards. Repeating counts from the time
    // this timeout was due, so delays do not add up.
    Fl::repeat_timeout(timer->Interval() / 1000.0, &TFltkBackend::Fire, Data);
    try {
      timer->Tick();
    } catch (const std::exception& e) {
      Application()->HandleException(e);
    }
  }
};

}  // namespace

std::unique_ptr<TWindowBackend> CreateFltkBackend(const std::string& WindowClass) {
  if (!WindowClass.empty()) {
    // FLTK keeps the pointer: the name lives as long as the process.
    static std::string name;
    name = WindowClass;
    Fl_Window::default_xclass(name.c_str());
  }
  return std::make_unique<TFltkBackend>();
}

}  // namespace vellum
