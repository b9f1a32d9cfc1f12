// TIEImageView: the image view control. It owns the displayed image (layer 0 of its layer list),
// the back buffer of the paint pipeline and, once asked for, an I/O and a processing component
// attached to it. Update, which every change of the image or of a display setting ends with,
// recomputes the layout (where the image lies in the client area at the current zoom and origin)
// and asks for a repaint.
//
// The implementation is spread over several sources by concern:
// - ieimageview.cpp: construction, the image model, attachments, Update, selection;
// - ieimageview_layout.cpp: paint coordinates, render rectangles, coordinate tables, conversions;
//   the arithmetic of each axis is TIEViewAxis (ieviewaxis.h), which these files forward to;
// - ieimageview_zoom.cpp: zoom, origin, scroll bars and messages, the wheel, settling, fitting;
// - ieimageview_paint.cpp: the paint pipeline (back buffer, background pass, layers, the copy to
//   the window and the overlays after it).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/bitmap/iemask.h"
#include "imaging/bitmap/ieresample.h"
#include "imaging/view/iecoordtable.h"
#include "imaging/view/ielayer.h"
#include "imaging/view/ieview.h"
#include "imaging/view/ieviewaxis.h"
#include "platform/windows/ttimer.h"

namespace vellum {

class TIEImageIO;
class TIEImageProc;
class TIELiveBackground;

// How the area outside layer 0 is dimmed.
enum TIESoftCropMode : uint8_t { iesfNone, iesfAlphaBlend, iesfGrid, iesfAdd };

// Paint events. Setting Handled in OnDrawBackground keeps the background painter from running.
using TIEOnDrawBackground =
    std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect, bool& Handled)>;
using TIEOnDrawCanvas = std::function<void(TObject* Sender, TCanvas* ACanvas, TRect ARect)>;
using TIEOnDrawLayer = std::function<void(TObject* Sender, TIEBitmap* ABitmap, int32_t LayerIndex)>;

// A rectangle given by its origin and size, in image pixels.
struct TIERectangle {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const TIERectangle&) const = default;
};

using TIEDisplayOptions = TIESet<TIEDisplayOption, uint8_t>;
using TIEImageChangeExEvent = std::function<void(TObject* Sender, int32_t ChangeSource)>;

class TIEImageView : public TIEView {
 public:
  // The value of SetViewXY that leaves a coordinate as it is.
  static constexpr int32_t kKeepView = -99887766;

  explicit TIEImageView(TComponent* AOwner);
  ~TIEImageView() override;

  // -- The image.
  TIEBitmap* GetIEBitmap() override;
  // Turns LegacyBitmap on and answers the platform bitmap that then holds the image (nullptr when
  // its format or size cannot be held there).
  TBitmap* GetBitmap() override;
  bool IsIEBitmapValid(bool ForceImage = false) const;
  int32_t IEBitmap_Width() const;
  int32_t IEBitmap_Height() const;
  // The image's alpha channel, created (opaque) when missing; nullptr without a valid image.
  TIEBitmap* AlphaChannel();
  bool HasAlphaChannel(bool Validate = false);
  // Drops the alpha channel (with Merge, composes the image over Background first), then updates.
  void RemoveAlphaChannel(bool Merge = false);
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  int32_t MinBitmapSize() const { return fMinBitmapSize; }
  void SetMinBitmapSize(int32_t Value) { fMinBitmapSize = Value; }
  bool Modified() const { return fModified; }
  void SetModified(bool Value) { fModified = Value; }
  bool ImageHasContent() const { return fImageHasContent; }
  TIEBitmap* BackBufferIE() const { return fBackBuffer; }
  // The platform bitmap behind the back buffer.
  TBitmap* BackBuffer() const { return fBackBuffer ? fBackBuffer->VclBitmap() : nullptr; }
  // How many compositions of the back buffer were made by shifting it after a scroll.
  int64_t ShiftedCompositions() const { return fShiftedCompositions; }
  // How many compositions laid the background under the first layer row by row as it blended,
  // instead of painting it first (a solid or chessboard background under a transparent image).
  int64_t FusedBackgrounds() const { return fFusedBackgrounds; }

  // -- Painting (ieimageview_paint.cpp).
  // Brings the back buffer up to date for rc (recomposing it only when stale) and copies rc of it
  // to the window.
  void PaintRect(const TRect& rc);
  // Composes the view into ABitmap (ie24RGB, normally of the client's size; its storage becomes a
  // platform bitmap so that the background can be drawn through a canvas), limited to UpdRect
  // (right and bottom included) when given.
  virtual void PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground,
                         bool drawGadgets);
  TIESoftCropMode SoftCrop() const { return fSoftCrop; }
  void SetSoftCrop(TIESoftCropMode Value);
  int32_t SoftCropValue() const { return fSoftCropValue; }
  void SetSoftCropValue(int32_t Value);
  // The layer being text-edited, which is not drawn; -1 for none.
  int32_t TextEditingLayer() const { return fTextEditingLayer; }
  const TIEOnDrawBackground& OnDrawBackground() const { return fOnDrawBackground; }
  void SetOnDrawBackground(TIEOnDrawBackground Value) { fOnDrawBackground = std::move(Value); }
  const TNotifyEvent& OnDrawBackBuffer() const { return fOnDrawBackBuffer; }
  void SetOnDrawBackBuffer(TNotifyEvent Value) { fOnDrawBackBuffer = std::move(Value); }
  const TIEOnDrawLayer& OnDrawLayer() const { return fOnDrawLayer; }
  void SetOnDrawLayer(TIEOnDrawLayer Value) { fOnDrawLayer = std::move(Value); }
  const TIEOnDrawCanvas& OnDrawCanvas() const { return fOnDrawCanvas; }
  void SetOnDrawCanvas(TIEOnDrawCanvas Value) { fOnDrawCanvas = std::move(Value); }
  const TNotifyEvent& OnPaint() const { return fOnPaint; }
  void SetOnPaint(TNotifyEvent Value) { fOnPaint = std::move(Value); }

  // -- Attached components, created on first use and owned by the view.
  TIEImageIO* IO();
  TIEImageProc* Proc();

  // -- Layers.
  int32_t LayersCount() const { return static_cast<int32_t>(fLayers.size()); }
  int32_t LayersCurrent() const { return fLayersCurrent; }
  TIELayer* CurrentLayer() const;
  // Raises "Index out of bounds (%d)" outside 0 .. LayersCount() - 1.
  TIELayer* GetLayer(int32_t idx) const;
  const TIERectangle& LayersRect() const { return fLayersRect; }
  // Makes layer idx the current one; raises "Index out of bounds (%d)" outside the list.
  virtual void SetLayersCurrent(int32_t idx);

  // -- Stored options of interaction and display.
  TIEKeyInteract KeyInteract() const { return fKeyInteract; }
  virtual void SetKeyInteract(TIEKeyInteract Value) { fKeyInteract = Value; }
  TIEMouseInteract MouseInteractGeneral() const { return fMouseInteractGeneral; }
  virtual void SetMouseInteractGeneral(TIEMouseInteract Value) { fMouseInteractGeneral = Value; }
  // iessAlt_InvertWheel: the wheel acts as with Alt held (a scrolling wheel goes sideways).
  TIEShiftKeyLock ShiftKeyLock() const { return fShiftKeyLock; }
  void SetShiftKeyLock(TIEShiftKeyLock Value) { fShiftKeyLock = Value; }
  // The image kept in platform-bitmap storage, so that Bitmap() can hand it out.
  virtual bool GetLegacyBitmap() const { return fLegacyBitmap; }
  virtual void SetLegacyBitmap(bool Value);
  bool LegacyBitmap() const { return GetLegacyBitmap(); }
  // Images load synchronously here; the option is kept for programs that set it.
  bool AsyncLoading() const { return fAsyncLoading; }
  void SetAsyncLoading(bool Value) { fAsyncLoading = Value; }
  // This view draws no toolbars and no rulers (their areas stay 0); the choices are kept.
  TIEAutoToolbars AutoToolbars() const { return fAutoToolbars; }
  void SetAutoToolbars(TIEAutoToolbars Value) { fAutoToolbars = Value; }
  TIERulerDirs ShowRulers() const { return fShowRulers; }
  void SetShowRulers(TIERulerDirs Value) { fShowRulers = Value; }

  // -- Update and changes.
  void Update() override;
  // Update without invalidating the control.
  void UpdateNoPaint();
  void ImageChange(int32_t ChangeSource) override;
  void Clear();
  void Blank();
  void ClearAll();
  bool IsEmpty(bool QuickCheck = false);

  // -- Background.
  void SetBackground(TColor Value) override;
  TColor BackgroundOuter() const { return fBackgroundOuter; }
  void SetBackgroundOuter(TColor Value);
  // Paints the view's background into (0, 0, iWidth, iHeight) of ACanvas, with no image over it;
  // -1, -1 stands for the control's Width and Height.
  void DrawBackgroundToCanvas(TCanvas* ACanvas, int32_t iWidth = -1, int32_t iHeight = -1);

  // -- Client area: the platform's with a parent window and a window; else 50 (or the bounds when
  // painting off screen).
  int32_t ClientWidth() const override;
  int32_t ClientHeight() const override;
  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  TIEDisplayOptions DisplayOptions() const { return fDisplayOptions; }
  void SetDisplayOptions(TIEDisplayOptions Value) { fDisplayOptions = Value; }

  // -- Layout.
  double Zoom() const { return GetZoom(); }
  double ZoomX() const { return fXAxis.Zoom(); }
  double ZoomY() const { return fYAxis.Zoom(); }
  void SetZoomX(double Value) { DoSetZoom(1, Value); }
  void SetZoomY(double Value) { DoSetZoom(2, Value); }
  int32_t ViewX() const { return fXAxis.View; }
  int32_t ViewY() const { return fYAxis.View; }
  int32_t OffsetX() const { return fXAxis.Off; }
  int32_t OffsetY() const { return fYAxis.Off; }
  int32_t ExtentX() const { return fXAxis.Ext; }
  int32_t ExtentY() const { return fYAxis.Ext; }
  // The geometry of each axis, as the last layout and render left it.
  const TIEViewAxis& AxisX() const { return fXAxis; }
  const TIEViewAxis& AxisY() const { return fYAxis; }
  bool Center() const {
    return fImageHorizAlignment == iehCenter && fImageVertAlignment == ievCenter;
  }
  void SetCenter(bool Value);
  TIEHAlign ImageHorizAlignment() const { return fImageHorizAlignment; }
  void SetImageHorizAlignment(TIEHAlign Value);
  TIEVAlign ImageVertAlignment() const { return fImageVertAlignment; }
  void SetImageVertAlignment(TIEVAlign Value);
  int32_t ViewportWidth() const;
  int32_t ViewportHeight() const;
  virtual void CalcPaintCoords();
  void GetRenderRectangles(int32_t& xDst, int32_t& yDst, int32_t& dxDst, int32_t& dyDst,
                           int32_t& xSrc, int32_t& ySrc, int32_t& dxSrc, int32_t& dySrc);
  void UpdateRenderCoords();
  int32_t SnapViewX(int32_t v) const;
  int32_t SnapViewY(int32_t v) const;
  int32_t XScr2Bmp(int32_t x, bool CurrentLayer = false) const;
  int32_t YScr2Bmp(int32_t y, bool CurrentLayer = false) const;
  int32_t XBmp2Scr(int32_t x, bool CurrentLayer = false) const;
  int32_t YBmp2Scr(int32_t y, bool CurrentLayer = false) const;
  TRect RectScr2Bmp(const TRect& R) const;
  TRect RectBmp2Scr(const TRect& R) const;
  // The painter's column and row tables: the image column (row) of each destination column (row)
  // from OffsetX (OffsetY) on; the stored part covers the client area.
  int32_t* XScr2BmpTable() { return fXAxis.Table.Scr2BmpTable(); }
  int32_t* YScr2BmpTable() { return fYAxis.Table.Scr2BmpTable(); }
  int32_t XScr2BmpTableLength() const { return fXAxis.Table.Scr2BmpStored(); }
  int32_t YScr2BmpTableLength() const { return fYAxis.Table.Scr2BmpStored(); }
  // How many times the coordinate tables were set up (their key changed).
  int64_t CoordTableRebuilds() const { return fCoordTableRebuilds; }

  // -- Zoom, origin, scrolling.
  double GetZoom() const override { return fXAxis.Zoom(); }
  void SetZoom(double Value) override { DoSetZoom(3, Value); }
  int32_t GetViewX() const override { return fXAxis.View; }
  void SetViewX(int32_t Value) override { SetViewXY(Value, kKeepView); }
  int32_t GetViewY() const override { return fYAxis.View; }
  void SetViewY(int32_t Value) override { SetViewXY(kKeepView, Value); }
  void SetViewXY(int32_t x, int32_t y);
  void GetMaxViewXY(int32_t& mx, int32_t& my);
  void GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative = false) const;
  void CenterImage();
  // axis: 1 = x, 2 = y, 3 = both.
  void DoSetZoom(int32_t axis, double Value);
  void ApplyZoomKeepCentre(int32_t axis, double Value);
  void ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center = true);
  bool DoHorizScroll(TIEScrollCommand command, int32_t Position);
  bool DoVertScroll(TIEScrollCommand command, int32_t Position);
  using TIEView::ApplyMouseWheel;
  void ApplyMouseWheel(int32_t Direction, int32_t X, int32_t Y, uint32_t KeyFlags) override;
  void DoViewChange(int32_t Change) override;
  int32_t ViewStable() const { return fViewStable; }
  int32_t SelStable() const { return fSelStable; }
  int32_t DelayZoomTicks() const { return fDelayZoomTicks; }
  void SetDelayZoomTicks(int32_t Value) { fDelayZoomTicks = Value; }
  double RXScroll() const { return fXAxis.RScroll; }
  double RYScroll() const { return fYAxis.RScroll; }
  TResampleFilter ZoomFilter() const { return fZoomFilter; }
  void SetZoomFilter(TResampleFilter Value) { fZoomFilter = Value; }
  bool DelayZoomFilter() const { return fDelayZoomFilter; }
  void SetDelayZoomFilter(bool Value) { fDelayZoomFilter = Value; }
  // Smooth zoom (off by default): the view chooses the filter by the zoom instead of taking
  // ZoomFilter: an area average below 100 %, bilinear from there up to NearestZoomLimit (400 % by
  // default), and nearest pixels above it, so that single pixels can be inspected.
  bool SmoothZoom() const { return fSmoothZoom; }
  void SetSmoothZoom(bool Value);
  double NearestZoomLimit() const { return fNearestZoomLimit; }
  void SetNearestZoomLimit(double Value);
  // The filter a paint at the current zoom asks for: ZoomFilter, or smooth zoom's choice.
  TResampleFilter ActiveZoomFilter() const;
  // The memory each image layer's filtered zoom may keep in tiles, in megabytes (128 by default,
  // 0: only what the last paint needs beyond the tiles kept so far); past it the tiles farthest
  // from what shows go first.
  int32_t ZoomCacheMegabytes() const { return fZoomCacheMegabytes; }
  void SetZoomCacheMegabytes(int32_t Value);
  // Asks for the tiles around what shows to be computed while the view is idle, in small steps
  // through posted messages (TIEZoomCache::FillIdle). Called by the layers after a filtered paint.
  void ScheduleZoomFill();
  TIELayersFastDrawing LayersFastDrawing() const { return fLayersFastDrawing; }
  void SetLayersFastDrawing(TIELayersFastDrawing Value) { fLayersFastDrawing = Value; }

  // -- Fitting.
  bool AutoFit() const { return fAutoStretch && fAutoShrink; }
  void SetAutoFit(bool Value);
  bool AutoShrink() const { return fAutoShrink; }
  void SetAutoShrink(bool Value);
  bool AutoStretch() const { return fAutoStretch; }
  void SetAutoStretch(bool Value);
  TIEFitMode FitMode() const { return fFitMode; }
  void SetFitMode(TIEFitMode Value);
  double FitCropping() const { return fFitCropping; }
  void SetFitCropping(double Value);
  void CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge, int32_t& BottomEdge,
                 bool NoVertSB, bool NoHorizSB) const;
  double GetIdealZoom(double Cropping = 0) const;
  void GetIdealZoom(double& x, double& y, bool IgnoreScrollBars) const;
  double GetIdealZoom(bool CanStretch, bool CanShrink, TIEFitMode FitMode) const;
  void Fit(bool StretchSmall = true, double Cropping = 0);
  void Stretch();
  void FitToWidth();
  void FitToHeight();

  // -- Selection: a rectangle of the image in its mask (the image's size, non-zero inside).
  // x2, y2 exclusive; clipped to the image. An empty result leaves nothing selected.
  void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void DeSelect();
  bool Selected() const { return fSelected; }
  // The mask has the image's size while a selection exists and no size otherwise.
  TIEMask* SelectionMask() { return &fSelectionMask; }

  // -- Events.
  const TIEProgressEvent& OnProgress() const { return fOnProgress; }
  virtual void SetOnProgress(TIEProgressEvent Value);
  const TNotifyEvent& OnFinishWork() const { return fOnFinishWork; }
  virtual void SetOnFinishWork(TNotifyEvent Value);
  // Handed to the processing component when it is created.
  const TIESaveUndoEvent& OnSaveUndo() const { return fOnSaveUndo; }
  void SetOnSaveUndo(TIESaveUndoEvent Value) { fOnSaveUndo = std::move(Value); }
  const TIEUndoRedoEvent& OnUndoRedo() const { return fOnUndoRedo; }
  void SetOnUndoRedo(TIEUndoRedoEvent Value) { fOnUndoRedo = std::move(Value); }
  // What the view's processing component is doing: set by the component from the start of an
  // operation's work to its end, ietUnknown otherwise.
  TIETask ProgressTask() const { return fProgressTask; }
  void SetProgressTask(TIETask Value) { fProgressTask = Value; }
  const TNotifyEvent& OnImageChange() const { return fOnImageChange; }
  void SetOnImageChange(TNotifyEvent Value) { fOnImageChange = std::move(Value); }
  const TIEImageChangeExEvent& OnImageChangeEx() const { return fOnImageChangeEx; }
  void SetOnImageChangeEx(TIEImageChangeExEvent Value) { fOnImageChangeEx = std::move(Value); }

 protected:
  void InitializeView() override;
  void DestroyWnd() override;
  void WndProc(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override { Message.Result = 0; }
  void WMHScroll(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  void Paint() override;

  // One background pass of PaintToEx; Layer is the layer about to be drawn (nullptr after them).
  void PaintBackgroundPass(TIEBitmap* ABitmap, const TRect* UpdRect, TIELayer* Layer,
                           bool ImageRectOnly, TColor Colour, bool Transparent);
  // The rows of the background for the first layer's blend to lay under itself, when the style
  // repeats down the rows and nothing else draws under the layer; false when the background must
  // be painted first.
  bool FusedBackgroundRows(TIEBitmap* ABitmap, TIELayer* Layer, bool Transparent,
                           TIEBackgroundRows& Rows);
  // The background of UpdRect (all of ABitmap when null) outside what the blend filled.
  void PaintBackgroundAround(TIEBitmap* ABitmap, const TRect* UpdRect, TIELayer* Layer,
                             bool Transparent, const TIERect& Filled);
  // Called after each layer is drawn, before OnDrawLayer; for descendants.
  virtual void LayerPainted(TIEBitmap* ABitmap, int32_t LayerIndex) {
    (void)ABitmap;
    (void)LayerIndex;
  }
  void ApplySoftCrop(TIEBitmap* ABitmap, const TRect* UpdRect);
  // The blurred copy of the image behind iebsBlurredImage, rebuilt when stale; it is kept at the
  // control's Width and Height, border and scroll bars included.
  TIEBitmap* LiveBackgroundBitmap();
  void PaintVersionCaption(TCanvas* ACanvas);
  void PaintDebugInfo(TCanvas* ACanvas);

  bool ShowsBlankDesignView() const;
  bool Loading() const;
  void RefreshLayersRect();
  void CalcRenderRects();
  void BuildCoordTables();
  // The room the scroll bars are decided in (a window is needed for it).
  TIEBarRoom BarRoom() const;
  // The room of each axis for the origin's limits with the bars shown now.
  TIEAxisRoom AxisRoomX() const;
  TIEAxisRoom AxisRoomY() const;
  // Settles the scroll bars, lowers an origin above its limit and sets the bars; returns the
  // layout it settled on.
  TIEBarLayout UpdateOriginAndScrollBars();
  void ScrollMessage(const TMessage& Message, bool Vertical);
  bool DoScroll(bool Vertical, TIEScrollCommand command, int32_t Position);
  void AutoFitStep();
  // Starts (or with Reset, cancels) the countdown after a scroll or zoom.
  void StartSettleCountdown(bool Reset, bool FromZoom);
  // One step of the countdown: a tick of the settle timer, or the end of a paint.
  void SettleTick();
  // The Update of the settle countdown, with fSettleUpdate set.
  void SettleUpdate();
  // OnViewChanging's say on a new value (the value itself when no handler is set).
  double ViewChanging(int32_t Change, double Value);
  void HideBothScrollBars();

  // -- Image model.
  TIEBitmap* fIEBitmap = nullptr;  // owned by layer 0
  bool fIEBitmapValid = true;
  int32_t fBitmapWidth = 0, fBitmapHeight = 0;
  std::vector<std::unique_ptr<TIELayer>> fLayers;
  int32_t fLayersCurrent = 0;
  TIERectangle fLayersRect{0, 0, 1, 1};
  std::unique_ptr<TIEImageIO> fImageIO;
  std::unique_ptr<TIEImageProc> fImageProc;
  bool fIsUpdating = false;
  // Set around the Updates of the settle countdown, which change how the image is drawn, never the
  // image itself: the zoom caches stay.
  bool fSettleUpdate = false;
  bool fUpdateInsideUpdate = false;
  bool fFullUpdateRequest = true;
  bool fBlockPaint = false;
  bool fUpdateInvalidate = true;
  bool fNeedUpdateLiveBackground = true;
  bool fImageHasContent = false;
  bool fModified = false;
  bool fEnableAlphaChannel = true;
  bool fPendingLayersChange = false;
  int32_t fUpdate_MaskCache = -1;
  int32_t fMinBitmapSize = 2;
  TIEDisplayOptions fDisplayOptions{iedoMaintainAROnZoomSelect};
  TColor fBackgroundOuter = clNone;
  std::unique_ptr<TIEBitmap> fBackBufferOwned;
  std::unique_ptr<TIELiveBackground> fLiveBackground;
  TResampleFilter fZoomFilter = rfNone;
  bool fDelayZoomFilter = false;
  bool fSmoothZoom = false;
  double fNearestZoomLimit = 400;
  TIELayersFastDrawing fLayersFastDrawing = iefDelayed;
  int32_t fLayersCaching = 0;
  bool fDestroying = false;
  bool fToolbarsMessagePosted = false;
  bool fZoomFillPosted = false;
  int32_t fZoomCacheMegabytes = 128;
  TIEKeyInteract fKeyInteract{iekScroll,    iekPageScroll, iekZoom,
                              iekSelection, iekLayers,     iekEditing};
  TIEMouseInteract fMouseInteractGeneral;
  TIEShiftKeyLock fShiftKeyLock;
  bool fLegacyBitmap = false;
  bool fAsyncLoading = false;
  TIEAutoToolbars fAutoToolbars;
  TIERulerDirs fShowRulers;

  // -- Geometry: zoom, origin, placement, render span, scroll ratio and table of each axis.
  TIEViewAxis fXAxis, fYAxis;
  TIEHAlign fImageHorizAlignment = iehCenter;
  TIEVAlign fImageVertAlignment = ievCenter;
  bool fAutoStretch = false, fAutoShrink = false;
  TIEFitMode fFitMode = iefmBoth;
  double fFitCropping = 0;
  bool fTempDisableAutoFit = false;
  // The key of the table cache: zoom per axis, destination size, layers size and the stored
  // window sizes. A zoom of -1 never matches, so the first build always runs.
  struct TLutKey {
    double ZoomX = -1, ZoomY = -1;
    int32_t RW = -1, RH = -1, MaxLayerWidth = -1, MaxLayerHeight = -1, StoredX = -1, StoredY = -1;
    bool operator==(const TLutKey&) const = default;
  };
  TLutKey fLutLast;
  int64_t fCoordTableRebuilds = 0;
  int32_t fViewStable = 0, fSelStable = 0;
  int32_t fDelayZoomTicks = 4;
  int32_t fDelayAniSelTicks = 2;
  std::unique_ptr<TTimer> fSettleTimer;

  // -- Selection.
  TIEMask fSelectionMask;
  bool fSelected = false;

  // -- Painting.
  TIESoftCropMode fSoftCrop = iesfNone;
  int32_t fSoftCropValue = 60;
  int32_t fTextEditingLayer = -1;
  TWindowImpl* fOldHandle = nullptr;
  int32_t fPaintDepth = 0;  // compositions of the back buffer running (nested by handlers)
  // The last full composition of the back buffer, for scrolls that shift it (ieimageview_scroll).
  struct TComposition {
    uint64_t Epoch = 0, ImageStamp = 0, AlphaStamp = 0;
    const TIEBitmap* Image = nullptr;
    int32_t Width = 0, Height = 0, OffX = 0, OffY = 0, RX = 0, RY = 0, ZoomedX = 0, ZoomedY = 0;
    int32_t OriginX = 0, OriginY = 0;
    double ZoomX = 0, ZoomY = 0;
    bool Settled = false;
    bool operator==(const TComposition&) const = default;
  };
  TComposition fComposed;
  bool fComposedValid = false;
  int64_t fShiftedCompositions = 0;
  int64_t fFusedBackgrounds = 0;
  std::unique_ptr<TBitmap> fBackgroundPeriod;  // one period of rows of a repeating background
  // The composition the view would make now, with OriginX/OriginY its drawn origin.
  TComposition CurrentComposition();
  // Moves the back buffer's pixels after a scroll and composes only the strips it uncovered, where
  // that gives exactly what a full composition would; false (nothing done) otherwise.
  bool ComposeByShift(const TRect& rc);
  bool fPaintDeferred = false;  // a paint asked for during one, repainted when it ends
  TIEOnDrawBackground fOnDrawBackground;
  TNotifyEvent fOnDrawBackBuffer;
  TIEOnDrawLayer fOnDrawLayer;
  TIEOnDrawCanvas fOnDrawCanvas;
  TNotifyEvent fOnPaint;

  // -- Events.
  TIEProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
  TIESaveUndoEvent fOnSaveUndo;
  TIEUndoRedoEvent fOnUndoRedo;
  TIETask fProgressTask = ietUnknown;
  TNotifyEvent fOnImageChange;
  TIEImageChangeExEvent fOnImageChangeEx;
};

}  // namespace vellum
