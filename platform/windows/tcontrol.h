// TControl: a component with a parent window, bounds in the parent's client coordinates, an
// alignment within the parent, anchors, the common visual properties and Perform of a message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"
#include "platform/windows/messages.h"
#include "platform/windows/tcomponent.h"

namespace vellum {

class TForm;
class TWinControl;

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind : uint8_t { akLeft, akTop, akRight, akBottom };
enum TBorderStyle : uint8_t { bsNone, bsSingle };
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
// Control style flags (bit n for TControlStyleFlag n).
enum TControlStyleFlag : uint8_t {
  csAcceptsControls,
  csCaptureMouse,
  csOpaque,
  csFramed,
  csReplicatable,
  csNeedsBorderPaint,
};

using TAnchors = TIESet<TAnchorKind>;
using TControlStyle = TIESet<TControlStyleFlag>;

using TMouseWheelEvent =
    std::function<void(TObject* Sender, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;

// The modifier keys and mouse buttons held while a key or mouse message arrives.
enum TShiftStateFlag : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle };
using TShiftState = TIESet<TShiftStateFlag>;
enum TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// A key event's Key is the virtual key; a handler that sets it to 0 has consumed it.
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift,
                                       int32_t X, int32_t Y)>;
using TMouseMoveEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y)>;

// A mouse cursor shape by number: crDefault, the platform's own (negative), or one a program
// registered (positive, such as the view's own 1785); the backend shows the nearest shape it has.
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSizeAll = -22;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crHandPoint = -21;

// A control has a parent window, bounds in its parent's client coordinates, an alignment within
// the parent and anchors that keep its distance to the parent's edges.
class TControl : public TComponent {
 public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  TWinControl* Parent() const { return fParent; }
  virtual void SetParent(TWinControl* AParent);

  int32_t Left() const { return fLeft; }
  int32_t Top() const { return fTop; }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  void SetLeft(int32_t Value) { SetBounds(Value, fTop, fWidth, fHeight); }
  void SetTop(int32_t Value) { SetBounds(fLeft, Value, fWidth, fHeight); }
  void SetWidth(int32_t Value) { SetBounds(fLeft, fTop, Value, fHeight); }
  void SetHeight(int32_t Value) { SetBounds(fLeft, fTop, fWidth, Value); }
  // Negative sizes count as 0.
  virtual void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  // The right and bottom edges saturate: a control may sit near the end of the coordinate range.
  TRect BoundsRect() const;

  // The area inside the border and the scroll bars shown; a plain control has neither.
  virtual int32_t ClientWidth() const { return fWidth; }
  virtual int32_t ClientHeight() const { return fHeight; }
  void SetClientWidth(int32_t Value);
  void SetClientHeight(int32_t Value);
  TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
  // Screen position of the client area's top-left corner.
  virtual TPoint ClientOrigin() const;
  TPoint ClientToScreen(TPoint P) const;
  TPoint ScreenToClient(TPoint P) const;

  TAlign Align() const { return fAlign; }
  void SetAlign(TAlign Value);
  TAnchors Anchors() const { return fAnchors; }
  void SetAnchors(TAnchors Value) { fAnchors = Value; }

  bool Enabled() const { return fEnabled; }
  virtual void SetEnabled(bool Value);
  bool Visible() const { return fVisible; }
  virtual void SetVisible(bool Value);
  const std::string& Caption() const { return fCaption; }
  virtual void SetCaption(const std::string& Value);
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& Value) { fHint = Value; }
  bool ShowHint() const { return fShowHint; }
  void SetShowHint(bool Value) { fShowHint = Value; }
  TColor Color() const { return fColor; }
  virtual void SetColor(TColor Value);
  bool ParentBackground() const { return fParentBackground; }
  void SetParentBackground(bool Value) { fParentBackground = Value; }
  TControlStyle ControlStyle() const { return fControlStyle; }
  void SetControlStyle(TControlStyle Value) { fControlStyle = Value; }

  const TNotifyEvent& OnClick() const { return fOnClick; }
  void SetOnClick(TNotifyEvent Value) { fOnClick = std::move(Value); }
  const TMouseWheelEvent& OnMouseWheel() const { return fOnMouseWheel; }
  void SetOnMouseWheel(TMouseWheelEvent Value) { fOnMouseWheel = std::move(Value); }
  const TKeyEvent& OnKeyDown() const { return fOnKeyDown; }
  void SetOnKeyDown(TKeyEvent Value) { fOnKeyDown = std::move(Value); }
  const TKeyEvent& OnKeyUp() const { return fOnKeyUp; }
  void SetOnKeyUp(TKeyEvent Value) { fOnKeyUp = std::move(Value); }
  const TMouseEvent& OnMouseDown() const { return fOnMouseDown; }
  void SetOnMouseDown(TMouseEvent Value) { fOnMouseDown = std::move(Value); }
  const TMouseMoveEvent& OnMouseMove() const { return fOnMouseMove; }
  void SetOnMouseMove(TMouseMoveEvent Value) { fOnMouseMove = std::move(Value); }
  const TMouseEvent& OnMouseUp() const { return fOnMouseUp; }
  void SetOnMouseUp(TMouseEvent Value) { fOnMouseUp = std::move(Value); }

  // The shape the mouse pointer takes over the control.
  TCursor Cursor() const { return fCursor; }
  virtual void SetCursor(TCursor Value);

  // Runs OnClick when the control is enabled, as a press of it does.
  virtual void Click();

  // The form the control sits on (through its parents), or nullptr.
  TForm* GetParentForm() const;

  virtual void Invalidate() {}
  // Paints a pending invalidation at once. Derived classes may give it a meaning of their own.
  virtual void Update() {}

  // Sends a message to the control and answers its result.
  int64_t Perform(uint32_t Msg, uint64_t WParam, int64_t LParam);

 protected:
  virtual void WndProc(TMessage& Message);
  // The platform's own handling of a message no handler took.
  virtual void DefaultHandler(TMessage& Message) { Message.Result = 0; }
  // Bounds changed (after they were stored and the window was told).
  virtual void Resize() {}

 private:
  friend class TWinControl;
  TWinControl* fParent = nullptr;
  int32_t fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
  TAlign fAlign = alNone;
  TAnchors fAnchors{akLeft, akTop};
  bool fEnabled = true, fVisible = true, fShowHint = false, fParentBackground = true;
  std::string fCaption, fHint;
  TColor fColor = static_cast<TColor>(0xFF00000F);  // the button face
  TControlStyle fControlStyle;
  TNotifyEvent fOnClick;
  TMouseWheelEvent fOnMouseWheel;
  TKeyEvent fOnKeyDown, fOnKeyUp;
  TMouseEvent fOnMouseDown, fOnMouseUp;
  TMouseMoveEvent fOnMouseMove;
  TCursor fCursor = crDefault;
};

}  // namespace vellum
