// TWinControl: a control that is a window. The class holds the whole window model (bounds,
// client area, scroll-bar state, pending paints); a backend (platform/windows/backend.h) only
// mirrors it onto something a person can see, so code written against it does not know whether it
// runs headless or in a real window.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/tcontrol.h"

namespace vellum {

class TWindowImpl;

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
  void SetCursor(TCursor Value) override;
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
  // WM_KEYDOWN and WM_KEYUP raise OnKeyDown and OnKeyUp with the modifiers GetKeyState reports.
  virtual void WMKeyDown(TMessage& Message);
  virtual void WMKeyUp(TMessage& Message);
  // The button and move messages (client coordinates in lParam, MK_ flags in wParam) raise
  // OnMouseDown, OnMouseMove and OnMouseUp. With csCaptureMouse in ControlStyle a press captures
  // the mouse and the release of every button lets it go.
  virtual void WMMouse(TMessage& Message);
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

}  // namespace vellum
