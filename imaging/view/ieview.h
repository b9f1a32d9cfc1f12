// TIEView: the base of the image view control. It holds what does not depend on how the image is
// stored: the background settings the painter draws behind and around the image, the two lock
// counters, the registry through which attached components learn that the view's bitmap changed
// or that the view goes away, the scroll-bar and mouse-wheel parameters, the window style and the
// scroll-bar operations. TIEImageView implements the geometry and the image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap/color/iecolors.h"
#include "imaging/view/ieviewparams.h"
#include "imaging/view/ieviewtypes.h"
#include "platform/drawing/tcanvas.h"
#include "platform/windows/inputtranslation.h"
#include "platform/windows/tcustomcontrol.h"

namespace vellum {

class TIEBitmap;

// One registered bitmap-change callback; its address is the handle given to the caller.
struct TIEBitmapChangeRecord {
  TIEBitmapChangeEvent Event;
  bool Removed = false;  // taken out of the registry while a round of calls holds it
};

// Whether a view (or a component) still exists: taken before a call out to users' code, which may
// free the view, and asked after it.
using TIEAlive = TAlive;

class TIEView : public TCustomControl {
 public:
  explicit TIEView(TComponent* AOwner);
  ~TIEView() override;

  // -- Virtual operations of the view, in their order.
  virtual void InitializeView() = 0;
  virtual void SetBackground(TColor Value);
  virtual TBitmap* GetBitmap() { return nullptr; }
  virtual TIEBitmap* GetIEBitmap() { return nullptr; }
  // Direction -1 for a notch away from the user, +1 towards; X, Y in client coordinates; KeyFlags
  // the modifiers held (MK_SHIFT, MK_CONTROL, MK_ALT), as WM_MOUSEWHEEL carries them.
  virtual void ApplyMouseWheel(int32_t Direction, int32_t X, int32_t Y, uint32_t KeyFlags) = 0;
  // A notch with the modifiers held now.
  void ApplyMouseWheel(int32_t Direction, int32_t X, int32_t Y) {
    ApplyMouseWheel(Direction, X, Y, CurrentKeyFlags());
  }
  virtual void DoViewGesture() {}
  virtual void ShowDesignPreview() {}
  virtual void SetScrollBars(TScrollStyle Value);
  virtual double GetZoom() const = 0;
  virtual void SetZoom(double Value) = 0;
  virtual int32_t GetViewX() const = 0;
  virtual void SetViewX(int32_t Value) = 0;
  virtual int32_t GetViewY() const = 0;
  virtual void SetViewY(int32_t Value) = 0;
  virtual void DoViewChange(int32_t Change);
  virtual void LockPaint();
  virtual int32_t UnlockPaint();
  virtual int32_t NPUnlockPaint();
  virtual void LockUpdate();
  virtual int32_t UnlockUpdate();
  virtual void ImageChange(int32_t ChangeSource) { (void)ChangeSource; }
  virtual void CallBitmapChangeEvents(TIEChangeType Change);
  virtual bool HasParentWindow() const;

  // -- Properties.
  std::string LibraryVersion() const;
  void SetLibraryVersion(const std::string&) {}
  bool DrawVersion() const { return fDrawVersion; }
  void SetDrawVersion(bool Value);
  TIEDesignTimeView DesignTimeView() const { return fDesignPreview; }
  void SetDesignTimeView(TIEDesignTimeView Value);
  TIEDrawDebugInfo DrawDebugInfo() const { return fDrawDebugInfo; }
  void SetDrawDebugInfo(TIEDrawDebugInfo Value);
  TIEBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  TIEGDIPlusGradient GradientDir() const { return fGradientDir; }
  void SetGradientDir(TIEGDIPlusGradient Value);
  TColor GradientEndColor() const { return fGradientEndColor; }
  void SetGradientEndColor(TColor Value);
  TColor BackgroundColor2() const { return fBackgroundColor2; }
  void SetBackgroundColor2(TColor Value);
  TPicture* Wallpaper() const { return fWallpaper.get(); }
  // Copies the picture; nullptr leaves an empty one.
  void SetWallpaper(const TPicture* Value);
  TIEWallpaperStyle WallpaperStyle() const { return fWallpaperStyle; }
  void SetWallpaperStyle(TIEWallpaperStyle Value);
  TIEMouseWheelParams* MouseWheelParams() const { return fMouseWheelParams.get(); }
  void SetMouseWheelParams(const TIEMouseWheelParams* Value) { fMouseWheelParams->Assign(Value); }
  TIEMouseWheelParams* MouseWheelParamsAlt() const { return fMouseWheelParamsAlt.get(); }
  void SetMouseWheelParamsAlt(const TIEMouseWheelParams* Value) {
    fMouseWheelParamsAlt->Assign(Value);
  }
  int32_t OuterMargin() const { return fOuterMargin; }
  void SetOuterMargin(int32_t Value);
  TScrollStyle ScrollBars() const { return fScrollBars; }
  TBorderStyle BorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);
  bool Ctl3D() const { return fCtl3D; }
  void SetCtl3D(bool Value);
  bool ParentCtl3D() const { return fParentCtl3D; }

  TColor Background() const { return fBackground; }
  TColor HighlightColor() const { return fHighlightColor; }
  void SetHighlightColor(TColor Value) { fHighlightColor = Value; }
  TIEUpdateReason UpdateReason() const { return fUpdateReason; }
  void SetUpdateReason(TIEUpdateReason Value) { fUpdateReason = Value; }
  // ssBoth, ssHorizontal or ssVertical after the bars shown now; ssNone when none is.
  TScrollStyle CurrentScrollBars() const;
  bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool Value);
  TIEScrollBarParams* HScrollBarParams() const { return fHScrollBarParams.get(); }
  TIEScrollBarParams* VScrollBarParams() const { return fVScrollBarParams.get(); }
  int32_t LockPaintCount() const { return fLockPaint; }
  int32_t LockUpdateCount() const { return fLockUpdate; }
  // Upper limit in percent of the zoom steps the wheel makes; 0 for none.
  int32_t MaxZoom() const { return fMaxZoom; }
  void SetMaxZoom(int32_t Value) { fMaxZoom = Value; }
  int32_t ChessboardSize() const { return fChessboardSize; }
  TBrushStyle ChessboardBrushStyle() const { return fChessboardBrushStyle; }
  int32_t DrawFontSize() const { return fDrawFontSize; }
  TColor DrawFontColor() const { return fDrawFontColor; }
  double DrawFontOpacity() const { return fDrawFontOpacity; }
  bool UserAction() const { return fUserAction; }
  void SetUserAction(bool Value) { fUserAction = Value; }

  TBitmap* Bitmap() { return GetBitmap(); }
  TIEBitmap* IEBitmap() { return GetIEBitmap(); }

  // -- Events.
  const TIEZoomEvent& OnZoomIn() const { return fOnZoomIn; }
  void SetOnZoomIn(TIEZoomEvent Value) { fOnZoomIn = std::move(Value); }
  const TIEZoomEvent& OnZoomOut() const { return fOnZoomOut; }
  void SetOnZoomOut(TIEZoomEvent Value) { fOnZoomOut = std::move(Value); }
  const TIEViewChangeEvent& OnViewChange() const { return fOnViewChange; }
  void SetOnViewChange(TIEViewChangeEvent Value) { fOnViewChange = std::move(Value); }
  const TIEViewChangingEvent& OnViewChanging() const { return fOnViewChanging; }
  void SetOnViewChanging(TIEViewChangingEvent Value) { fOnViewChanging = std::move(Value); }
  const TIEKeyboardShortcutEvent& OnKeyboardShortcut() const { return fOnKeyboardShortcut; }
  void SetOnKeyboardShortcut(TIEKeyboardShortcutEvent Value) {
    fOnKeyboardShortcut = std::move(Value);
  }
  const TNotifyEvent& OnShowDialog() const { return fOnShowDialog; }
  void SetOnShowDialog(TNotifyEvent Value) { fOnShowDialog = std::move(Value); }
  const TNotifyEvent& OnActionExecute() const { return fOnActionExecute; }
  void SetOnActionExecute(TNotifyEvent Value) { fOnActionExecute = std::move(Value); }
  const TNotifyEvent& OnViewGesture() const { return fOnViewGesture; }
  void SetOnViewGesture(TNotifyEvent Value) { fOnViewGesture = std::move(Value); }

  // -- Methods.
  // Marks the back buffer stale and invalidates ARect; with UpdateNow paints at once.
  void UpdateRect(const TRect& ARect, bool UpdateNow);
  TCanvas* GetCanvas() { return Canvas(); }
  // Square size and brush of the chessboard; a colour that is clNone stays as it is.
  void SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle, TColor Color1, TColor Color2);
  void SetDrawTextProperties(int32_t FontSize, TColor FontColor, double FontOpacity);
  TIEBitmapChangeHandle RegisterBitmapChangeEvent(TIEBitmapChangeEvent CallbackMethod);
  // An unknown or null handle is ignored.
  void RemoveBitmapChangeEvent(TIEBitmapChangeHandle CallbackHandle);
  int32_t BitmapChangeEventCount() const { return static_cast<int32_t>(fBmpChange.size()); }
  virtual std::string GetDebugInfo() const;

  // -- Scroll-bar operations; Kind names the bars touched (ssBoth: both).
  void IEShowScrollBar(TScrollStyle Kind, bool Show);
  // Enabled: range 0..65535 with Page and Pos; otherwise an empty, disabled bar. Shows the bar.
  void IESetScrollBar(TScrollStyle Kind, bool Enabled, double Page, double Pos);
  static TIEScrollCommand ScrollCodeToCommand(uint32_t Code);

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  void WMMouseWheel(TMessage& Message) override;

  TBorderStyle fBorderStyle = bsSingle;
  // Shared with the rounds of calls running, so that a record removed (or the view freed) by a
  // callback stays whole until its round is done with it.
  std::vector<std::shared_ptr<TIEBitmapChangeRecord>> fBmpChange;
  TColor fHighlightColor = 0x003539E5;
  TIEUpdateReason fUpdateReason = ieurDefault;
  TNotifyEvent fOnShowDialog, fOnActionExecute;
  std::unique_ptr<TIEMouseWheelParams> fMouseWheelParams;
  std::unique_ptr<TIEMouseWheelParams> fMouseWheelParamsAlt;
  TNotifyEvent fOnViewGesture;
  bool fInitialized = false;
  TIEDesignTimeView fDesignPreview = dvDemoPreview;
  TColor fBackground = clBtnFace;
  TIEBackgroundStyle fBackgroundStyle = iebsSolid;
  TIEGDIPlusGradient fGradientDir = gpgVertical;
  TColor fGradientEndColor = clBtnShadow;
  TColor fBackgroundColor2 = clNone;
  int32_t fMaxZoom = 0;
  bool fDrawVersion = false;
  TIEDrawDebugInfo fDrawDebugInfo = diNever;
  int32_t fDrawFontSize = 16;
  TColor fDrawFontColor = clYellow;
  double fDrawFontOpacity = 0.66;
  int32_t fOuterMargin = 0;
  int32_t fChessboardSize = 16;
  TBrushStyle fChessboardBrushStyle = bsSolid;
  bool fUpdateBackBuffer = false;
  // Counts the requests to recompose for reasons other than a scroll (Update, UpdateRect): a
  // composition recorded under another count cannot be shifted into a new one.
  uint64_t fComposeEpoch = 0;
  TIEBitmap* fBackBuffer = nullptr;  // owned by TIEImageView
  TIEZoomEvent fOnZoomIn, fOnZoomOut;
  bool fUserAction = false;
  TIEViewChangeEvent fOnViewChange;
  TIEViewChangingEvent fOnViewChanging;
  TIEKeyboardShortcutEvent fOnKeyboardShortcut;
  std::unique_ptr<TPicture> fWallpaper;
  TIEWallpaperStyle fWallpaperStyle = iewoNormal;
  TScrollStyle fScrollBars = ssBoth;
  bool fHScrollBarVisible = false;
  std::unique_ptr<TIEScrollBarParams> fHScrollBarParams;
  bool fVScrollBarVisible = false;
  std::unique_ptr<TIEScrollBarParams> fVScrollBarParams;
  bool fScrollBarsAlwaysVisible = false;
  int32_t fLockPaint = 0;
  int32_t fLockUpdate = 0;
  bool fCtl3D = false;
  bool fParentCtl3D = false;

  // Tells every registered callback, once, that the view goes; the image view calls it first
  // thing in its destructor, so that callbacks see the whole view.
  void NotifyDestroying();

 private:
  void ComponentStuffChanged();
  void PaintNow();
};

}  // namespace vellum
