/*
 * Implements the storage-independent half of an image view: it keeps display settings, counts
 * paint and update locks, reports bitmap changes to registered callbacks, and drives the window's
 * scroll bars. Most setters store a value and then ask for a refresh through Update, while the
 * border setters rebuild the window because their values are only read when it is created. Update
 * and the registered callbacks may run user code that frees the view, so code that continues after
 * such a call first takes an Alive() token and tests it before touching a field. Geometry, zoom
 * and drawing belong to the derived class, reached through pure virtual methods such as
 * InitializeView and ApplyMouseWheel.
 */
#include "imaging/view/ieview.h"

#include <algorithm>

#include "imaging/settings/iesettings.h"

namespace vellum {

TIEView::TIEView(TComponent* AOwner) : TCustomControl(AOwner) {
  TControlStyle style = ControlStyle();
  style.Include(csAcceptsControls)
      .Include(csOpaque)
      .Include(csReplicatable)
      .Include(csNeedsBorderPaint);
  SetControlStyle(style);
  SetTabStop(true);
  // The wheel setters call Assign on these objects without a null check, so both must exist from
  // construction on.
  fMouseWheelParams = std::make_unique<TIEMouseWheelParams>(iemwZoom);
  fMouseWheelParamsAlt = std::make_unique<TIEMouseWheelParams>(iemwNone);
  fHScrollBarParams = std::make_unique<TIEScrollBarParams>();
  fVScrollBarParams = std::make_unique<TIEScrollBarParams>();
  fWallpaper = std::make_unique<TPicture>();
}

TIEView::~TIEView() {
  fWallpaper.reset();
  fVScrollBarParams.reset();
  fHScrollBarParams.reset();
  fMouseWheelParams.reset();
  fMouseWheelParamsAlt.reset();
  // Serves a derived class that has not already called this; if the list was drained earlier, the
  // loop finds nothing to do.
  NotifyDestroying();
}

void TIEView::NotifyDestroying() {
  // Each record leaves the list before its callback runs, so a callback that removes its own
  // handle finds nothing and every callback hears of the destruction exactly once.
  while (!fBmpChange.empty()) {
    // Moving the pointer out keeps the record, and the callback being run, alive after the erase
    // below.
    std::shared_ptr<TIEBitmapChangeRecord> record = std::move(fBmpChange.front());
    fBmpChange.erase(fBmpChange.begin());
    // A round in CallBitmapChangeEvents may hold the same record in its copy; the flag makes it
    // skip the entry.
    record->Removed = true;
    if (record->Event) record->Event(this, iectDestroying);
  }
}

void TIEView::SetBackground(TColor Value) { fBackground = Value; }

void TIEView::SetScrollBars(TScrollStyle Value) {
  fScrollBars = Value;
  // Without a window there is no bar to hide, so only the stored value changes.
  if (!HasParentWindow() || !HandleAllocated()) return;
  // A bar that goes resizes the client: the view's handlers may free it.
  const TIEAlive alive = Alive();
  // Only bars the new value excludes are touched: ssHorizontal hides the vertical one, ssNone
  // hides both. A newly allowed bar is not shown here.
  if (Value != ssVertical && Value != ssBoth) IEShowScrollBar(ssVertical, false);
  if (!alive) return;
  if (Value != ssHorizontal && Value != ssBoth) IEShowScrollBar(ssHorizontal, false);
  if (!alive) return;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TIEView::DoViewChange(int32_t Change) {
  // fUserAction starts false, so changes go unreported until something sets it.
  if (fOnViewChange && fUserAction) fOnViewChange(this, Change);
}

void TIEView::LockPaint() { ++fLockPaint; }

// Locks nest: after two LockPaint calls the first unlock returns 1 without refreshing, and the
// second reaches 0 and calls Update. A surplus unlock leaves the count at 0 but still updates. If
// a handler freed the view, 0 is returned without reading the field.
int32_t TIEView::UnlockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  if (fLockPaint > 0) return fLockPaint;
  const TIEAlive alive = Alive();
  Update();  // its handlers may free the view
  return alive ? fLockPaint : 0;
}

// Releases one lock like UnlockPaint but never calls Update, so a caller that needs a refresh must
// request it.
int32_t TIEView::NPUnlockPaint() {
  if (fLockPaint > 0) --fLockPaint;
  return fLockPaint;
}

void TIEView::LockUpdate() { ++fLockUpdate; }

int32_t TIEView::UnlockUpdate() {
  if (fLockUpdate > 0) --fLockUpdate;
  if (fLockUpdate > 0) return fLockUpdate;
  const TIEAlive alive = Alive();
  Update();  // its handlers may free the view
  return alive ? fLockUpdate : 0;
}

void TIEView::CallBitmapChangeEvents(TIEChangeType Change) {
  // The round goes over the records present at its start, in registration order: one removed
  // before its turn is skipped, one registered meanwhile waits for the next round, and a callback
  // that frees the view ends the round.
  if (fBmpChange.empty()) return;
  // Callbacks may register or remove entries, which would invalidate iterators into fBmpChange;
  // the local copy also outlives the view if a callback frees it.
  const std::vector<std::shared_ptr<TIEBitmapChangeRecord>> records = fBmpChange;
  const TIEAlive alive = Alive();
  for (const auto& record : records) {
    if (record->Removed || !record->Event) continue;
    record->Event(this, Change);
    if (!alive) return;
  }
}

bool TIEView::HasParentWindow() const {
  return GetParentForm() != nullptr || (Parent() != nullptr && Parent()->HandleAllocated());
}

std::string TIEView::LibraryVersion() const {
  return GetGlobalSettings()->LibraryVersion()->VersionStr();
}

void TIEView::SetDrawVersion(bool Value) {
  fDrawVersion = Value;
  PaintNow();
}

void TIEView::PaintNow() {
  Invalidate();
  TCustomControl::Update();  // the platform's: paints the pending invalidation now
}

void TIEView::SetDesignTimeView(TIEDesignTimeView Value) {
  if (Value == fDesignPreview) return;
  fDesignPreview = Value;
  // The value is stored at run time too, but the preview is only produced inside the designer.
  if (ComponentState().Contains(csDesigning)) ShowDesignPreview();
}

void TIEView::SetDrawDebugInfo(TIEDrawDebugInfo Value) {
  if (Value == fDrawDebugInfo) return;
  fDrawDebugInfo = Value;
  PaintNow();
}

void TIEView::ComponentStuffChanged() {
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

void TIEView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  if (Value == fBackgroundStyle) return;
  fBackgroundStyle = Value;
  Invalidate();
  ComponentStuffChanged();
}

void TIEView::SetGradientDir(TIEGDIPlusGradient Value) {
  if (Value == fGradientDir) return;
  fGradientDir = Value;
  ComponentStuffChanged();
}

void TIEView::SetGradientEndColor(TColor Value) {
  if (Value == fGradientEndColor) return;
  fGradientEndColor = Value;
  ComponentStuffChanged();
}

void TIEView::SetBackgroundColor2(TColor Value) {
  if (Value == fBackgroundColor2) return;
  fBackgroundColor2 = Value;
  Invalidate();
  ComponentStuffChanged();
}

// Passing the view's own picture skips the copy but still refreshes, which suits a caller that
// edited it in place through Wallpaper(). Passing null replaces the object, so pointers obtained
// earlier from Wallpaper() become invalid.
void TIEView::SetWallpaper(const TPicture* Value) {
  if (Value == nullptr) {
    fWallpaper = std::make_unique<TPicture>();
  } else if (Value != fWallpaper.get()) {
    if (!fWallpaper) fWallpaper = std::make_unique<TPicture>();
    fWallpaper->Assign(Value);
  }
  ComponentStuffChanged();
}

void TIEView::SetWallpaperStyle(TIEWallpaperStyle Value) {
  if (Value == fWallpaperStyle) return;
  fWallpaperStyle = Value;
  ComponentStuffChanged();
}

void TIEView::SetOuterMargin(int32_t Value) {
  if (Value == fOuterMargin) return;
  fOuterMargin = Value;
  ComponentStuffChanged();
}

void TIEView::SetBorderStyle(TBorderStyle Value) {
  if (Value == fBorderStyle) return;
  fBorderStyle = Value;
  // The border is a window style set in CreateParams, so an existing window must be recreated;
  // otherwise the value is picked up at creation.
  if (HandleAllocated()) RecreateWnd();
}

void TIEView::SetCtl3D(bool Value) {
  if (Value == fCtl3D) return;
  fCtl3D = Value;
  if (HandleAllocated()) RecreateWnd();
}

// Reports the flags kept by IEShowScrollBar, which can differ from the permitted bars in
// fScrollBars.
TScrollStyle TIEView::CurrentScrollBars() const {
  if (fHScrollBarVisible && fVScrollBarVisible) return ssBoth;
  if (fHScrollBarVisible) return ssHorizontal;
  if (fVScrollBarVisible) return ssVertical;
  return ssNone;
}

void TIEView::SetScrollBarsAlwaysVisible(bool Value) {
  fScrollBarsAlwaysVisible = Value;
  ComponentStuffChanged();
}

void TIEView::UpdateRect(const TRect& ARect, bool UpdateNow) {
  (void)ARect;  // the platform invalidates whole windows
  fUpdateBackBuffer = true;
  ++fComposeEpoch;
  Invalidate();
  // The qualified call paints the pending invalidation directly, bypassing any override of Update.
  if (UpdateNow) TWinControl::Update();
}

void TIEView::SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle, TColor Color1,
                                 TColor Color2) {
  fChessboardSize = Size;
  fChessboardBrushStyle = BrushStyle;
  const TIEAlive alive = Alive();
  if (Color1 != clNone) SetBackground(Color1);  // the view's update may run handlers that free it
  if (alive && Color2 != clNone) fBackgroundColor2 = Color2;
}

void TIEView::SetDrawTextProperties(int32_t FontSize, TColor FontColor, double FontOpacity) {
  fDrawFontSize = FontSize;
  fDrawFontColor = FontColor;
  fDrawFontOpacity = FontOpacity;
  Invalidate();
}

// The handle is the record's address and the registry keeps ownership. Registering the same
// callback twice yields two handles and two calls per round.
TIEBitmapChangeHandle TIEView::RegisterBitmapChangeEvent(TIEBitmapChangeEvent CallbackMethod) {
  fBmpChange.push_back(std::make_shared<TIEBitmapChangeRecord>());
  fBmpChange.back()->Event = std::move(CallbackMethod);
  return fBmpChange.back().get();
}

void TIEView::RemoveBitmapChangeEvent(TIEBitmapChangeHandle CallbackHandle) {
  if (CallbackHandle == nullptr) return;
  // The handle is only compared, never dereferenced, so one already removed does no harm here.
  auto it = std::find_if(fBmpChange.begin(), fBmpChange.end(),
                         [CallbackHandle](const auto& p) { return p.get() == CallbackHandle; });
  if (it == fBmpChange.end()) return;
  (*it)->Removed = true;
  fBmpChange.erase(it);
}

std::string TIEView::GetDebugInfo() const {
  return "Zoom: " + std::to_string(GetZoom()) + "\nView: " + std::to_string(GetViewX()) + ", " +
         std::to_string(GetViewY()) + "\nLocks: " + std::to_string(fLockUpdate) + " update, " +
         std::to_string(fLockPaint) + " paint";
}

void TIEView::IEShowScrollBar(TScrollStyle Kind, bool Show) {
  if ((Kind == ssVertical || Kind == ssBoth) && fVScrollBarVisible != Show) {
    // Recorded before the platform call, so code run by the resulting resize already sees the new
    // state.
    fVScrollBarVisible = Show;
    ShowScrollBar(SB_VERT, Show);
  }
  if ((Kind == ssHorizontal || Kind == ssBoth) && fHScrollBarVisible != Show) {
    fHScrollBarVisible = Show;
    ShowScrollBar(SB_HORZ, Show);
  }
}

void TIEView::IESetScrollBar(TScrollStyle Kind, bool Enabled, double Page, double Pos) {
  auto set = [&](int32_t bar) {
    TScrollInfo info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (Enabled) {
      info.nMin = 0;
      info.nMax = 65535;
      // A negative page is raised to 0 before the unsigned cast, which would otherwise turn -1
      // into 4294967295.
      info.nPage = static_cast<uint32_t>(std::max(0, IETrunc(Page)));
      info.nPos = IETrunc(Pos);
    } else {
      // This flag makes Windows grey out a bar with nothing to scroll instead of hiding it.
      info.fMask |= SIF_DISABLENOSCROLL;
    }
    SetScrollInfo(bar, info, true);
    EnableScrollBar(bar, Enabled ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
  };
  if (Kind == ssVertical || Kind == ssBoth) set(SB_VERT);
  if (Kind == ssHorizontal || Kind == ssBoth) set(SB_HORZ);
  IEShowScrollBar(Kind, true);
}

TIEScrollCommand TIEView::ScrollCodeToCommand(uint32_t Code) {
  switch (Code) {
    case SB_LINEUP:
      return iescLineUp;
    case SB_LINEDOWN:
      return iescLineDown;
    case SB_PAGEUP:
      return iescPageUp;
    case SB_PAGEDOWN:
      return iescPageDown;
    case SB_TOP:
      return iescTop;
    case SB_BOTTOM:
      return iescBottom;
    case SB_ENDSCROLL:
      return iescEndScroll;
    // Thumb dragging and release codes land here, as does any unknown code. The horizontal codes
    // share the vertical ones' values, so one switch serves both bars.
    default:
      return iescPosition;
  }
}

void TIEView::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  if (fBorderStyle == bsSingle) {
    if (fCtl3D)
      Params.ExStyle |= WS_EX_CLIENTEDGE;
    else
      Params.Style |= WS_BORDER;
  }
  // With these class styles Windows would invalidate the whole client area on every size change.
  Params.WindowClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TIEView::CreateWnd() {
  const TIEAlive alive = Alive();
  TCustomControl::CreateWnd();  // its size message may run a handler that frees the view
  // RecreateWnd comes through here again, so the flag limits InitializeView to the first window;
  // it is set beforehand so that a recreation during initialization does not repeat it.
  if (alive && !fInitialized) {
    fInitialized = true;
    InitializeView();
  }
}

void TIEView::WMMouseWheel(TMessage& Message) {
  const TIEAlive alive = Alive();
  TCustomControl::WMMouseWheel(Message);
  // A result of 1 means the inherited handler consumed the notch, so the view must not act on it
  // as well.
  if (!alive || Message.Result == 1) return;
  // A positive delta is a turn away from the user: 120 gives -1, -120 gives 1.
  const int32_t direction = WheelDelta(Message.WParam) > 0 ? -1 : 1;
  // Wheel messages carry screen coordinates, whereas ApplyMouseWheel expects client ones.
  const TPoint p = ScreenToClient(Point(LParamX(Message.LParam), LParamY(Message.LParam)));
  ApplyMouseWheel(direction, p.X, p.Y, LoWord(Message.WParam));
}

}  // namespace vellum
