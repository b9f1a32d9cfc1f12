// How the zoom and the origin change: zoom setters that keep the viewport centre, the origin's
// limits, the scroll bars and their messages, the mouse wheel, the settle countdown after a
// scroll or zoom, and fitting the image to the viewport.
#include <algorithm>
#include <cmath>

#include "imaging/settings/iesettings.h"
#include "imaging/view/ieimageview.h"
#include "platform/windows/metrics.h"

namespace vellum {

namespace {

bool HasHorizontal(TScrollStyle s) { return s == ssHorizontal || s == ssBoth; }
bool HasVertical(TScrollStyle s) { return s == ssVertical || s == ssBoth; }

}  // namespace

// The returned value is what callers go on with, so a handler's answer can replace the request.
// Callers pass 0 for the horizontal origin, 1 for the vertical one and 2 for the zoom, and test
// their alive token before they touch a member again, as the handler may free the view.
double TIEImageView::ViewChanging(int32_t Change, double Value) {
  if (fOnViewChanging) fOnViewChanging(this, Change, Value);
  return Value;
}

// The lower limits are 0 unless several layers reach left of or above the origin: with
// fLayersRect.x at -40 the limit is -40, with 25 it stays 0. SetViewXY allows the negative limits,
// DoScroll does not.
void TIEImageView::GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative) const {
  mx = 0;
  my = 0;
  if (AllowNegative && LayersCount() > 1) {
    mx = std::min(0, fLayersRect.x);
    my = std::min(0, fLayersRect.y);
  }
}

// The frame: the room the image has once every bar that can go has gone. Bars that are always
// visible stay, and the border is never room, so an image just larger than what is left of the
// client area keeps its limit.
TIEAxisRoom TIEImageView::AxisRoomX() const {
  // Without a window there is no border or bar to take off, so the frame is the plain width less
  // both margins.
  if (!HasParentWindow() || !HandleAllocated())
    return {ViewportWidth(), IECoordClamp(int64_t{Width()} - 2 * int64_t{fOuterMargin})};
  // Width is lost to the vertical bar, hence HasVertical here and HasHorizontal in AxisRoomY.
  return {ViewportWidth(),
          IEViewport(Width() - 2 * BorderWidth(), GetSystemMetrics(SM_CXVSCROLL),
                     fScrollBarsAlwaysVisible && HasVertical(fScrollBars), fOuterMargin)};
}

TIEAxisRoom TIEImageView::AxisRoomY() const {
  if (!HasParentWindow() || !HandleAllocated())
    return {ViewportHeight(), IECoordClamp(int64_t{Height()} - 2 * int64_t{fOuterMargin})};
  return {ViewportHeight(),
          IEViewport(Height() - 2 * BorderHeight(), GetSystemMetrics(SM_CYHSCROLL),
                     fScrollBarsAlwaysVisible && HasHorizontal(fScrollBars), fOuterMargin)};
}

void TIEImageView::GetMaxViewXY(int32_t& mx, int32_t& my) {
  IEMaxOrigins(fXAxis, fYAxis, fLayersRect.width, fLayersRect.height, AxisRoomX(), AxisRoomY(),
               fScrollBars != ssNone, mx, my);
}

// Moves the origin within its limits. An axis passed as kKeepView stays where it is, raises no
// ViewChanging and leaves its scroll bar alone. Handlers see the requested value before it is
// clamped.
void TIEImageView::SetViewXY(int32_t x, int32_t y) {
  const bool keepX = x == kKeepView, keepY = y == kKeepView;
  const TIEAlive alive = Alive();
  x = keepX ? fXAxis.View : IECoordRound(ViewChanging(0, x));
  if (!alive) return;
  y = keepY ? fYAxis.View : IECoordRound(ViewChanging(1, y));
  if (!alive) return;
  if (x == fXAxis.View && y == fYAxis.View) return;
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY, true);
  GetMaxViewXY(maxX, maxY);
  const int32_t nx = TIEViewAxis::Clamp(x, minX, maxX);
  const int32_t ny = TIEViewAxis::Clamp(y, minY, maxY);
  // A second test after clamping: with the origin already at a limit of 300, a request for 350
  // comes back as 300 and must cause neither a repaint nor a change event.
  if (nx == fXAxis.View && ny == fYAxis.View) return;
  fXAxis.View = nx;
  fYAxis.View = ny;
  // The conversions follow the new origin at once: OnViewChange's handlers, and the code after
  // this call, find the image where the next paint shows it (the paint coordinates do not depend
  // on the origin; the drawn source part and the tables' position do).
  UpdateRenderCoords();
  StartSettleCountdown(false, false);
  // The stale mark makes PaintRect compose again, and the full request makes Paint use the whole
  // client area instead of the clip rectangle. ComposeByShift refuses anything smaller, so a
  // scroll would lose its shortcut without it.
  fUpdateBackBuffer = true;
  fFullUpdateRequest = true;
  Invalidate();
  if (HasHorizontal(fScrollBars) && !keepX) SetScrollPos(SB_HORZ, fXAxis.ScrollPos(), true);
  if (HasVertical(fScrollBars) && !keepY) SetScrollPos(SB_VERT, fYAxis.ScrollPos(), true);
  // Last on purpose: a handler may free the view, and nothing after this call touches a member.
  DoViewChange(0);
}

// Half of what the zoomed image has beyond the viewport: 1000 pixels at a factor of 2 in a
// viewport of 800 give (2000 - 800) / 2 = 600. An image smaller than the viewport gives a negative
// value, which SetViewXY clamps.
void TIEImageView::CenterImage() {
  SetViewXY(IECoordTrunc((IEBitmap_Width() * fXAxis.ZoomD100() - ViewportWidth()) / 2),
            IECoordTrunc((IEBitmap_Height() * fYAxis.ZoomD100() - ClientHeight()) / 2));
}

// Axis 1 zooms horizontally, 2 vertically and 3 both ways.
void TIEImageView::DoSetZoom(int32_t axis, double Value) {
  const TIEAlive alive = Alive();
  Value = ViewChanging(2, Value);
  // Written as !(Value > 0) so that NaN is refused along with zero and negative values. The zero
  // that GetIdealZoom returns for an empty image therefore changes nothing.
  if (!alive || !(Value > 0) || !std::isfinite(Value)) return;
  const bool differs = axis == 1   ? Value != fXAxis.Zoom()
                       : axis == 2 ? Value != fYAxis.Zoom()
                                   : Value != fXAxis.Zoom() || Value != fYAxis.Zoom();
  if (!differs) return;
  if (fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) {
    fAutoShrink = false;
    fAutoStretch = false;
  } else {
    // AutoFitStep returns at once while this is set, so a fit cannot replace the zoom just asked
    // for. With the option above, the automatic fits are switched off for good instead.
    fTempDisableAutoFit = true;
  }
  StartSettleCountdown(false, true);
  // Paint composes nothing while the view is locked, so the state between the new zoom and its
  // layout is not drawn.
  LockPaint();
  try {
    ApplyZoomKeepCentre(axis, Value);
    // One update is enough: it settles the scroll bars the new zoom calls for before it lays
    // the image out.
    fUpdateReason = ieurZoomed;
    Update();
    if (!alive) return;
    UpdateRenderCoords();
  } catch (...) {
    // A failed update must still give the lock back, or the view would stop painting; a freed view
    // has no lock left to release.
    if (alive) NPUnlockPaint();
    throw;
  }
  NPUnlockPaint();
  Invalidate();
  DoViewChange(1);
}

void TIEImageView::ApplyZoomKeepCentre(int32_t axis, double Value) {
  // Both origins are worked out while the axes still hold the old zoom, since the viewport centre
  // has to be located before SetZoom changes the scale.
  const int32_t nx = fXAxis.KeepCentre(Value, ViewportWidth(), fOuterMargin);
  const int32_t ny = fYAxis.KeepCentre(Value, ViewportHeight(), fOuterMargin);
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY, true);
  if (axis == 3) {
    fXAxis.SetZoom(Value);
    fYAxis.SetZoom(Value);
    // Read after both SetZoom calls, because the limits come from the axes: before them, an
    // enlargement would be clamped to the smaller range of the old zoom.
    GetMaxViewXY(maxX, maxY);
    fXAxis.View = TIEViewAxis::Clamp(nx, minX, maxX);
    fYAxis.View = TIEViewAxis::Clamp(ny, minY, maxY);
  } else if (axis == 1) {
    // One axis: clamped with the limits before the zoom changes; the update that follows lowers
    // an origin above the new limit.
    GetMaxViewXY(maxX, maxY);
    fXAxis.View = TIEViewAxis::Clamp(nx, minX, maxX);
    fXAxis.SetZoom(Value);
  } else if (axis == 2) {
    GetMaxViewXY(maxX, maxY);
    fYAxis.View = TIEViewAxis::Clamp(ny, minY, maxY);
    fYAxis.SetZoom(Value);
  }
}

// Zooms around a client point: the image pixel found there is noted first, then the origin is
// moved to bring it back under the point, or to the viewport's centre when Center is set.
// SetViewXY clamps the result, so near an edge of the image the pixel may end up elsewhere.
void TIEImageView::ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center) {
  const TIEAlive alive = Alive();
  x = IECoordRound(ViewChanging(0, x));
  if (!alive) return;
  y = IECoordRound(ViewChanging(1, y));
  if (!alive) return;
  // This outer lock spans the zoom and the move, so that the origin SetZoom chooses for itself is
  // not painted in between.
  LockPaint();
  // Must come before SetZoom, as the conversion uses the current zoom and origin.
  const int32_t bx = XScr2Bmp(x), by = YScr2Bmp(y);
  SetZoom(ZoomVal);
  if (!alive) return;
  // Read back instead of using ZoomVal: a handler may have changed the zoom, or it may have been
  // refused.
  const double z = Zoom() / 100;
  const int32_t hw = ViewportWidth() / 2, hh = ViewportHeight() / 2;
  // With bx = 300, z = 2 and a viewport 800 wide, centring gives 600 - 400 = 200. Keeping the
  // pixel at x = 100 with no margin gives 600 - 100 + 2 = 502.
  if (Center)
    SetViewXY(IECoordTrunc(bx * z - hw), IECoordTrunc(by * z - hh));
  else
    SetViewXY(IECoordTrunc((bx * z - x + fOuterMargin) + z),
              IECoordTrunc((by * z - y + fOuterMargin) + z));
  if (!alive) return;
  // The zoom's own update laid the view out and SetViewXY only moved the origin: no second
  // layout pass, a repaint is enough.
  if (NPUnlockPaint() == 0) Invalidate();
  UpdateRenderCoords();
}

TIEBarRoom TIEImageView::BarRoom() const {
  TIEBarRoom r;
  // A view narrower than its borders counts as having no room: width 3 with a border of 2 gives
  // -1, raised to 0.
  r.Width = std::max(0, Width() - 2 * BorderWidth());
  r.Height = std::max(0, Height() - 2 * BorderHeight());
  // The same frames GetMaxViewXY uses, so the bar layout and the origin limits start from the same
  // room.
  r.FrameWidth = AxisRoomX().Frame;
  r.FrameHeight = AxisRoomY().Frame;
  r.Margin = fOuterMargin;
  r.VBarWidth = GetSystemMetrics(SM_CXVSCROLL);
  r.HBarHeight = GetSystemMetrics(SM_CYHSCROLL);
  r.AllowH = HasHorizontal(fScrollBars);
  r.AllowV = HasVertical(fScrollBars);
  r.AlwaysVisible = fScrollBarsAlwaysVisible;
  return r;
}

// Solves the bar layout, then lowers origins that exceed the new limits, then sets the bars. The
// order matters because the thumb positions are taken from the origins. The layout is returned
// even when a handler freed the view, since it is a local copy.
TIEBarLayout TIEImageView::UpdateOriginAndScrollBars() {
  const TIEBarLayout l =
      IESolveScrollBars(fXAxis, fYAxis, fLayersRect.width, fLayersRect.height, BarRoom());
  bool changed = false;
  const TIEAlive alive = Alive();
  if (l.MaxX < fXAxis.View) {
    // The handler is told but its answer is not used: the origin has to come down to the limit.
    ViewChanging(0, l.MaxX);
    if (!alive) return l;
    fXAxis.View = l.MaxX;
    changed = true;
  }
  if (l.MaxY < fYAxis.View) {
    ViewChanging(1, l.MaxY);
    if (!alive) return l;
    fYAxis.View = l.MaxY;
    changed = true;
  }
  // One event covers both axes, after both origins are in place.
  if (changed) {
    DoViewChange(0);
    if (!alive) return l;
  }
  // A bar with room to scroll gets the range 0..65535 at RScroll zoomed pixels a unit.
  auto setBar = [this](TScrollStyle Kind, int32_t Max, int32_t Viewport, TIEViewAxis& Axis) {
    // Nothing to scroll: a bar that must stay on screen is set with zeros, any other is hidden.
    if (Max < 1) {
      if (fScrollBarsAlwaysVisible)
        IESetScrollBar(Kind, false, 0, 0);
      else
        IEShowScrollBar(Kind, false);
    } else {
      // Kept on the axis because ScrollMessage multiplies by it to get back to pixels. At a ratio
      // of 2 an origin of 5000 is shown as position 2500, and a thumb dropped at 2500 scrolls to
      // 5000.
      Axis.RScroll = TIEViewAxis::ScrollRatio(Viewport, Max);
      IESetScrollBar(Kind, true, Viewport / Axis.RScroll, Axis.View / Axis.RScroll);
    }
  };
  try {
    if (HasHorizontal(fScrollBars)) setBar(ssHorizontal, l.MaxX, l.ViewportWidth, fXAxis);
    if (HasVertical(fScrollBars)) setBar(ssVertical, l.MaxY, l.ViewportHeight, fYAxis);
  } catch (const std::exception&) {
    // A scroll bar that cannot be set leaves the geometry as computed.
  }
  return l;
}

void TIEImageView::WMHScroll(TMessage& Message) {
  TIEView::WMHScroll(Message);
  ScrollMessage(Message, false);
}

void TIEImageView::WMVScroll(TMessage& Message) {
  TIEView::WMVScroll(Message);
  ScrollMessage(Message, true);
}

// Turns a scroll bar message into a scroll command. The thumb position is in the high word, 16
// bits wide, so it arrives in bar units and is scaled by RScroll. While the thumb is being dragged
// the view follows only if Tracking is on.
void TIEImageView::ScrollMessage(const TMessage& Message, bool Vertical) {
  const uint32_t code = LoWord(Message.WParam);
  const TIEScrollCommand command = ScrollCodeToCommand(code);
  const TIEScrollBarParams& params = Vertical ? *fVScrollBarParams : *fHScrollBarParams;
  auto scroll = [&](TIEScrollCommand c, int32_t p) {
    return Vertical ? DoVertScroll(c, p) : DoHorizScroll(c, p);
  };
  const TIEViewAxis& axis = Vertical ? fYAxis : fXAxis;
  if (command != iescPosition)
    scroll(command, axis.View);
  else if (code != SB_THUMBTRACK || params.Tracking())
    scroll(iescPosition, IECoordRound(HiWord(Message.WParam) * axis.RScroll));
}

namespace {

// The new origin of one axis for a scroll command, in 64 bits so that no step overflows.
int64_t ScrollTarget(TIEScrollCommand command, int64_t Position, int64_t Current, int64_t Line,
                     int64_t Page, int64_t Max, int64_t Min) {
  // The result may lie outside the limits; DoScroll brings it into coordinate range and the origin
  // setters apply the limits. The end of a scroll returns the current origin, so nothing moves.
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

}  // namespace

// Returns whether the origin moved. A step of -1 selects the default: one unit for a line, the
// whole viewport for a page.
bool TIEImageView::DoScroll(bool Vertical, TIEScrollCommand command, int32_t Position) {
  const TIEViewAxis& axis = Vertical ? fYAxis : fXAxis;
  // A unit is one image pixel as shown, cut to whole screen pixels and at least 1: 250 % gives 2,
  // 50 % gives 1.
  const int64_t unit = std::max(IECoordTrunc(axis.ZoomD100()), 1);
  const TIEScrollBarParams& p = Vertical ? *fVScrollBarParams : *fHScrollBarParams;
  const int64_t line = p.LineStep() != -1 ? unit * p.LineStep() : unit;
  const int64_t page =
      p.PageStep() == -1 ? (Vertical ? ViewportHeight() : ViewportWidth()) : unit * p.PageStep();
  int32_t maxX, maxY, minX, minY;
  GetMaxViewXY(maxX, maxY);
  GetMinViewXY(minX, minY, false);
  const int32_t old = axis.View;
  const int32_t target = IECoordClamp(ScrollTarget(command, Position, old, line, page,
                                                   Vertical ? maxY : maxX, Vertical ? minY : minX));
  const TIEAlive alive = Alive();
  if (Vertical)
    SetViewY(target);
  else
    SetViewX(target);
  // The axis belongs to the view and cannot be read once a handler has freed it, so the answer
  // comes from the locals.
  if (!alive) return target != old;
  return axis.View != old;
}

bool TIEImageView::DoHorizScroll(TIEScrollCommand command, int32_t Position) {
  return DoScroll(false, command, Position);
}

bool TIEImageView::DoVertScroll(TIEScrollCommand command, int32_t Position) {
  return DoScroll(true, command, Position);
}

void TIEImageView::ApplyMouseWheel(int32_t Direction, int32_t X, int32_t Y, uint32_t KeyFlags) {
  const bool ctrl = (KeyFlags & MK_CONTROL) != 0, alt = (KeyFlags & MK_ALT) != 0;
  // Ctrl selects the alternative settings, unless their action is iemwNone; then the normal ones
  // apply with Ctrl held too.
  const TIEMouseWheelParams* p = ctrl && fMouseWheelParamsAlt->Action() != iemwNone
                                     ? fMouseWheelParamsAlt.get()
                                     : fMouseWheelParams.get();
  if (p->Action() == iemwNone) return;
  // In doubles: a caller's direction may be any integer, INT32_MIN included.
  const double direction = p->InvertDirection() ? -static_cast<double>(Direction) : Direction;
  bool vertical = true;
  // With both settings scrolling vertically, Ctrl is what tells them apart and turns the wheel
  // sideways. Alt or the shift-key lock then flips the direction, so Ctrl and Alt together scroll
  // vertically again.
  if (fMouseWheelParams->Action() == iemwVScroll && fMouseWheelParamsAlt->Action() == iemwVScroll)
    vertical = !ctrl;
  if (alt || fShiftKeyLock.Contains(iessAlt_InvertWheel)) vertical = !vertical;
  switch (p->Action()) {
    case iemwVScroll: {
      int32_t mx, my;
      GetMaxViewXY(mx, my);
      // An image with room to scroll only sideways is scrolled sideways whatever the keys say.
      const bool horizontal = !vertical || (mx > 0 && my == 0);
      const double viewport = horizontal ? ViewportWidth() : ViewportHeight();
      // As a percentage, a value of 10 in a viewport of 800 moves 80 pixels a notch. Otherwise the
      // value counts image pixels: 3 at 250 % moves 3 * 2 = 6. The floors of 1 keep the wheel
      // working in tiny viewports and at small zooms.
      const double step =
          p->Variation() == iemwPercentage
              ? std::max(IECoordRound(viewport * p->Value() / 100), 1)
              : static_cast<double>(p->Value()) *
                    std::max(IECoordTrunc((horizontal ? fXAxis : fYAxis).ZoomD100()), 1);
      if (horizontal)
        SetViewX(IECoordRound(fXAxis.View + direction * step));
      else
        SetViewY(IECoordRound(fYAxis.View + direction * step));
      break;
    }
    case iemwZoom:
    case iemwZoomView: {
      const double current = fXAxis.Zoom();
      // An absolute value adds zoom points; a relative one adds a share of the current zoom, but
      // at least one point. A value of 10 takes 100 % to 110 %, and 5 % to 6 %, where a tenth
      // would be only half a point.
      double zoom =
          p->Variation() == iemwAbsolute
              ? current + direction * p->Value()
              : current + direction * std::max(IECoordRound(p->Value() * current / 100), 1);
      // MaxZoom caps a step, but a step in from above it keeps the zoom rather than lowering it.
      if (fMaxZoom > 0 && zoom > fMaxZoom)
        zoom = zoom > current ? std::max<double>(fMaxZoom, current) : fMaxZoom;
      const TIEAlive alive = Alive();
      if (zoom > current && fOnZoomIn) fOnZoomIn(this, zoom);
      if (!alive) return;
      if (zoom < current && fOnZoomOut) fOnZoomOut(this, zoom);
      if (!alive) return;
      // Zooming at the mouse holds the pixel under the pointer, while SetZoom holds the viewport's
      // centre.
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

// SetViewXY, the origin limits and the automatic fit report 0, DoSetZoom reports 1. Either call
// below may free the view, so callers check before going on.
void TIEImageView::DoViewChange(int32_t Change) {
  const TIEAlive alive = Alive();
  if (fOnViewChange) fOnViewChange(this, Change);
  if (alive) CallBitmapChangeEvents(iectView);
}

// ---- Smooth zoom -------------------------------------------------------------------------------

void TIEImageView::SetSmoothZoom(bool Value) {
  if (Value == fSmoothZoom) return;
  fSmoothZoom = Value;
  Update();
}

void TIEImageView::SetNearestZoomLimit(double Value) {
  if (!(Value > 0) || Value == fNearestZoomLimit) return;
  fNearestZoomLimit = Value;
  // The limit matters to ActiveZoomFilter only while smooth zoom is on.
  if (fSmoothZoom) Update();
}

// The larger axis zoom decides whether pixels are shown unfiltered, the smaller one whether the
// image counts as reduced. With a limit of 400, zooms of 50 and 150 give the reducing filter, 150
// and 200 the bilinear one, and 500 on either axis none.
TResampleFilter TIEImageView::ActiveZoomFilter() const {
  if (!fSmoothZoom) return fZoomFilter;
  const double zx = fXAxis.Zoom(), zy = fYAxis.Zoom();
  if (std::max(zx, zy) > fNearestZoomLimit) return rfNone;
  // A reduction averages every pixel it covers: a two-tap filter would alias.
  return std::min(zx, zy) < 100 ? rfWICFant : rfBilinear;
}

// ---- Settle countdown ------------------------------------------------------------------------

void TIEImageView::StartSettleCountdown(bool Reset, bool FromZoom) {
  // Reset ends a running countdown at once and redraws if a plain drawing was still waiting for
  // its filter; otherwise the countdown starts again from its full length.
  if (Reset) {
    fSelStable = 0;
    if (fViewStable > 0) {
      fViewStable = 0;
      SettleUpdate();
    }
  } else {
    // PaintToEx drops the filter while fViewStable is above 0, so the wait is worth starting only
    // where a filter would apply; at 100 % on both axes none is needed.
    const bool filtered = fDelayZoomFilter && ActiveZoomFilter() != rfNone &&
                          !(fXAxis.Zoom() == 100 && fYAxis.Zoom() == 100);
    const bool delayed =
        fLayersFastDrawing == iefDelayed && LayersCount() >= 1 && (FromZoom || fLayersCaching == 0);
    if (filtered || delayed) fViewStable = fDelayZoomTicks;
    fSelStable = fDelayAniSelTicks;
  }
  if (fSettleTimer) fSettleTimer->SetEnabled(fViewStable > 0 || fSelStable > 0);
}

void TIEImageView::SettleUpdate() {
  // Restored on every way out, unless a handler inside freed the view.
  struct TRestore {
    TIEImageView* View;
    TIEAlive Alive;
    bool Saved;
    ~TRestore() {
      if (Alive) View->fSettleUpdate = Saved;
    }
  } restore{this, Alive(), fSettleUpdate};
  // Marks the update as one made by settling. The previous value is put back rather than false, so
  // a nested call leaves the outer one's mark standing, and the destructor does so even if Update
  // throws.
  fSettleUpdate = true;
  Update();
}

// Paint ends with a call to this, so a paint that gets that far also counts as a tick.
void TIEImageView::SettleTick() {
  if (fSelStable > 0) --fSelStable;
  const TIEAlive alive = Alive();
  // The update runs on the step from 1 to 0, hence once for each countdown.
  if (fViewStable > 0 && --fViewStable == 0) SettleUpdate();
  if (!alive) return;
  // The counters are read again because a handler of the update may have restarted the countdown,
  // in which case the timer has to keep running.
  if (fSettleTimer && fViewStable <= 0 && fSelStable <= 0) fSettleTimer->SetEnabled(false);
}

// ---- Fitting -----------------------------------------------------------------------------------

void TIEImageView::CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge,
                             int32_t& BottomEdge, bool NoVertSB, bool NoHorizSB) const {
  // Gives the space on each side between the view's outer edge and the image. Three background
  // styles bring fixed edges of their own; the rest use the border.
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
      // Without a bar the border width is used. Otherwise everything the window loses to border
      // and bar is split evenly, since callers only need the sum: a width of 820 with a client
      // width of 800 gives 10 a side.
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
  LeftEdge = RightEdge = IECoordClamp(int64_t{ex} + fOuterMargin);
  TopEdge = BottomEdge = IECoordClamp(int64_t{ey} + fOuterMargin);
}

// The zoom in percent at which the whole image fits, the smaller of the two axis zooms. Cropping
// moves it towards the larger one: with 50 and 80, a cropping of 0.5 gives 65 and 1 gives 80. An
// empty image gives 0.
double TIEImageView::GetIdealZoom(double Cropping) const {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  if (w == 0 || h == 0) return 0;
  int32_t l, t, r, b;
  if (fScrollBars == ssBoth && !fScrollBarsAlwaysVisible) {
    CalcEdges(l, t, r, b, true, true);
    // A cropped image overflows the view, so room is kept for the bars. Which side gets it makes
    // no difference, as only l + r and t + b are used.
    if (Cropping != 0) {
      l += GetGlobalSettings()->VScrollWidth();
      b += GetGlobalSettings()->HScrollHeight();
    }
  } else {
    CalcEdges(l, t, r, b, false, false);
  }
  const double zx = (static_cast<double>(Width()) - l - r) / (w / 100.0);
  const double zy = (static_cast<double>(Height()) - t - b) / (h / 100.0);
  double result = std::min(zx, zy);
  if (Cropping > 0) result = std::max(result, result + (std::max(zx, zy) - result) * Cropping);
  return result;
}

// Each axis gets its own zoom, so the image's proportions are not kept; Stretch relies on this.
void TIEImageView::GetIdealZoom(double& x, double& y, bool IgnoreScrollBars) const {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  x = y = 0;
  if (w == 0 || h == 0) return;
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, true, true);
  const int64_t roomW = int64_t{IgnoreScrollBars ? ViewportWidth() : Width()} - l - r;
  const int64_t roomH = int64_t{IgnoreScrollBars ? ViewportHeight() : Height()} - t - b;
  x = roomW / (w / 100.0);
  y = roomH / (h / 100.0);
}

// The variant for automatic fitting. A result of 0 means there is nothing to fit, or that the
// needed change is not allowed, and AutoFitStep then shows the image at 100 %.
double TIEImageView::GetIdealZoom(bool CanStretch, bool CanShrink, TIEFitMode Mode) const {
  const int32_t w = fLayersRect.width, h = fLayersRect.height;
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, true, true);
  // The room with both scroll bars taken as present.
  const int64_t roomW = int64_t{Width()} - l - r - GetGlobalSettings()->VScrollWidth();
  const int64_t roomH = int64_t{Height()} - t - b - GetGlobalSettings()->HScrollHeight();
  if (roomW <= 0 || roomH <= 0 || w <= 1 || h <= 1) return 0;
  // The axis on which the image exceeds its room the most governs: 2000 x 1000 in a room of 800 x
  // 600 compares 2.5 with 1.67, so the width decides.
  const bool wider = static_cast<double>(w) / roomW > static_cast<double>(h) / roomH;
  if (Mode == iefmWidth || (Mode == iefmBoth && wider)) {
    const double z = Mode == iefmWidth ? roomW / (w / 100.0) : GetIdealZoom(fFitCropping);
    // With only shrinking allowed, an image narrower than the room gives 0 and is not enlarged.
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
  ViewChanging(2, fXAxis.Zoom());
  if (!alive) return;
  double z = GetIdealZoom(fAutoStretch, fAutoShrink, fFitMode);
  // A cropping that overflows the fit leaves the zoom as it is, as DoSetZoom refuses such a zoom.
  if (!std::isfinite(z)) return;
  // Nothing to fit (the image already fits the way the settings allow): shown 1:1, not shrunk
  // to a dot.
  if (z == 0) z = 100;
  // A view smaller than its edges can yield a negative zoom, which is raised to this floor.
  if (!(z >= 0.01)) z = 0.01;
  // Applied directly rather than through DoSetZoom, which would suspend or switch off the very
  // fitting that is running here.
  ApplyZoomKeepCentre(3, z);
  UpdateRenderCoords();
  DoViewChange(0);
  if (!alive) return;
  // Centred so that the cropped part is shared between both sides, but only when the update's
  // reason is ieurIO; other updates keep the place the user scrolled to.
  if (fUpdateReason == ieurIO && fFitCropping != 0 && Center()) CenterImage();
  if (!alive) return;
  // The fit counts as settled, so the next paint uses the filter straight away.
  fViewStable = 0;
  fSelStable = 0;
}

void TIEImageView::HideBothScrollBars() { IEShowScrollBar(ssBoth, false); }

void TIEImageView::Fit(bool StretchSmall, double Cropping) {
  if (fLayersRect.width < 2 || fLayersRect.height < 2) return;
  // Hidden before measuring, because CalcEdges can read the client size, which the bars would
  // reduce.
  HideBothScrollBars();
  double z = GetIdealZoom(Cropping);
  if (!StretchSmall) z = std::min(z, 100.0);
  const TIEAlive alive = Alive();
  DoSetZoom(3, z);
  // DoSetZoom sets this flag as for any manual zoom; cleared, a later update may fit again.
  if (alive) fTempDisableAutoFit = false;
}

void TIEImageView::Stretch() {
  if (fLayersRect.width < 2 || fLayersRect.height < 2) return;
  HideBothScrollBars();
  double x, y;
  GetIdealZoom(x, y, false);
  const TIEAlive alive = Alive();
  // The lock hides the moment when only one axis has its new zoom.
  LockPaint();
  DoSetZoom(1, x);
  if (!alive) return;
  DoSetZoom(2, y);
  if (!alive) return;
  UnlockPaint();
  // The two zooms lay the view out and may have brought the bars back.
  if (alive) HideBothScrollBars();
}

void TIEImageView::FitToWidth() {
  const int32_t w = fLayersRect.width;
  if (w <= 0) return;
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, true, false);
  const TIEAlive alive = Alive();
  LockPaint();
  DoSetZoom(3, (static_cast<double>(Width()) - l - r) / (w / 100.0));
  if (!alive) return;
  // The first zoom may have made the image tall enough for a vertical bar, which narrows the
  // viewport. An image 1000 wide in 800 gets 80 % first; with a bar of 17 the second pass gives
  // 78.3 %.
  DoSetZoom(3, ViewportWidth() / (w / 100.0));
  if (alive) UnlockPaint();
}

// The counterpart of FitToWidth: the second zoom allows for a horizontal bar that the first one
// may have called for.
void TIEImageView::FitToHeight() {
  const int32_t h = fLayersRect.height;
  if (h <= 0) return;
  int32_t l, t, r, b;
  CalcEdges(l, t, r, b, false, true);
  const TIEAlive alive = Alive();
  LockPaint();
  DoSetZoom(3, (static_cast<double>(Height()) - t - b) / (h / 100.0));
  if (!alive) return;
  DoSetZoom(3, ViewportHeight() / (h / 100.0));
  if (alive) UnlockPaint();
}

void TIEImageView::SetAutoFit(bool Value) {
  const TIEAlive alive = Alive();
  SetAutoShrink(Value);  // its update's handlers may free the view
  if (!alive) return;
  SetAutoStretch(Value);
  if (!alive) return;
  // A zoom made inside the two setters can suspend fitting again, so the flag is cleared once more
  // at the end.
  fTempDisableAutoFit = false;
}

void TIEImageView::SetAutoShrink(bool Value) {
  // Setting the same value again still has an effect after a manual zoom: it ends the suspension
  // of the automatic fit.
  if (Value == fAutoShrink && !fTempDisableAutoFit) return;
  fAutoShrink = Value;
  fTempDisableAutoFit = false;
  if (ComponentState().Contains(csDesigning) ||
      fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) {
    // Switching shrinking off returns a reduced image to 100 %; SetAutoStretch does the same for
    // an enlarged one.
    if (Value)
      Update();
    else if (fXAxis.Zoom() < 100)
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
    else if (fXAxis.Zoom() > 100)
      SetZoom(100);
  }
}

void TIEImageView::SetFitMode(TIEFitMode Value) {
  if (Value == fFitMode) return;
  fFitMode = Value;
  if (fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) Update();
}

void TIEImageView::SetFitCropping(double Value) {
  // Infinity and NaN are refused, as they would spread into every zoom computed from the cropping.
  if (Value == fFitCropping || !std::isfinite(Value)) return;
  fFitCropping = Value;
  if (fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) {
    const TIEAlive alive = Alive();
    Update();
    // After Update, so that the centre is computed from the zoom the new cropping gives.
    if (alive && Value != 0 && Center()) CenterImage();
  }
}

}  // namespace vellum
