// The window classes of the platform layer: components with owners, controls with parents and
// alignment, windows with client areas, scroll bars and messages, custom-drawn controls, forms,
// timers and the application with its message queue.
//
// The classes hold the whole window model themselves (bounds, client area, scroll-bar state,
// pending paints, the queue of posted messages); a backend (platform/backend.h) only mirrors it
// onto something a person can see. The headless backend (platform/headless/) keeps each window's
// pixels in memory and runs timers on a virtual clock; the real one puts FLTK windows behind the
// same classes. Code written against this header does not know which one it has.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/tbitmap.h"
#include "platform/tobject.h"
#include "platform/types.h"

namespace vellum {

class TCanvas;
class TForm;
class TWinControl;
class TWindowImpl;

// Messages, with the platform's numbers and parameter layouts.
enum : uint32_t {
  WM_SIZE = 0x0005,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_ERASEBKGND = 0x0014,
  WM_TIMER = 0x0113,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_MOUSEWHEEL = 0x020A,
  WM_USER = 0x0400,
};

// Scroll codes in the low word of WM_HSCROLL/WM_VSCROLL's wParam; the high word carries the
// 16-bit thumb position for SB_THUMBPOSITION and SB_THUMBTRACK.
enum : uint32_t {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};

// Which bar a scroll-bar operation touches.
enum : int32_t { SB_HORZ = 0, SB_VERT = 1, SB_BOTH = 3 };

// EnableScrollBar arrows.
enum : uint32_t { ESB_ENABLE_BOTH = 0, ESB_DISABLE_BOTH = 3 };

// TScrollInfo::fMask.
enum : uint32_t {
  SIF_RANGE = 0x1,
  SIF_PAGE = 0x2,
  SIF_POS = 0x4,
  SIF_DISABLENOSCROLL = 0x8,
  SIF_TRACKPOS = 0x10,
  SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS,
};

// Window styles that change the client area.
enum : uint32_t {
  WS_BORDER = 0x00800000,
  WS_VSCROLL = 0x00200000,
  WS_HSCROLL = 0x00100000,
  WS_EX_CLIENTEDGE = 0x00000200,
  CS_VREDRAW = 0x0001,
  CS_HREDRAW = 0x0002,
};

// Virtual keys that GetKeyState answers for, and the key flags of WM_MOUSEWHEEL's wParam.
enum : int32_t { VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12 };
enum : uint32_t { MK_SHIFT = 0x0004, MK_CONTROL = 0x0008 };

// One notch of the mouse wheel.
inline constexpr int32_t WHEEL_DELTA = 120;

struct TMessage {
  uint32_t Msg = 0;
  uint64_t WParam = 0;
  int64_t LParam = 0;
  int64_t Result = 0;
};

inline constexpr uint64_t MakeWParam(uint16_t Low, uint16_t High) {
  return static_cast<uint64_t>(Low) | (static_cast<uint64_t>(High) << 16);
}
// Two signed 16-bit coordinates, x in the low word (WM_MOUSEWHEEL's screen position).
inline constexpr int64_t MakeLParam(int32_t X, int32_t Y) {
  return static_cast<int64_t>(static_cast<uint32_t>((static_cast<uint32_t>(Y) & 0xFFFF) << 16 |
                                                    (static_cast<uint32_t>(X) & 0xFFFF)));
}
inline constexpr uint16_t LoWord(uint64_t Value) { return static_cast<uint16_t>(Value & 0xFFFF); }
inline constexpr uint16_t HiWord(uint64_t Value) {
  return static_cast<uint16_t>((Value >> 16) & 0xFFFF);
}
inline constexpr int16_t WheelDelta(uint64_t WParam) {
  return static_cast<int16_t>(HiWord(WParam));
}
inline constexpr int16_t LParamX(int64_t LParam) {
  return static_cast<int16_t>(LoWord(static_cast<uint64_t>(LParam)));
}
inline constexpr int16_t LParamY(int64_t LParam) {
  return static_cast<int16_t>(HiWord(static_cast<uint64_t>(LParam)));
}

struct TScrollInfo {
  uint32_t fMask = 0;
  int32_t nMin = 0, nMax = 0;
  uint32_t nPage = 0;
  int32_t nPos = 0, nTrackPos = 0;
};

// What a window's scroll bar is now: the platform's operations below set it and read it back.
struct TScrollBarState {
  bool Visible = false;
  bool Enabled = true;  // arrows enabled
  int32_t Min = 0, Max = 0;
  uint32_t Page = 0;
  int32_t Pos = 0, TrackPos = 0;
};

enum TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorKind : uint8_t { akLeft, akTop, akRight, akBottom };
enum TBorderStyle : uint8_t { bsNone, bsSingle };
enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };
enum TOperation : uint8_t { opInsert, opRemove };

// Component state flags (bit n for TComponentStateFlag n).
enum TComponentStateFlag : uint8_t {
  csLoading,
  csReading,
  csWriting,
  csDestroying,
  csDesigning,
  csFreeNotification,
};
// Control style flags (bit n for TControlStyleFlag n).
enum TControlStyleFlag : uint8_t {
  csAcceptsControls,
  csCaptureMouse,
  csOpaque,
  csFramed,
  csReplicatable,
  csNeedsBorderPaint,
};

// A set of small enumeration values over a 32-bit word.
template <typename E>
class TFlagSet {
 public:
  constexpr TFlagSet() = default;
  constexpr TFlagSet(std::initializer_list<E> Values) {
    for (E v : Values) fBits |= Bit(v);
  }
  constexpr bool Contains(E Value) const { return (fBits & Bit(Value)) != 0; }
  constexpr TFlagSet& Include(E Value) {
    fBits |= Bit(Value);
    return *this;
  }
  constexpr TFlagSet& Exclude(E Value) {
    fBits &= ~Bit(Value);
    return *this;
  }
  constexpr bool Empty() const { return fBits == 0; }
  constexpr uint32_t Bits() const { return fBits; }
  constexpr bool operator==(const TFlagSet&) const = default;

 private:
  static constexpr uint32_t Bit(E Value) { return 1u << static_cast<uint32_t>(Value); }
  uint32_t fBits = 0;
};

using TAnchors = TFlagSet<TAnchorKind>;
using TComponentState = TFlagSet<TComponentStateFlag>;
using TControlStyle = TFlagSet<TControlStyleFlag>;

// A component belongs to its owner, which frees it on its own destruction; a component freed first
// leaves its owner's list. FreeNotification asks to be told (Notification with opRemove) when
// another component goes.
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  TComponent* Owner() const { return fOwner; }
  int32_t ComponentCount() const { return static_cast<int32_t>(fComponents.size()); }
  TComponent* Components(int32_t Index) const { return fComponents.at(Index); }
  const std::string& Name() const { return fName; }
  void SetName(const std::string& Value) { fName = Value; }

  TComponentState ComponentState() const { return fComponentState; }
  // Loading marks the component and everything it owns (and will own until EndLoading) as being
  // read from a stored layout; EndLoading clears the mark and calls Loaded on each.
  void BeginLoading();
  void EndLoading();
  void SetDesigning(bool Value);

  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

 protected:
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  virtual void Loaded() {}
  // Frees the owned components now; a derived destructor calls it when they must go while the
  // owner is still whole.
  void DestroyComponents();

 private:
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  TComponent* fOwner = nullptr;
  std::vector<TComponent*> fComponents;
  std::vector<TComponent*> fFreeNotifies;
  std::string fName;
  TComponentState fComponentState;
};

using TMouseWheelEvent =
    std::function<void(TObject* Sender, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;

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
  TRect BoundsRect() const { return Rect(fLeft, fTop, fLeft + fWidth, fTop + fHeight); }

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
};

struct TCreateParams {
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  uint32_t WindowClassStyle = CS_HREDRAW | CS_VREDRAW;
};

// A window: it exists (HandleAllocated) from HandleNeeded until it is destroyed. Its client area
// excludes the border its creation parameters ask for and every scroll bar shown; a change of the
// client size sends WM_SIZE. Invalidate marks a paint as pending; the message loop delivers it as
// WM_PAINT once the posted messages are through.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  int32_t ControlCount() const { return static_cast<int32_t>(fControls.size()); }
  TControl* Controls(int32_t Index) const { return fControls.at(Index); }

  bool HandleAllocated() const { return fHandleAllocated; }
  // Creates the window (and its parents' first) when it does not exist yet.
  void HandleNeeded();
  void DestroyHandle();
  // Destroys and creates the window again, as a change of its creation parameters needs.
  void RecreateWnd();

  int32_t ClientWidth() const override;
  int32_t ClientHeight() const override;
  TPoint ClientOrigin() const override;
  // Border thickness on each side, from the creation parameters.
  int32_t BorderWidth() const;
  int32_t BorderHeight() const;

  void Invalidate() override;
  void Update() override;
  bool PaintPending() const { return fPaintPending; }

  // Scroll bars. Showing or hiding one changes the client area (and sends WM_SIZE); the other
  // operations only store. Each answers false without a window.
  bool ShowScrollBar(int32_t Bar, bool Show);
  bool EnableScrollBar(int32_t Bar, uint32_t Arrows);
  int32_t SetScrollInfo(int32_t Bar, const TScrollInfo& Info, bool Redraw);
  bool GetScrollInfo(int32_t Bar, TScrollInfo& Info) const;
  int32_t SetScrollPos(int32_t Bar, int32_t Pos, bool Redraw);
  const TScrollBarState& ScrollBar(int32_t Bar) const {
    return Bar == SB_VERT ? fVScroll : fHScroll;
  }

  int32_t TabOrder() const { return fTabOrder; }
  void SetTabOrder(int32_t Value);
  bool TabStop() const { return fTabStop; }
  void SetTabStop(bool Value) { fTabStop = Value; }
  // The enabled, visible tab stops of this window's children, in tab order.
  std::vector<TWinControl*> TabList() const;

  void SetVisible(bool Value) override;
  void SetEnabled(bool Value) override;
  void SetCaption(const std::string& Value) override;
  void SetColor(TColor Value) override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;

  // While disabled (nested), children keep the bounds they are given; enabling realigns them.
  void DisableAlign() { ++fAlignLevel; }
  void EnableAlign();

  // The backend's side of this window, while it exists.
  TWindowImpl* Impl() const { return fImpl.get(); }

 protected:
  virtual void CreateParams(TCreateParams& Params);
  // Creates the window; derived classes run their first-creation work after calling it.
  virtual void CreateWnd();
  virtual void DestroyWnd();
  // Lays the children out by their alignment and anchors; OldWidth/OldHeight is the previous
  // client size (anchored children keep their distance to the edges they are anchored to).
  virtual void AlignControls(int32_t OldWidth, int32_t OldHeight);

  void WndProc(TMessage& Message) override;
  virtual void WMPaint(TMessage& Message);
  virtual void WMEraseBkgnd(TMessage& Message) { Message.Result = 1; }
  virtual void WMSize(TMessage& Message) { Message.Result = 0; }
  virtual void WMHScroll(TMessage& Message) { Message.Result = 0; }
  virtual void WMVScroll(TMessage& Message) { Message.Result = 0; }
  // The default raises OnMouseWheel and answers 1 when its handler took the message.
  virtual void WMMouseWheel(TMessage& Message);
  // Painting proper, after the pending paint was taken; a plain window paints nothing.
  virtual void PaintWindow() {}

 private:
  friend class TControl;
  friend class TApplication;
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  void ClientSizeMaybeChanged(int32_t OldWidth, int32_t OldHeight);
  int32_t Border(int32_t EdgeMetric, int32_t BorderMetric) const;
  void CreateChildHandles();
  TScrollBarState& Bar(int32_t Which) { return Which == SB_VERT ? fVScroll : fHScroll; }

  std::vector<TControl*> fControls;
  std::unique_ptr<TWindowImpl> fImpl;
  bool fHandleAllocated = false;
  bool fPaintPending = false;
  uint32_t fStyle = 0, fExStyle = 0;
  TScrollBarState fHScroll, fVScroll;
  int32_t fTabOrder = -1;
  bool fTabStop = false;
  int32_t fAlignLevel = 0;
};

// A window that draws itself: Paint draws on Canvas, which draws on the window's pixels (a
// 24-bit platform bitmap the size of the client area, kept while the window exists).
class TCustomControl : public TWinControl {
 public:
  explicit TCustomControl(TComponent* AOwner);
  ~TCustomControl() override;

  TCanvas* Canvas();
  // What was painted into the window last; nullptr without a window.
  TBitmap* Surface() { return HandleAllocated() ? &fSurface : nullptr; }

 protected:
  virtual void Paint() {}
  void PaintWindow() override;
  void CreateWnd() override;

 private:
  friend class TWinControl;
  TBitmap fSurface;
};

// A top-level window. Show creates its window and those of its children, runs OnShow and makes
// it visible; the first form shown becomes the application's main form, and closing the main form
// ends the application's loop. A form has no frame of its own: its client area is its bounds.
class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  void Show();
  void Close();
  bool Showing() const { return fShowing; }

  const TNotifyEvent& OnCreate() const { return fOnCreate; }
  void SetOnCreate(TNotifyEvent Value) { fOnCreate = std::move(Value); }
  const TNotifyEvent& OnShow() const { return fOnShow; }
  void SetOnShow(TNotifyEvent Value) { fOnShow = std::move(Value); }
  const TNotifyEvent& OnClose() const { return fOnClose; }
  void SetOnClose(TNotifyEvent Value) { fOnClose = std::move(Value); }

 protected:
  // Runs OnCreate; a form built in code calls it once its controls exist.
  void DoCreate();
  void WndProc(TMessage& Message) override;

 private:
  bool fShowing = false;
  TNotifyEvent fOnCreate, fOnShow, fOnClose;
};

// A timer ticks every Interval milliseconds while it is enabled and has a handler.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value);
  uint32_t Interval() const { return fInterval; }
  void SetInterval(uint32_t Value);
  const TNotifyEvent& OnTimer() const { return fOnTimer; }
  void SetOnTimer(TNotifyEvent Value);
  // Whether the timer ticks now.
  bool Running() const { return fEnabled && fInterval > 0 && fOnTimer != nullptr; }
  // One tick: what the backend calls when the interval has passed.
  void Tick();

 private:
  void Changed();
  bool fEnabled = true;
  uint32_t fInterval = 1000;
  TNotifyEvent fOnTimer;
};

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

// The application: the queue of posted messages, the main form and the default error report.
class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  // Delivers every posted message, then every pending paint, until nothing is pending. Time does
  // not move (the headless backend's clock moves only when asked).
  void ProcessMessages();
  // Runs the message loop until Terminate (or the main form closes).
  void Run();
  void Terminate() { fTerminated = true; }
  bool Terminated() const { return fTerminated; }

  TForm* MainForm() const { return fMainForm; }
  bool MainFormOnTaskBar() const { return fMainFormOnTaskBar; }
  void SetMainFormOnTaskBar(bool Value) { fMainFormOnTaskBar = Value; }
  const std::string& Title() const { return fTitle; }
  void SetTitle(const std::string& Value) { fTitle = Value; }

  // The default error report: OnException when set, else the backend shows the message (a
  // message box in a real window, a line on standard error headless). The application goes on.
  void HandleException(const std::exception& E);
  void SetOnException(TExceptionEvent Value) { fOnException = std::move(Value); }

  void PostMessage(TWinControl* Window, uint32_t Msg, uint64_t WParam, int64_t LParam);
  int32_t PendingMessageCount() const { return static_cast<int32_t>(fQueue.size()); }

 private:
  friend class TForm;
  friend class TWinControl;
  struct TPosted {
    TWinControl* Window;
    TMessage Message;
  };
  bool DeliverPosted();
  bool DeliverPaints();
  void WindowCreated(TWinControl* Window);
  void WindowDestroyed(TWinControl* Window);

  std::vector<TPosted> fQueue;
  std::vector<TWinControl*> fWindows;  // existing windows, in creation order
  TForm* fMainForm = nullptr;
  bool fTerminated = false;
  bool fMainFormOnTaskBar = false;
  std::string fTitle;
  TExceptionEvent fOnException;
};

// The process's application object, made on first use.
TApplication* Application();

// A negative value (high bit set) while the key is held down.
int16_t GetKeyState(int32_t VirtKey);

}  // namespace vellum
