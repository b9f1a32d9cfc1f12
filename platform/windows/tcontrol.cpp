#include "platform/windows/tcontrol.h"

#include <algorithm>

#include "platform/windows/tform.h"
#include "platform/windows/twincontrol.h"

namespace vellum {

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
  if (fParent) fParent->RemoveControl(this);
}

// fParent is not assigned here; the old and new parents' RemoveControl and InsertControl handle
// the link. A null parent just detaches the control.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == fParent) return;
  if (fParent) fParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == fLeft && ATop == fTop && AWidth == fWidth && AHeight == fHeight) return;
  fLeft = ALeft;
  fTop = ATop;
  fWidth = AWidth;
  fHeight = AHeight;
  const TAlive alive = Alive();  // the parent's layout may run a handler that frees this control
  if (fParent && fAlign != alNone)
    fParent->AlignControls(fParent->ClientWidth(), fParent->ClientHeight());
  if (alive) Resize();
}

TRect TControl::BoundsRect() const {
  // The sums are made in 64 bits because a left edge near the int32_t limit plus the width would
  // overflow.
  return TRect::Saturated(fLeft, fTop, int64_t{fLeft} + fWidth, int64_t{fTop} + fHeight);
}

// Adds back what border and scroll bars take. With a width of 200 and a client width of 179,
// asking for 300 sets 321.
void TControl::SetClientWidth(int32_t Value) { SetWidth(Value + (Width() - ClientWidth())); }

void TControl::SetClientHeight(int32_t Value) { SetHeight(Value + (Height() - ClientHeight())); }

TPoint TControl::ClientOrigin() const {
  TPoint origin = fParent ? fParent->ClientOrigin() : TPoint{};
  return Point(origin.X + fLeft, origin.Y + fTop);
}

TPoint TControl::ClientToScreen(TPoint P) const {
  const TPoint origin = ClientOrigin();
  return Point(P.X + origin.X, P.Y + origin.Y);
}

TPoint TControl::ScreenToClient(TPoint P) const {
  const TPoint origin = ClientOrigin();
  return Point(P.X - origin.X, P.Y - origin.Y);
}

void TControl::SetAlign(TAlign Value) {
  if (Value == fAlign) return;
  fAlign = Value;
  if (fParent) fParent->AlignControls(fParent->ClientWidth(), fParent->ClientHeight());
}

void TControl::SetEnabled(bool Value) { fEnabled = Value; }

void TControl::SetVisible(bool Value) {
  if (Value == fVisible) return;
  fVisible = Value;
  if (fParent) fParent->AlignControls(fParent->ClientWidth(), fParent->ClientHeight());
}

void TControl::SetCaption(const std::string& Value) { fCaption = Value; }

void TControl::SetColor(TColor Value) { fColor = Value; }

void TControl::SetCursor(TCursor Value) { fCursor = Value; }

void TControl::Click() {
  if (fEnabled && fOnClick) fOnClick(this);
}

TForm* TControl::GetParentForm() const {
  const TControl* c = this;
  while (c->fParent) c = c->fParent;
  // The topmost ancestor may not be a form, and the cast then gives nullptr.
  return dynamic_cast<TForm*>(const_cast<TControl*>(c));
}

int64_t TControl::Perform(uint32_t Msg, uint64_t WParam, int64_t LParam) {
  TMessage message{Msg, WParam, LParam, 0};
  WndProc(message);
  return message.Result;
}

void TControl::WndProc(TMessage& Message) { DefaultHandler(Message); }

}  // namespace vellum
