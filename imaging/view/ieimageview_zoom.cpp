// How the zoom and the origin change: zoom setters that keep the viewport centre, the origin's
// limits, the scroll bars and their messages, the mouse wheel, the settle countdown after a
// scroll or zoom, and fitting the image to the viewport.
#include <algorithm>
#include <cmath>

#include "imaging/settings/iesettings.h"
#include "imaging/view/ieimageview.h"

namespace vellum {

namespace {

bool HasHorizontal(TScrollStyle s) { return s == ssHorizontal || s == ssBoth; }
bool HasVertical(TScrollStyle s) { return s == ssVertical || s == ssBoth; }

}  // namespace

void TIEImageView::SetDerivedZoom() {
  fZoomD100X = fZoomX / 100;
  f100DZoomX = 100 / fZoomX;
  fZoomD100Y = fZoomY / 100;
  f100DZoomY = 100 / fZoomY;
}

double TIEImageView::ViewChanging(int32_t Change, double Value) {
  if (fOnViewChanging) fOnViewChanging(this, Change, Value);
  return Value;
}

void TIEImageView::GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative) const {
  mx = 0;
  my = 0;
  if (AllowNegative && LayersCount() > 1) {
    mx = std::min(0, fLayersRect.x);
    my = std::min(0, fLayersRect.y);
  }
}

void TIEImageView::GetMaxViewXY(int32_t& mx, int32_t& my) {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  const int32_t vw = ViewportWidth(), vh = ViewportHeight();
  int32_t zw = IECoordTrunc(w * fZoomD100X), zh = IECoordTrunc(h * fZoomD100Y);
  // One more image pixel lets the last one scroll fully into view.
  if (fZoomX == fZoomY) {
    if (vw + 10 < zw && vh + 10 < zh && fScrollBars != ssNone) {
      zw = IECoordTrunc((w + 1.0) * fZoomD100X);
      zh = IECoordTrunc((h + 1.0) * fZoomD100Y);
    }
  } else {
    if (vw + 10 < zw) zw = IECoordTrunc((w + 1.0) * fZoomD100X);
    if (vh + 10 < zh) zh = IECoordTrunc((h + 1.0) * fZoomD100Y);
  }
  mx = 0;
  my = 0;
  if (zw <= 0 || zh <= 0) return;
  mx = zw - vw;
  my = zh - vh;
  if (mx < 0 || XScr2Bmp(mx) == 0) mx = 0;
  if (my < 0 || YScr2Bmp(my) == 0) my = 0;
  // The room with no scroll bars at all.
  const int32_t fw = Width() - 2 * fOuterMargin, fh = Height() - 2 * fOuterMargin;
  if (fZoomX == fZoomY) {
    if (fw >= zw && fh >= zh) mx = my = 0;
  } else {
    if (fw >= zw) mx = 0;
    if (fh >= zh) my = 0;
  }
}

void TIEImageView::SetViewXY(int32_t x, int32_t y) {
  const bool keepX = x == kKeepView, keepY = y == kKeepView;
  const TIEAlive alive = Alive();
  x = keepX ? fViewX : IECoordRound(ViewChanging(0, x));
  if (!alive) return;
  y = keepY ? fViewY : IECoordRound(ViewChanging(1, y));
  if (!alive) return;
  if (x == fViewX && y == fViewY) return;
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY, true);
  GetMaxViewXY(maxX, maxY);
  const int32_t nx = std::max(std::min(x, maxX), minX);
  const int32_t ny = std::max(std::min(y, maxY), minY);
  if (nx == fViewX && ny == fViewY) return;
  fViewX = nx;
  fViewY = ny;
  StartSettleCountdown(false, false);
  fUpdateBackBuffer = true;
  fFullUpdateRequest = true;
  Invalidate();
  if (HasHorizontal(fScrollBars) && !keepX)
    SetScrollPos(SB_HORZ, IECoordTrunc(fViewX / fRXScroll), true);
  if (HasVertical(fScrollBars) && !keepY)
    SetScrollPos(SB_VERT, IECoordTrunc(fViewY / fRYScroll), true);
  DoViewChange(0);
}

void TIEImageView::CenterImage() {
  SetViewXY(IECoordTrunc((IEBitmap_Width() * fZoomD100X - ViewportWidth()) / 2),
            IECoordTrunc((IEBitmap_Height() * fZoomD100Y - ClientHeight()) / 2));
}

void TIEImageView::DoSetZoom(int32_t axis, double Value) {
  const TIEAlive alive = Alive();
  Value = ViewChanging(2, Value);
  if (!alive || !(Value > 0) || !std::isfinite(Value)) return;
  const bool differs = axis == 1   ? Value != fZoomX
                       : axis == 2 ? Value != fZoomY
                                   : Value != fZoomX || Value != fZoomY;
  if (!differs) return;
  if (fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) {
    fAutoShrink = false;
    fAutoStretch = false;
  } else {
    fTempDisableAutoFit = true;
  }
  StartSettleCountdown(false, true);
  LockPaint();
  try {
    ApplyZoomKeepCentre(axis, Value);
    // The second update sees the scroll bars the first one showed or hid.
    fUpdateReason = ieurZoomed;
    Update();
    if (!alive) return;
    fUpdateReason = ieurZoomed;
    Update();
    if (!alive) return;
    UpdateRenderCoords();
  } catch (...) {
    if (alive) NPUnlockPaint();
    throw;
  }
  NPUnlockPaint();
  Invalidate();
  DoViewChange(1);
}

void TIEImageView::ApplyZoomKeepCentre(int32_t axis, double Value) {
  const double z = Value / 100;
  const int32_t hw = ViewportWidth() / 2, hh = ViewportHeight() / 2;
  // The image point at the viewport centre, and the origin that keeps it there at the new zoom.
  const int32_t cx =
      IECoordRound((static_cast<double>(hw) + fViewX - fOffX + fOuterMargin) * f100DZoomX);
  const int32_t nx = IECoordTrunc(cx * z - hw);
  const int32_t cy =
      IECoordRound((static_cast<double>(hh) + fViewY - fOffY + fOuterMargin) * f100DZoomY);
  const int32_t ny = IECoordTrunc(cy * z - hh);
  int32_t minX, minY, maxX, maxY;
  if (axis == 3) {
    fZoomX = fZoomY = Value;
    SetDerivedZoom();
    GetMinViewXY(minX, minY, true);
    GetMaxViewXY(maxX, maxY);
    fViewX = std::max(std::min(nx, maxX), minX);
    fViewY = std::max(std::min(ny, maxY), minY);
  } else if (axis == 1) {
    GetMinViewXY(minX, minY, true);
    GetMaxViewXY(maxX, maxY);
    fViewX = std::max(std::min(nx, maxX), minX);
    fZoomX = Value;
    SetDerivedZoom();
  } else if (axis == 2) {
    GetMinViewXY(minX, minY, true);
    GetMaxViewXY(maxX, maxY);
    fViewY = std::max(std::min(ny, maxY), minY);
    fZoomY = Value;
    SetDerivedZoom();
  }
}

void TIEImageView::ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center) {
  const TIEAlive alive = Alive();
  x = IECoordRound(ViewChanging(0, x));
  if (!alive) return;
  y = IECoordRound(ViewChanging(1, y));
  if (!alive) return;
  LockPaint();
  const int32_t bx = XScr2Bmp(x), by = YScr2Bmp(y);
  SetZoom(ZoomVal);
  if (!alive) return;
  const double z = Zoom() / 100;
  const int32_t hw = ViewportWidth() / 2, hh = ViewportHeight() / 2;
  if (Center)
    SetViewXY(IECoordTrunc(bx * z - hw), IECoordTrunc(by * z - hh));
  else
    SetViewXY(IECoordTrunc((bx * z - x + fOuterMargin) + z),
              IECoordTrunc((by * z - y + fOuterMargin) + z));
  if (!alive) return;
  UnlockPaint();
  if (alive) UpdateRenderCoords();
}

void TIEImageView::UpdateOriginAndScrollBars() {
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  bool changed = false;
  const TIEAlive alive = Alive();
  if (mx < fViewX) {
    ViewChanging(0, mx);
    if (!alive) return;
    fViewX = mx;
    changed = true;
  }
  if (my < fViewY) {
    ViewChanging(1, my);
    if (!alive) return;
    fViewY = my;
    changed = true;
  }
  if (changed) {
    DoViewChange(0);
    if (!alive) return;
  }
  // A bar with room to scroll gets the range 0..65535 at Ratio zoomed pixels a unit.
  auto setBar = [this](TScrollStyle Kind, int32_t Max, double Viewport, int32_t View,
                       double& Ratio) {
    if (Max < 1) {
      if (fScrollBarsAlwaysVisible)
        IESetScrollBar(Kind, false, 0, 0);
      else
        IEShowScrollBar(Kind, false);
    } else {
      Ratio = (Viewport + Max) / 65535;
      IESetScrollBar(Kind, true, Viewport / Ratio, View / Ratio);
    }
  };
  try {
    if (HasHorizontal(fScrollBars)) setBar(ssHorizontal, mx, ViewportWidth(), fViewX, fRXScroll);
    if (HasVertical(fScrollBars)) setBar(ssVertical, my, ViewportHeight(), fViewY, fRYScroll);
  } catch (const std::exception&) {
    // A scroll bar that cannot be set leaves the geometry as computed.
  }
}

void TIEImageView::WMHScroll(TMessage& Message) {
  TIEView::WMHScroll(Message);
  ScrollMessage(Message, false);
}

void TIEImageView::WMVScroll(TMessage& Message) {
  TIEView::WMVScroll(Message);
  ScrollMessage(Message, true);
}

void TIEImageView::ScrollMessage(const TMessage& Message, bool Vertical) {
  const uint32_t code = LoWord(Message.WParam);
  const TIEScrollCommand command = ScrollCodeToCommand(code);
  const TIEScrollBarParams& params = Vertical ? *fVScrollBarParams : *fHScrollBarParams;
  auto scroll = [&](TIEScrollCommand c, int32_t p) {
    return Vertical ? DoVertScroll(c, p) : DoHorizScroll(c, p);
  };
  if (command != iescPosition)
    scroll(command, Vertical ? fViewY : fViewX);
  else if (code != SB_THUMBTRACK || params.Tracking())
    scroll(iescPosition, IECoordRound(HiWord(Message.WParam) * (Vertical ? fRYScroll : fRXScroll)));
}

namespace {

// The new origin of one axis for a scroll command, in 64 bits so that no step overflows.
int64_t ScrollTarget(TIEScrollCommand command, int64_t Position, int64_t Current, int64_t Line,
                     int64_t Page, int64_t Max, int64_t Min) {
  switch (command) {
    case iescPosition:
      return Position;
    case iescBottom:
      return Max;
    case iescTop:
      return Min;
    case iescLineDown:
      return Current + Line;
    case iescLineUp:
      return Current - Line;
    case iescPageDown:
      return Current + Page;
    case iescPageUp:
      return Current - Page;
    case iescEndScroll:
      break;
  }
  return Current;
}

int32_t ToCoord(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kIEMaxCoord, kIEMaxCoord));
}

}  // namespace

bool TIEImageView::DoScroll(bool Vertical, TIEScrollCommand command, int32_t Position) {
  const int64_t unit = std::max(IECoordTrunc(Vertical ? fZoomD100Y : fZoomD100X), 1);
  const TIEScrollBarParams& p = Vertical ? *fVScrollBarParams : *fHScrollBarParams;
  const int64_t line = p.LineStep() != -1 ? unit * p.LineStep() : unit;
  const int64_t page =
      p.PageStep() == -1 ? (Vertical ? ViewportHeight() : ViewportWidth()) : unit * p.PageStep();
  int32_t maxX, maxY, minX, minY;
  GetMaxViewXY(maxX, maxY);
  GetMinViewXY(minX, minY, false);
  const int32_t old = Vertical ? fViewY : fViewX;
  const int32_t target = ToCoord(ScrollTarget(command, Position, old, line, page,
                                              Vertical ? maxY : maxX, Vertical ? minY : minX));
  const TIEAlive alive = Alive();
  if (Vertical)
    SetViewY(target);
  else
    SetViewX(target);
  if (!alive) return target != old;
  return (Vertical ? fViewY : fViewX) != old;
}

bool TIEImageView::DoHorizScroll(TIEScrollCommand command, int32_t Position) {
  return DoScroll(false, command, Position);
}

bool TIEImageView::DoVertScroll(TIEScrollCommand command, int32_t Position) {
  return DoScroll(true, command, Position);
}

void TIEImageView::ApplyMouseWheel(int32_t Direction, int32_t X, int32_t Y, uint32_t KeyFlags) {
  const bool ctrl = (KeyFlags & MK_CONTROL) != 0, alt = (KeyFlags & MK_ALT) != 0;
  const TIEMouseWheelParams* p = ctrl && fMouseWheelParamsAlt->Action() != iemwNone
                                     ? fMouseWheelParamsAlt.get()
                                     : fMouseWheelParams.get();
  if (p->Action() == iemwNone) return;
  if (p->InvertDirection()) Direction = -Direction;
  bool vertical = true;
  if (fMouseWheelParams->Action() == iemwVScroll && fMouseWheelParamsAlt->Action() == iemwVScroll)
    vertical = !ctrl;
  if (alt) vertical = !vertical;
  switch (p->Action()) {
    case iemwVScroll: {
      int32_t mx, my;
      GetMaxViewXY(mx, my);
      const bool horizontal = !vertical || (mx > 0 && my == 0);
      int64_t step;
      if (p->Variation() == iemwPercentage)
        step = std::max(
            IECoordRound((horizontal ? ViewportWidth() : ViewportHeight()) * p->Value() / 100.0),
            1);
      else
        step = static_cast<int64_t>(p->Value()) *
               std::max(IECoordTrunc(horizontal ? fZoomD100X : fZoomD100Y), 1);
      if (horizontal)
        SetViewX(ToCoord(fViewX + Direction * step));
      else
        SetViewY(ToCoord(fViewY + Direction * step));
      break;
    }
    case iemwZoom:
    case iemwZoomView: {
      double zoom = p->Variation() == iemwAbsolute
                        ? fZoomX + static_cast<double>(Direction) * p->Value()
                        : fZoomX + static_cast<double>(Direction) *
                                       std::max(IECoordRound(p->Value() * fZoomX / 100), 1);
      if (fMaxZoom > 0 && zoom > fMaxZoom) zoom = fMaxZoom;
      const TIEAlive alive = Alive();
      if (zoom > fZoomX && fOnZoomIn) fOnZoomIn(this, zoom);
      if (!alive) return;
      if (zoom < fZoomX && fOnZoomOut) fOnZoomOut(this, zoom);
      if (!alive) return;
      if (p->ZoomPosition() == iemwMouse)
        ZoomAt(X, Y, zoom, false);
      else
        SetZoom(zoom);
      break;
    }
    case iemwNavigate:  // a single-image view has no frames to move through
    case iemwNone:
      break;
  }
}

void TIEImageView::DoViewChange(int32_t Change) {
  const TIEAlive alive = Alive();
  if (fOnViewChange) fOnViewChange(this, Change);
  if (alive) CallBitmapChangeEvents(iectView);
}

// ---- Settle countdown ------------------------------------------------------------------------

void TIEImageView::StartSettleCountdown(bool Reset, bool FromZoom) {
  if (Reset) {
    fSelStable = 0;
    if (fViewStable > 0) {
      fViewStable = 0;
      Update();
    }
  } else {
    const bool filtered =
        fDelayZoomFilter && fZoomFilter != rfNone && !(fZoomX == 100 && fZoomY == 100);
    const bool delayed =
        fLayersFastDrawing == iefDelayed && LayersCount() >= 1 && (FromZoom || fLayersCaching == 0);
    if (filtered || delayed) fViewStable = fDelayZoomTicks;
    fSelStable = fDelayAniSelTicks;
  }
  if (fSettleTimer) fSettleTimer->SetEnabled(fViewStable > 0 || fSelStable > 0);
}

void TIEImageView::SettleTick() {
  if (fSelStable > 0) --fSelStable;
  const TIEAlive alive = Alive();
  if (fViewStable > 0 && --fViewStable == 0) Update();
  if (!alive) return;
  if (fSettleTimer && fViewStable <= 0 && fSelStable <= 0) fSettleTimer->SetEnabled(false);
}

// ---- Fitting -----------------------------------------------------------------------------------

void TIEImageView::CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge,
                             int32_t& BottomEdge, bool NoVertSB, bool NoHorizSB) const {
  const TIEGlobalSettings* g = GetGlobalSettings();
  int32_t ex, ey;
  switch (fBackgroundStyle) {
    case iebsCropped:
      ex = g->EdgeX();
      ey = g->EdgeY();
      break;
    case iebsCropShadow:
      ex = ey = 5;
      break;
    case iebsSoftShadow:
      ex = ey = 9;
      break;
    default:
      if (NoVertSB)
        ex = fBorderStyle == bsNone ? 0 : fCtl3D ? g->EdgeX() : g->BorderX();
      else
        ex = (Width() - ClientWidth()) / 2;
      if (NoHorizSB)
        ey = fBorderStyle == bsNone ? 0 : fCtl3D ? g->EdgeY() : g->BorderY();
      else
        ey = (Height() - ClientHeight()) / 2;
      break;
  }
  LeftEdge = RightEdge = ex + fOuterMargin;
  TopEdge = BottomEdge = ey + fOuterMargin;
}

double TIEImageView::GetIdealZoom(double Cropping) const {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  if (w == 0 || h == 0) return 0;
  int32_t l, t, r, b;
  if (fScrollBars == ssBoth && !fScrollBarsAlwaysVisible) {
    CalcEdges(l, t, r, b, true, true);
    if (Cropping != 0) {
      l += GetGlobalSettings()->VScrollWidth();
      b += GetGlobalSettings()->HScrollHeight();
    }
  } else {
    CalcEdges(l, t, r, b, false, false);
  }
  const double zx = (Width() - l - r) / (w / 100.0);
  const double zy = (Height() - t - b) / (h / 100.0);
  double result = std::min(zx, zy);
  if (Cropping > 0) result = std::max(result, result + (std::max(zx, zy) - result) * Cropping);
  return result;
}

void TIEImageView::GetIdealZoom(double& x, double& y, bool IgnoreScrollBars) const {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  x = y = 0;
  if (w == 0 || h == 0) return;
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, true, true);
  const int32_t roomW = (IgnoreScrollBars ? ViewportWidth() : Width()) - l - r;
  const int32_t roomH = (IgnoreScrollBars ? ViewportHeight() : Height()) - t - b;
  x = roomW / (w / 100.0);
  y = roomH / (h / 100.0);
}

double TIEImageView::GetIdealZoom(bool CanStretch, bool CanShrink, TIEFitMode Mode) const {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, true, true);
  // The room with both scroll bars taken as present.
  const int32_t roomW = Width() - l - r - GetGlobalSettings()->VScrollWidth();
  const int32_t roomH = Height() - t - b - GetGlobalSettings()->HScrollHeight();
  if (roomW <= 0 || roomH <= 0 || w <= 1 || h <= 1) return 0;
  const bool wider = static_cast<double>(w) / roomW > static_cast<double>(h) / roomH;
  if (Mode == iefmWidth || (Mode == iefmBoth && wider)) {
    const double z = Mode == iefmWidth ? roomW / (w / 100.0) : GetIdealZoom(fFitCropping);
    return (roomW < w && CanShrink) || (roomW >= w && CanStretch) ? z : 0;
  }
  const double z = Mode == iefmHeight ? roomH / (h / 100.0) : GetIdealZoom(fFitCropping);
  return (roomH < h && CanShrink) || (roomH >= h && CanStretch) ? z : 0;
}

void TIEImageView::AutoFitStep() {
  if (!(fAutoStretch || fAutoShrink) || fTempDisableAutoFit || fLayersRect.width == 0 ||
      fLayersRect.height == 0)
    return;
  const TIEAlive alive = Alive();
  ViewChanging(2, fZoomX);
  if (!alive) return;
  double z = GetIdealZoom(fAutoStretch, fAutoShrink, fFitMode);
  // Nothing to fit (the image already fits the way the settings allow): shown 1:1, not shrunk
  // to a dot.
  if (z == 0) z = 100;
  if (!(z >= 0.01)) z = 0.01;
  ApplyZoomKeepCentre(3, z);
  UpdateRenderCoords();
  DoViewChange(0);
  if (!alive) return;
  if (fUpdateReason == ieurIO && fFitCropping != 0 && Center()) CenterImage();
  if (!alive) return;
  fViewStable = 0;
  fSelStable = 0;
}

void TIEImageView::HideBothScrollBars() { IEShowScrollBar(ssBoth, false); }

void TIEImageView::Fit(bool StretchSmall, double Cropping) {
  if (fLayersRect.width < 2 || fLayersRect.height < 2) return;
  HideBothScrollBars();
  double z = GetIdealZoom(Cropping);
  if (!StretchSmall) z = std::min(z, 100.0);
  const TIEAlive alive = Alive();
  DoSetZoom(3, z);
  if (alive) fTempDisableAutoFit = false;
}

void TIEImageView::Stretch() {
  if (fLayersRect.width < 2 || fLayersRect.height < 2) return;
  HideBothScrollBars();
  double x, y;
  GetIdealZoom(x, y, false);
  const TIEAlive alive = Alive();
  LockPaint();
  DoSetZoom(1, x);
  if (!alive) return;
  DoSetZoom(2, y);
  if (!alive) return;
  UnlockPaint();
  if (alive) HideBothScrollBars();
}

void TIEImageView::FitToWidth() {
  const int32_t w = fLayersRect.width;
  if (w <= 0) return;
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, true, false);
  const TIEAlive alive = Alive();
  LockPaint();
  DoSetZoom(3, (Width() - l - r) / (w / 100.0));
  if (!alive) return;
  DoSetZoom(3, ViewportWidth() / (w / 100.0));
  if (alive) UnlockPaint();
}

void TIEImageView::FitToHeight() {
  const int32_t h = fLayersRect.height;
  if (h <= 0) return;
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, false, true);
  const TIEAlive alive = Alive();
  LockPaint();
  DoSetZoom(3, (Height() - t - b) / (h / 100.0));
  if (!alive) return;
  DoSetZoom(3, ViewportHeight() / (h / 100.0));
  if (alive) UnlockPaint();
}

void TIEImageView::SetAutoFit(bool Value) {
  SetAutoShrink(Value);
  SetAutoStretch(Value);
  fTempDisableAutoFit = false;
}

void TIEImageView::SetAutoShrink(bool Value) {
  if (Value == fAutoShrink && !fTempDisableAutoFit) return;
  fAutoShrink = Value;
  fTempDisableAutoFit = false;
  if (ComponentState().Contains(csDesigning) ||
      fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) {
    if (Value)
      Update();
    else if (fZoomX < 100)
      SetZoom(100);
  }
}

void TIEImageView::SetAutoStretch(bool Value) {
  if (Value == fAutoStretch && !fTempDisableAutoFit) return;
  fAutoStretch = Value;
  fTempDisableAutoFit = false;
  if (ComponentState().Contains(csDesigning) ||
      fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) {
    if (Value)
      Update();
    else if (fZoomX > 100)
      SetZoom(100);
  }
}

void TIEImageView::SetFitMode(TIEFitMode Value) {
  if (Value == fFitMode) return;
  fFitMode = Value;
  if (fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) Update();
}

void TIEImageView::SetFitCropping(double Value) {
  if (Value == fFitCropping) return;
  fFitCropping = Value;
  if (fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) {
    Update();
    if (Value != 0 && Center()) CenterImage();
  }
}

}  // namespace vellum
