#include "imaging/view/ieimageview.h"

#include <algorithm>
#include <cstdio>

#include "imaging/io/ieimageio.h"
#include "imaging/proc/ieimageproc.h"
#include "imaging/view/iebackground.h"
#include "imaging/view/iezoomcache.h"
#include "platform/windows/tapplication.h"

namespace vellum {

namespace {

// Posted at the end of every Update; its handler refreshes floating toolbars, which this view
// does not show.
constexpr uint32_t kIEMsgUpdateToolbars = 0x1F59;
// A step of computing the zoom caches' tiles around what shows.
constexpr uint32_t kIEMsgZoomFill = 0x1F5A;
// Zoomed pixels a step computes: a few milliseconds, so that input in between is not held up.
constexpr int64_t kZoomFillStep = int64_t{1} << 18;
constexpr uint32_t kSettleInterval = 210;

}  // namespace

TIEImageView::TIEImageView(TComponent* AOwner) : TIEView(AOwner) {
  // Nothing the constructor sets may update; the last step does, without a window.
  LockUpdate();
  SetTabStop(false);

  auto bitmap = std::make_unique<TIEBitmap>();
  bitmap->SetOwner(this);
  bitmap->SetLocation(ieFile);
  bitmap->Allocate(1, 1, ie24RGB, -1.0, 255);
  fIEBitmap = bitmap.get();
  fIEBitmapValid = true;
  fLayersRect = {0, 0, fIEBitmap->Width(), fIEBitmap->Height()};

  auto layer = std::make_unique<TIEImageLayer>(this, std::move(bitmap));
  layer->SetVisibleBox(false);
  layer->SetLocked(true);
  fLayers.push_back(std::move(layer));
  fLayersCurrent = 0;

  if (AOwner != nullptr) {
    // The shape of the view's own cursors; this platform has no cursor resources to load.
    SetCursor(1785);
    fSettleTimer = std::make_unique<TTimer>(this);
    fSettleTimer->SetEnabled(false);
    fSettleTimer->SetInterval(kSettleInterval);
    fSettleTimer->SetOnTimer([this](TObject*) { SettleTick(); });
  }

  SetBounds(Left(), Top(), 105, 105);

  fBackBufferOwned = std::make_unique<TIEBitmap>();
  fBackBufferOwned->SetLocation(ieTBitmap);
  fBackBufferOwned->Allocate(10, 10, ie24RGB, -1.0, 255);
  fBackBuffer = fBackBufferOwned.get();
  fUpdateBackBuffer = true;

  UnlockUpdate();
}

TIEImageView::~TIEImageView() {
  fDestroying = true;
  if (fSettleTimer) fSettleTimer->SetEnabled(false);
  RefreshLayersRect();
  // Each component removes its callback from the view as it goes.
  fImageIO.reset();
  fImageProc.reset();
  // The other callbacks hear of it now, while the view is still a whole image view: the base
  // class's destructor would tell them when only the base is left.
  NotifyDestroying();
  fBackBuffer = nullptr;
  fBackBufferOwned.reset();
  fSettleTimer.reset();
  if (fIEBitmap) fIEBitmap->SetOwner(nullptr);
  fLayers.clear();
  fIEBitmap = nullptr;
  fIEBitmapValid = false;
  fXAxis.Table.Clear();
  fYAxis.Table.Clear();
  fLiveBackground.reset();
}

// ---- The image ---------------------------------------------------------------------------------

TIEBitmap* TIEImageView::GetIEBitmap() { return fIEBitmap; }

TBitmap* TIEImageView::GetBitmap() {
  SetLegacyBitmap(true);
  return IsIEBitmapValid() ? fIEBitmap->VclBitmap() : nullptr;
}

void TIEImageView::SetLegacyBitmap(bool Value) {
  if (Value == fLegacyBitmap) return;
  fLegacyBitmap = Value;
  // The platform bitmap is the image's own storage, so it follows every change of the image.
  if (Value && IsIEBitmapValid()) fIEBitmap->VclBitmap();
}

bool TIEImageView::IsIEBitmapValid(bool ForceImage) const {
  (void)ForceImage;  // images load synchronously: there is nothing to wait for
  return fIEBitmapValid && fIEBitmap != nullptr;
}

int32_t TIEImageView::IEBitmap_Width() const {
  if (IsIEBitmapValid()) return fIEBitmap->Width();
  const TIELayer* layer = CurrentLayer();
  return layer ? layer->Width() : 0;
}

int32_t TIEImageView::IEBitmap_Height() const {
  if (IsIEBitmapValid()) return fIEBitmap->Height();
  const TIELayer* layer = CurrentLayer();
  return layer ? layer->Height() : 0;
}

TIEBitmap* TIEImageView::AlphaChannel() {
  return IsIEBitmapValid(true) ? fIEBitmap->AlphaChannel() : nullptr;
}

bool TIEImageView::HasAlphaChannel(bool Validate) {
  return IsIEBitmapValid() && fIEBitmap->HasAlphaChannel(Validate);
}

void TIEImageView::RemoveAlphaChannel(bool Merge) {
  if (!IsIEBitmapValid()) return;
  fIEBitmap->RemoveAlphaChannel(Merge, fBackground);
  Update();
}

void TIEImageView::SetEnableAlphaChannel(bool Value) {
  if (Value == fEnableAlphaChannel) return;
  fEnableAlphaChannel = Value;
  Update();
}

// ---- Attached components -----------------------------------------------------------------------

TIEImageIO* TIEImageView::IO() {
  if (!fImageIO) {
    fImageIO = std::make_unique<TIEImageIO>(this);
    fImageIO->SetAttachedView(this);
    fImageIO->SetOnProgress(fOnProgress);
    fImageIO->SetOnFinishWork(fOnFinishWork);
  }
  return fImageIO.get();
}

TIEImageProc* TIEImageView::Proc() {
  if (!fImageProc) {
    fImageProc = std::make_unique<TIEImageProc>(this);
    fImageProc->SetAttachedView(this);
    fImageProc->SetOnProgress(fOnProgress);
    fImageProc->SetOnFinishWork(fOnFinishWork);
    fImageProc->SetOnSaveUndo(fOnSaveUndo);
    fImageProc->SetOnUndoRedo(fOnUndoRedo);
  }
  return fImageProc.get();
}

void TIEImageView::SetOnProgress(TIEProgressEvent Value) {
  fOnProgress = std::move(Value);
  if (fImageIO) fImageIO->SetOnProgress(fOnProgress);
}

void TIEImageView::SetOnFinishWork(TNotifyEvent Value) {
  fOnFinishWork = std::move(Value);
  if (fImageIO) fImageIO->SetOnFinishWork(fOnFinishWork);
}

// ---- Layers ------------------------------------------------------------------------------------

TIELayer* TIEImageView::CurrentLayer() const {
  if (fLayersCurrent < 0 || fLayersCurrent >= LayersCount()) return nullptr;
  return fLayers[fLayersCurrent].get();
}

TIELayer* TIEImageView::GetLayer(int32_t idx) const {
  if (idx < 0 || idx >= LayersCount()) {
    char message[64];
    std::snprintf(message, sizeof message, "Index out of bounds (%d)", idx);
    throw EIEException(message);
  }
  return fLayers[idx].get();
}

void TIEImageView::SetLayersCurrent(int32_t idx) {
  if (idx == fLayersCurrent) return;
  TIELayer* layer = GetLayer(idx);
  fLayersCurrent = idx;
  // The view's image is the current layer's: attachments re-read it.
  if (auto* image = dynamic_cast<TIEImageLayer*>(layer); image && image->Bitmap()) {
    fIEBitmap = image->Bitmap();
    CallBitmapChangeEvents(iectGeneral);
  }
  CallBitmapChangeEvents(iectLayerSelection);
  Update();
}

void TIEImageView::RefreshLayersRect() {
  if (fLayers.empty()) return;
  fLayersRect = {0, 0, fLayers[0]->Width(), fLayers[0]->Height()};
}

// ---- Update ------------------------------------------------------------------------------------

bool TIEImageView::ShowsBlankDesignView() const {
  return ComponentState().Contains(csDesigning) && fDesignPreview == dvBlank;
}

bool TIEImageView::Loading() const {
  const TComponentState s = ComponentState();
  return s.Contains(csLoading) || s.Contains(csReading);
}

void TIEImageView::Update() {
  if (fLockUpdate > 0 || ShowsBlankDesignView() || fDestroying) return;
  TComponentState state = ComponentState();
  state.Exclude(csDesigning).Exclude(csFreeNotification);
  if (!state.Empty()) return;

  fIsUpdating = true;
  // Handlers run inside (OnViewChanging, OnViewChange, the callbacks): one that frees the view
  // ends the update there. The final part runs on every other path, an exception included.
  const TIEAlive alive = Alive();
  struct TFinal {
    TIEImageView* View;
    const TIEAlive& Alive;
    ~TFinal() {
      if (!Alive) return;
      // One posted at a time: updates in a row do not fill the queue.
      if (View->HandleAllocated() && !View->fToolbarsMessagePosted) {
        View->fToolbarsMessagePosted = true;
        Application()->PostMessage(View, kIEMsgUpdateToolbars, 0, 0);
      }
      View->fUpdateReason = ieurDefault;
      View->fIsUpdating = false;
    }
  } final{this, alive};

  // An Update is how code that wrote the image (through GetScanline, or a bitmap operation that
  // skips Changed) makes it show, so what the zoom caches keep of the images goes, unless the
  // reason says that only the view's own settings changed, or that the processing component
  // edited the image, which it reports through Changed with the box it wrote (the caches then drop
  // only what lies over it).
  const bool imageMayHaveChanged =
      !fSettleUpdate && (fUpdateReason == ieurDefault || fUpdateReason == ieurIO);
  for (size_t i = 0; i < fLayers.size(); ++i) {
    if (imageMayHaveChanged)
      if (auto* image = dynamic_cast<TIEImageLayer*>(fLayers[i].get()); image && image->ZoomCache())
        image->ZoomCache()->Forget();
    if (fUpdate_MaskCache == -1 || fUpdate_MaskCache == static_cast<int32_t>(i))
      fLayers[i]->FreeMaskCache();
    fLayers[i]->Update(false);
  }
  fUpdate_MaskCache = -1;

  if (fPendingLayersChange) {
    fPendingLayersChange = false;
    ImageChange(3);
    if (!alive) return;
  }

  RefreshLayersRect();
  AutoFitStep();
  if (!alive) return;

  const int32_t w = IEBitmap_Width(), h = IEBitmap_Height();
  if (w > 0 && (w != fBitmapWidth || h != fBitmapHeight)) {
    fBitmapWidth = w;
    fBitmapHeight = h;
    // Without a selection the mask stays sizeless until Select: a byte per pixel is too much to
    // keep for nothing.
    if (fSelected)
      fSelectionMask.Resize(w, h, true);
    else
      fSelectionMask.Allocate(0, 0);
    if (IsIEBitmapValid() && fIEBitmap->AlphaLocation() == iaAlphaChannel) {
      TIEBitmap* alpha = fIEBitmap->AlphaChannelOpt();
      if (alpha && (alpha->Width() != w || alpha->Height() != h))
        alpha->Allocate(w, h, ie8g, 255.0, 255);
    }
  }

  if (!HandleAllocated()) return;

  if (HasParentWindow() && !ShowsBlankDesignView()) {
    const TIEBarLayout bars = UpdateOriginAndScrollBars();
    if (!alive) return;
    // The bars were settled before they were set; a viewport other than the one they leave means
    // a bar could not be set as asked, and the layout runs once more for what there is.
    if ((ViewportWidth() != bars.ViewportWidth || ViewportHeight() != bars.ViewportHeight) &&
        !fUpdateInsideUpdate) {
      fUpdateInsideUpdate = true;
      try {
        Update();
      } catch (...) {
        if (alive) fUpdateInsideUpdate = false;
        throw;
      }
      if (!alive) return;
      fUpdateInsideUpdate = false;
    }
  }

  CalcPaintCoords();

  fUpdateBackBuffer = true;
  ++fComposeEpoch;
  fFullUpdateRequest = true;
  if (HasParentWindow() && !fBlockPaint && fUpdateInvalidate) Invalidate();
}

void TIEImageView::UpdateNoPaint() {
  fBlockPaint = true;
  const TIEAlive alive = Alive();  // the update's handlers may free the view
  try {
    Update();
  } catch (...) {
    if (alive) fBlockPaint = false;
    throw;
  }
  if (alive) fBlockPaint = false;
}

void TIEImageView::ImageChange(int32_t ChangeSource) {
  TIEView::ImageChange(ChangeSource);
  fModified = true;
  if (ChangeSource == 0) fTempDisableAutoFit = false;
  const TIEAlive alive = Alive();
  if (fOnImageChange) fOnImageChange(this);
  if (!alive) return;
  if (fOnImageChangeEx) fOnImageChangeEx(this, ChangeSource);
  if (!alive) return;
  fNeedUpdateLiveBackground = true;
  if (!fImageHasContent && fUpdateReason != ieurComponentStuffChanged && fLayersCurrent == 0 &&
      !Loading() && !ShowsBlankDesignView())
    fImageHasContent = true;
  CallBitmapChangeEvents(iectImageChange);
}

void TIEImageView::Clear() {
  const bool hadContent = fImageHasContent;
  if (IsIEBitmapValid()) fIEBitmap->Fill(static_cast<double>(fBackground));
  const TIEAlive alive = Alive();
  RemoveAlphaChannel(false);
  if (!alive) return;
  Update();
  if (!alive) return;
  ImageChange(2);
  if (alive) fImageHasContent = hadContent;
}

void TIEImageView::Blank() {
  if (IsIEBitmapValid()) {
    fIEBitmap->SetWidth(1);
    fIEBitmap->SetHeight(1);
  }
  Clear();
  fImageHasContent = false;
}

void TIEImageView::ClearAll() {
  LockUpdate();
  if (fLayers.size() > 1) fLayers.resize(1);
  fLayersCurrent = 0;
  Blank();
  UnlockUpdate();
}

bool TIEImageView::IsEmpty(bool QuickCheck) {
  if (!IsIEBitmapValid()) return true;
  if (QuickCheck) {
    if (fIEBitmap->Width() >= 2) return false;
    return fIEBitmap->Height() < 2;
  }
  if (fImageHasContent && fLayersCurrent == 0) return false;
  if (fIEBitmap->Width() > 1 && fIEBitmap->Height() > 1 && fIEBitmap->Modified()) return false;
  return fIEBitmap->IsEmpty();
}

// ---- Background --------------------------------------------------------------------------------

void TIEImageView::SetBackground(TColor Value) {
  if (Value == fBackground) return;
  fBackground = Value;
  fNeedUpdateLiveBackground = true;
  if (ShowsBlankDesignView()) Clear();
  fUpdateReason = ieurComponentStuffChanged;
  const TIEAlive alive = Alive();
  Update();
  // Stays set until the next Update ends.
  if (alive) fUpdateReason = ieurComponentStuffChanged;
}

void TIEImageView::SetBackgroundOuter(TColor Value) {
  if (Value == fBackgroundOuter) return;
  fBackgroundOuter = Value;
  Invalidate();
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

// ---- Window ------------------------------------------------------------------------------------

int32_t TIEImageView::ClientWidth() const {
  if (HasParentWindow() && HandleAllocated()) return TIEView::ClientWidth();
  if (ShowsBlankDesignView() || fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return Width();
  return 50;
}

int32_t TIEImageView::ClientHeight() const {
  if (HasParentWindow() && HandleAllocated()) return TIEView::ClientHeight();
  if (ShowsBlankDesignView() || fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return Height();
  return 50;
}

void TIEImageView::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  const TIEAlive alive = Alive();
  TIEView::SetBounds(ALeft, ATop, AWidth, AHeight);  // the size's handlers may free the view
  if (!alive) return;
  if ((Loading() || ShowsBlankDesignView()) && IsIEBitmapValid()) {
    fIEBitmap->Allocate(Width(), Height(), ie24RGB, static_cast<double>(clWhite), 255);
    Update();
    fIEBitmap->SetModified(false);
  }
}

void TIEImageView::InitializeView() {
  if (ComponentState().Contains(csDesigning)) ShowDesignPreview();
}

void TIEImageView::DestroyWnd() {
  TIEView::DestroyWnd();
  fToolbarsMessagePosted = false;  // the window's posted messages went with it
  fZoomFillPosted = false;
}

void TIEImageView::SetZoomCacheMegabytes(int32_t Value) {
  fZoomCacheMegabytes = std::max(0, Value);
}

void TIEImageView::ScheduleZoomFill() {
  if (fZoomFillPosted || !HandleAllocated()) return;
  fZoomFillPosted = true;
  Application()->PostMessage(this, kIEMsgZoomFill, 0, 0);
}

void TIEImageView::WndProc(TMessage& Message) {
  if (Message.Msg == kIEMsgUpdateToolbars) {
    fToolbarsMessagePosted = false;
    Message.Result = 0;
    return;
  }
  if (Message.Msg == kIEMsgZoomFill) {
    fZoomFillPosted = false;
    Message.Result = 0;
    bool more = false;
    for (size_t i = 0; i < fLayers.size(); ++i)
      if (auto* image = dynamic_cast<TIEImageLayer*>(fLayers[i].get()); image && image->ZoomCache())
        more = image->ZoomCache()->FillIdle(kZoomFillStep) || more;
    if (more) ScheduleZoomFill();
    return;
  }
  TIEView::WndProc(Message);
}

void TIEImageView::WMSize(TMessage& Message) {
  TIEView::WMSize(Message);
  if (fIsUpdating) return;
  fNeedUpdateLiveBackground = true;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}

// ---- Selection ---------------------------------------------------------------------------------

void TIEImageView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  const int32_t w = IEBitmap_Width(), h = IEBitmap_Height();
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, w);
  y2 = std::min(y2, h);
  fSelected = x1 < x2 && y1 < y2;
  if (fSelected) {
    fSelectionMask.Allocate(w, h);
    fSelectionMask.FillRect(x1, y1, x2 - 1, y2 - 1, 255);
  } else {
    fSelectionMask.Allocate(0, 0);
  }
  fUpdateReason = ieurSelectionChanged;
  const TIEAlive alive = Alive();
  Update();
  if (alive) CallBitmapChangeEvents(iectSelection);
}

void TIEImageView::DeSelect() {
  fSelectionMask.Allocate(0, 0);
  const bool was = fSelected;
  fSelected = false;
  if (!was) return;
  fUpdateReason = ieurSelectionChanged;
  const TIEAlive alive = Alive();
  Update();
  if (alive) CallBitmapChangeEvents(iectSelection);
}

}  // namespace vellum
