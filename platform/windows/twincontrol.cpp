#include "platform/windows/twincontrol.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/windows/backend.h"
#include "platform/windows/keyboard.h"
#include "platform/windows/metrics.h"
#include "platform/windows/tapplication.h"

namespace vellum {

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // Owned components go while this window is still whole; children owned elsewhere are only
  // detached.
  DestroyComponents();
  // Inside this destructor the virtual DestroyWnd resolves to this class, so a derived override
  // does not run from here.
  DestroyHandle();
  for (TControl* c : fControls) c->fParent = nullptr;
  fControls.clear();
}

void TWinControl::InsertControl(TControl* AControl) {
  fControls.push_back(AControl);
  AControl->fParent = this;
  if (auto* win = dynamic_cast<TWinControl*>(AControl)) {
    int32_t order = 0;
    for (TControl* c : fControls)
      if (c != AControl && dynamic_cast<TWinControl*>(c)) ++order;
    win->fTabOrder = order;
    const TAlive alive = Alive();  // the new window's size message may run a handler that frees us
    if (fHandleAllocated) win->HandleNeeded();
    if (!alive) return;
  }
  AlignControls(ClientWidth(), ClientHeight());
}

void TWinControl::RemoveControl(TControl* AControl) {
  if (auto* win = dynamic_cast<TWinControl*>(AControl)) {
    win->DestroyHandle();
    const int32_t order = win->fTabOrder;
    // Closes the gap in the tab order: of 0, 1, 2 and 3, removing 1 turns 2 and 3 into 1 and 2.
    for (TControl* c : fControls)
      if (auto* w = dynamic_cast<TWinControl*>(c); w && w != win && w->fTabOrder > order)
        --w->fTabOrder;
    win->fTabOrder = -1;
  }
  std::erase(fControls, AControl);
  AControl->fParent = nullptr;
  AlignControls(ClientWidth(), ClientHeight());
}

void TWinControl::CreateParams(TCreateParams& Params) { Params = TCreateParams{}; }

void TWinControl::HandleNeeded() {
  if (fHandleAllocated) return;
  if (fParent) {
    const TAlive alive = Alive();
    fParent->HandleNeeded();  // creating the parent creates its children, this one among them
    if (!alive || fHandleAllocated) return;
  }
  CreateWnd();
}

void TWinControl::CreateWnd() {
  TCreateParams params;
  CreateParams(params);
  fStyle = params.Style;
  fExStyle = params.ExStyle;
  fHandleAllocated = true;
  Application()->WindowCreated(this);
  fImpl = WindowBackend()->CreateWindowImpl(this);
  // The children's and this window's size messages may run handlers that free a child or this
  // window.
  const TAlive alive = Alive();
  CreateChildHandles();
  if (!alive) return;
  // A new window hears its size once and needs a first paint.
  Perform(WM_SIZE, 0, MakeLParam(ClientWidth(), ClientHeight()));
  if (!alive) return;
  AlignControls(ClientWidth(), ClientHeight());
  Invalidate();
}

void TWinControl::CreateChildHandles() {
  std::vector<std::pair<TWinControl*, TAlive>> children;
  for (TControl* c : fControls)
    if (auto* win = dynamic_cast<TWinControl*>(c)) children.emplace_back(win, win->Alive());
  // A child freed by another's handler is not made.
  for (const auto& [win, there] : children)
    if (there) win->HandleNeeded();
}

void TWinControl::DestroyHandle() {
  if (!fHandleAllocated) return;
  for (TControl* c : fControls)
    if (auto* win = dynamic_cast<TWinControl*>(c)) win->DestroyHandle();
  DestroyWnd();
}

void TWinControl::DestroyWnd() {
  fImpl.reset();
  fHandleAllocated = false;
  // A mark left over would make the Invalidate in the next CreateWnd return early, and the new
  // window would miss its first paint request.
  fPaintPending = false;
  Application()->WindowDestroyed(this);
}

void TWinControl::RecreateWnd() {
  if (!fHandleAllocated) return;
  // This takes the child windows down too; CreateWnd brings them back through CreateChildHandles.
  // Scroll-bar state lives in fields of this object and survives.
  DestroyHandle();
  HandleNeeded();
}

int32_t TWinControl::Border(int32_t EdgeMetric, int32_t BorderMetric) const {
  // Before the window exists its creation parameters say what it will have.
  uint32_t style = fStyle, exStyle = fExStyle;
  if (!fHandleAllocated) {
    TCreateParams params;
    const_cast<TWinControl*>(this)->CreateParams(params);
    style = params.Style;
    exStyle = params.ExStyle;
  }
  // The client edge wins when both styles are set; the two thicknesses are not added.
  if (exStyle & WS_EX_CLIENTEDGE) return GetSystemMetrics(EdgeMetric);
  if (style & WS_BORDER) return GetSystemMetrics(BorderMetric);
  return 0;
}

int32_t TWinControl::BorderWidth() const { return Border(SM_CXEDGE, SM_CXBORDER); }

int32_t TWinControl::BorderHeight() const { return Border(SM_CYEDGE, SM_CYBORDER); }

int32_t TWinControl::ClientWidth() const {
  const int32_t bar = fVScroll.Visible ? GetSystemMetrics(SM_CXVSCROLL) : 0;
  // The vertical bar takes from the width. With a width of 200, a border of 2 on each side and a
  // bar of 17, 179 remain; a window too small for them gets 0.
  return std::max(0, Width() - 2 * BorderWidth() - bar);
}

int32_t TWinControl::ClientHeight() const {
  const int32_t bar = fHScroll.Visible ? GetSystemMetrics(SM_CYHSCROLL) : 0;
  return std::max(0, Height() - 2 * BorderHeight() - bar);
}

TPoint TWinControl::ClientOrigin() const {
  const TPoint outer = TControl::ClientOrigin();
  return Point(outer.X + BorderWidth(), outer.Y + BorderHeight());
}

void TWinControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  const int32_t oldWidth = ClientWidth(), oldHeight = ClientHeight();
  const TRect before = BoundsRect();
  // Handlers run inside (the parent's layout, the size message): one may free this window.
  const TAlive alive = Alive();
  TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (!alive || BoundsRect() == before) return;
  if (fImpl) fImpl->Changed();
  ClientSizeMaybeChanged(oldWidth, oldHeight);
}

void TWinControl::ClientSizeMaybeChanged(int32_t OldWidth, int32_t OldHeight) {
  const int32_t width = ClientWidth(), height = ClientHeight();
  if (width == OldWidth && height == OldHeight) return;
  const TAlive alive = Alive();
  if (fHandleAllocated) Perform(WM_SIZE, 0, MakeLParam(width, height));
  if (alive) AlignControls(OldWidth, OldHeight);
}

void TWinControl::AlignControls(int32_t OldWidth, int32_t OldHeight) {
  // Placing a child may bring its own realignment request back here; one pass does it all.
  static thread_local const TWinControl* aligning = nullptr;
  if (aligning == this || fAlignLevel > 0) return;
  const TWinControl* outer = aligning;
  aligning = this;
  struct TRestore {
    const TWinControl* Outer;
    ~TRestore() { aligning = Outer; }
  } restore{outer};
  // Placing a child runs its handlers, which may free it, another child or this window: a child
  // freed is not placed (nor does it take room), and a window freed places nothing more.
  const TAlive alive = Alive();
  const int32_t width = ClientWidth(), height = ClientHeight();
  TRect room = Rect(0, 0, width, height);
  struct TPlaced {
    TControl* Control;
    TAlive Alive;
    TControl* operator->() const { return Control; }
  };
  auto placed = [&](TAlign align) {
    std::vector<TPlaced> list;
    for (TControl* c : fControls)
      if (c->fVisible && c->fAlign == align) list.push_back({c, c->Alive()});
    // The platform's order: nearest its edge first, ties in insertion order.
    std::stable_sort(list.begin(), list.end(), [align](const TPlaced& a, const TPlaced& b) {
      switch (align) {
        case alTop:
          return a->fTop < b->fTop;
        case alBottom:
          return a->fTop + a->fHeight > b->fTop + b->fHeight;
        case alLeft:
          return a->fLeft < b->fLeft;
        case alRight:
          return a->fLeft + a->fWidth > b->fLeft + b->fWidth;
        default:
          return false;
      }
    });
    return list;
  };
  // Calls Place for each child of that alignment still there; false once this window is gone.
  auto each = [&](TAlign align, const auto& Place) {
    for (const TPlaced& c : placed(align)) {
      if (c.Alive) Place(c);
      if (!alive) return false;
    }
    return true;
  };
  const bool placedAll =
      each(alTop,
           [&](const TPlaced& c) {
             c->SetBounds(room.Left, room.Top, room.Width(), c->fHeight);
             if (c.Alive) room.Top += c->fHeight;
           }) &&
      each(alBottom,
           [&](const TPlaced& c) {
             c->SetBounds(room.Left, room.Bottom - c->fHeight, room.Width(), c->fHeight);
             if (c.Alive) room.Bottom -= c->fHeight;
           }) &&
      each(alLeft,
           [&](const TPlaced& c) {
             c->SetBounds(room.Left, room.Top, c->fWidth, std::max(0, room.Height()));
             if (c.Alive) room.Left += c->fWidth;
           }) &&
      each(alRight,
           [&](const TPlaced& c) {
             c->SetBounds(room.Right - c->fWidth, room.Top, c->fWidth, std::max(0, room.Height()));
             if (c.Alive) room.Right -= c->fWidth;
           }) &&
      each(alClient, [&](const TPlaced& c) {
        c->SetBounds(room.Left, room.Top, std::max(0, room.Width()), std::max(0, room.Height()));
      });
  const int32_t dx = width - OldWidth, dy = height - OldHeight;
  if (!placedAll || (dx == 0 && dy == 0)) return;
  each(alNone, [&](const TPlaced& c) {
    int32_t left = c->fLeft, top = c->fTop, w = c->fWidth, h = c->fHeight;
    if (c->fAnchors.Contains(akRight)) {
      if (c->fAnchors.Contains(akLeft))
        w += dx;
      else
        left += dx;
    }
    if (c->fAnchors.Contains(akBottom)) {
      if (c->fAnchors.Contains(akTop))
        h += dy;
      else
        top += dy;
    }
    c->SetBounds(left, top, w, h);
  });
}

void TWinControl::EnableAlign() {
  // Only the last of several nested calls realigns; a call without a matching DisableAlign does
  // nothing.
  if (fAlignLevel > 0 && --fAlignLevel == 0) AlignControls(ClientWidth(), ClientHeight());
}

void TWinControl::Invalidate() {
  // Repeated requests merge: three calls before the next paint tell the backend once and lead to
  // one WM_PAINT.
  if (!fHandleAllocated || fPaintPending) return;
  fPaintPending = true;
  if (fImpl) fImpl->Invalidated();
}

void TWinControl::Update() {
  // Paints at once instead of waiting for the message loop; WMPaint clears the mark, so the same
  // request is not painted twice.
  if (fHandleAllocated && fPaintPending) Perform(WM_PAINT, 0, 0);
}

void TWinControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_PAINT:
      WMPaint(Message);
      break;
    case WM_ERASEBKGND:
      WMEraseBkgnd(Message);
      break;
    case WM_SIZE:
      WMSize(Message);
      break;
    case WM_HSCROLL:
      WMHScroll(Message);
      break;
    case WM_VSCROLL:
      WMVScroll(Message);
      break;
    case WM_MOUSEWHEEL:
      WMMouseWheel(Message);
      break;
    case WM_KEYDOWN:
      WMKeyDown(Message);
      break;
    case WM_KEYUP:
      WMKeyUp(Message);
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      WMMouse(Message);
      break;
    default:
      TControl::WndProc(Message);
  }
}

void TWinControl::WMPaint(TMessage& Message) {
  // Taking the pending paint first lets a painter ask for another one.
  fPaintPending = false;
  Message.Result = 0;
  if (!fHandleAllocated) return;
  const TAlive alive = Alive();
  PaintWindow();  // a paint handler may free this window
  if (alive && fImpl) fImpl->Painted();
}

void TWinControl::WMMouseWheel(TMessage& Message) {
  Message.Result = 0;
  if (!OnMouseWheel()) return;
  bool handled = false;
  OnMouseWheel()(this, WheelDelta(Message.WParam),
                 Point(LParamX(Message.LParam), LParamY(Message.LParam)), handled);
  Message.Result = handled ? 1 : 0;
}

void TWinControl::WMKeyDown(TMessage& Message) {
  uint16_t key = static_cast<uint16_t>(Message.WParam);
  if (OnKeyDown()) OnKeyDown()(this, key, KeyboardShiftState());
  // A handler takes the key by setting it to 0, which is then answered with 1.
  Message.Result = key == 0 ? 1 : 0;
}

void TWinControl::WMKeyUp(TMessage& Message) {
  uint16_t key = static_cast<uint16_t>(Message.WParam);
  if (OnKeyUp()) OnKeyUp()(this, key, KeyboardShiftState());
  Message.Result = key == 0 ? 1 : 0;
}

void TWinControl::WMMouse(TMessage& Message) {
  Message.Result = 0;
  const int32_t x = LParamX(Message.LParam), y = LParamY(Message.LParam);
  const TShiftState shift = MouseShiftState(Message.WParam);
  TMouseButton button = mbLeft;
  bool down = false;
  switch (Message.Msg) {
    case WM_MOUSEMOVE:
      if (OnMouseMove()) OnMouseMove()(this, shift, x, y);
      return;
    case WM_LBUTTONDOWN:
      down = true;
      break;
    case WM_RBUTTONDOWN:
      down = true;
      button = mbRight;
      break;
    case WM_MBUTTONDOWN:
      down = true;
      button = mbMiddle;
      break;
    case WM_RBUTTONUP:
      button = mbRight;
      break;
    case WM_MBUTTONUP:
      button = mbMiddle;
      break;
    // Of the messages WndProc sends here, only WM_LBUTTONUP arrives at this case, and it keeps the
    // mbLeft set above.
    default:
      break;
  }
  TApplication* app = Application();
  if (down) {
    // The capture is taken before the handler runs, so OnMouseDown can still change it.
    if (ControlStyle().Contains(csCaptureMouse)) app->SetCaptureControl(this);
    if (OnMouseDown()) OnMouseDown()(this, button, shift, x, y);
    return;
  }
  // The shift state tells which buttons are still down: releasing the left one while the right is
  // held keeps the capture. It is let go before OnMouseUp runs.
  if (app->CaptureControl() == this && !shift.Contains(ssLeft) && !shift.Contains(ssRight) &&
      !shift.Contains(ssMiddle))
    app->SetCaptureControl(nullptr);
  if (OnMouseUp()) OnMouseUp()(this, button, shift, x, y);
}

bool TWinControl::ShowScrollBar(int32_t Which, bool Show) {
  if (!fHandleAllocated) return false;
  const int32_t oldWidth = ClientWidth(), oldHeight = ClientHeight();
  bool changed = false;
  for (int32_t bar : {SB_HORZ, SB_VERT}) {
    if (Which != SB_BOTH && Which != bar) continue;
    // Compared before the new value is stored. Both bars are switched before the size is measured
    // again, so SB_BOTH sends at most one WM_SIZE.
    changed |= Bar(bar).Visible != Show;
    Bar(bar).Visible = Show;
  }
  if (changed) {
    if (fImpl) fImpl->Changed();
    ClientSizeMaybeChanged(oldWidth, oldHeight);
  }
  return true;
}

bool TWinControl::EnableScrollBar(int32_t Which, uint32_t Arrows) {
  if (!fHandleAllocated) return false;
  // Only ESB_DISABLE_BOTH disables a bar; any other value, one for a single arrow included, leaves
  // it enabled.
  for (int32_t bar : {SB_HORZ, SB_VERT})
    if (Which == SB_BOTH || Which == bar) Bar(bar).Enabled = Arrows != ESB_DISABLE_BOTH;
  if (fImpl) fImpl->Changed();
  return true;
}

int32_t TWinControl::SetScrollInfo(int32_t Which, const TScrollInfo& Info, bool) {
  if (!fHandleAllocated || (Which != SB_HORZ && Which != SB_VERT)) return 0;
  TScrollBarState& bar = Bar(Which);
  // Fields whose mask bit is missing keep their stored value. Range comes before page and page
  // before position, as each limit depends on the one before; a maximum below the minimum is
  // raised to it.
  if (Info.fMask & SIF_RANGE) {
    bar.Min = Info.nMin;
    bar.Max = std::max(Info.nMin, Info.nMax);
  }
  if (Info.fMask & SIF_PAGE)
    bar.Page = std::min<uint32_t>(Info.nPage, static_cast<uint32_t>(bar.Max - bar.Min + 1));
  if (Info.fMask & SIF_POS) bar.Pos = Info.nPos;
  // The thumb stays inside the range, its page included.
  const int32_t last = bar.Max - std::max<int32_t>(static_cast<int32_t>(bar.Page) - 1, 0);
  // With a range of 0 to 99 and a page of 10, last is 90, so a position of 95 becomes 90. A page
  // larger than a newly shrunk range puts last below Min; the inner max then keeps the upper limit
  // at Min, as std::clamp needs.
  bar.Pos = std::clamp(bar.Pos, bar.Min, std::max(bar.Min, last));
  // Nothing is left to scroll when the range has one position or the page covers it: for 0 to 99,
  // a page of 100 is more than 99.
  if ((Info.fMask & SIF_DISABLENOSCROLL) &&
      (bar.Max == bar.Min || static_cast<int64_t>(bar.Page) > int64_t{bar.Max} - bar.Min))
    bar.Enabled = false;
  if (fImpl) fImpl->Changed();
  return bar.Pos;
}

bool TWinControl::GetScrollInfo(int32_t Which, TScrollInfo& Info) const {
  if (!fHandleAllocated || (Which != SB_HORZ && Which != SB_VERT)) return false;
  const TScrollBarState& bar = ScrollBar(Which);
  // Every field is filled in, whatever mask the caller had set.
  Info.fMask = SIF_ALL;
  Info.nMin = bar.Min;
  Info.nMax = bar.Max;
  Info.nPage = bar.Page;
  Info.nPos = bar.Pos;
  Info.nTrackPos = bar.TrackPos;
  return true;
}

int32_t TWinControl::SetScrollPos(int32_t Which, int32_t Pos, bool Redraw) {
  if (!fHandleAllocated || (Which != SB_HORZ && Which != SB_VERT)) return 0;
  const int32_t old = Bar(Which).Pos;
  TScrollInfo info;
  info.fMask = SIF_POS;
  info.nPos = Pos;
  SetScrollInfo(Which, info, Redraw);
  // Answers the position before the call, not the new one, which SetScrollInfo may have limited.
  return old;
}

void TWinControl::SetTabOrder(int32_t Value) {
  if (!Parent()) {
    // Without siblings to sort among, the value is stored as given, with no limits.
    fTabOrder = Value;
    return;
  }
  std::vector<TWinControl*> siblings;
  for (TControl* c : Parent()->fControls)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w != this) siblings.push_back(w);
  std::stable_sort(siblings.begin(), siblings.end(),
                   [](TWinControl* a, TWinControl* b) { return a->fTabOrder < b->fTabOrder; });
  // Moves this window to the wanted place and renumbers all from 0. With A, B, C, D in order,
  // setting A to 2 gives B, C, A, D; a value past the end puts it last.
  const auto at = static_cast<size_t>(std::clamp<int32_t>(Value, 0, siblings.size()));
  siblings.insert(siblings.begin() + at, this);
  for (size_t i = 0; i < siblings.size(); ++i) siblings[i]->fTabOrder = static_cast<int32_t>(i);
  if (fImpl) fImpl->Changed();
}

std::vector<TWinControl*> TWinControl::TabList() const {
  std::vector<TWinControl*> list;
  for (TControl* c : fControls)
    if (auto* w = dynamic_cast<TWinControl*>(c); w && w->fTabStop && w->Visible() && w->Enabled())
      list.push_back(w);
  std::stable_sort(list.begin(), list.end(),
                   [](TWinControl* a, TWinControl* b) { return a->fTabOrder < b->fTabOrder; });
  return list;
}

void TWinControl::SetVisible(bool Value) {
  TControl::SetVisible(Value);
  // Told after the base call, so the change is made by the time the backend hears of it; before
  // the window exists there is nobody to tell.
  if (fImpl) fImpl->Changed();
}

void TWinControl::SetEnabled(bool Value) {
  TControl::SetEnabled(Value);
  if (fImpl) fImpl->Changed();
}

void TWinControl::SetCaption(const std::string& Value) {
  TControl::SetCaption(Value);
  if (fImpl) fImpl->Changed();
}

void TWinControl::SetCursor(TCursor Value) {
  if (Value == Cursor()) return;
  TControl::SetCursor(Value);
  if (fImpl) fImpl->CursorChanged();
}

void TWinControl::SetColor(TColor Value) {
  TControl::SetColor(Value);
  if (fImpl) fImpl->Changed();
  // Changed informs only the backend; what is already painted needs a new paint to show the color.
  Invalidate();
}

}  // namespace vellum
