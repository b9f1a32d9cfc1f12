// The processing component: attachment, the operation frame, undo and redo, progress and the
// transparent-colour operation.
#include "imaging/proc/ieimageproc.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "imaging/settings/iemessages.h"
#include "imaging/view/ieimageview.h"
#include "imaging/view/ieview.h"

namespace vellum {

namespace {

constexpr int32_t kTransparentColorOp = 90;
constexpr int32_t kRemoveBackgroundOp = 91;
constexpr int32_t kTurnOp = 92;

// An undo or redo entry's image: a copy of the image in UndoLocation storage that remembers how
// the image itself was stored, so that bringing it back restores the storage kind, the row
// alignment and the origin as well as the pixels.
class TIEImageSnapshot : public TIEBitmap {
 public:
  void Remember(TIEBitmap* Image) {
    fImageLocation = Image->Location();
    fImageOrigin = Image->Origin();
    fImageBitAlignment = Image->BitAlignment();
  }
  TIELocation fImageLocation = ieMemory;
  TIEBitmapOrigin fImageOrigin = ieboBOTTOMLEFT;
  int32_t fImageBitAlignment = 32;
};

TRect UnionBox(TRect A, TRect B) {
  if (A.IsEmpty()) return B;
  if (B.IsEmpty()) return A;
  return Rect(std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
              std::max(A.Bottom, B.Bottom));
}

// Copies the rectangle Box of From into To at (ToX, ToY), a row at a time through a buffer (file
// storage keeps one row addressable at a time). Both of the same byte-sized pixel format.
void CopyBox(TIEBitmap* From, TRect Box, TIEBitmap* To, int32_t ToX, int32_t ToY) {
  const int64_t bpp = From->BitCount() / 8;
  const int64_t bytes = bpp * (Box.Right - Box.Left);
  std::vector<uint8_t> row(static_cast<size_t>(bytes));
  for (int32_t y = Box.Top; y < Box.Bottom; ++y) {
    const uint8_t* src = From->GetScanline(y);
    if (!src) continue;
    std::copy_n(src + bpp * Box.Left, bytes, row.data());
    if (uint8_t* dst = To->GetScanline(ToY + y - Box.Top))
      std::copy_n(row.data(), bytes, dst + bpp * ToX);
  }
}

// An undo or redo entry that keeps only what an operation changes: the alpha samples of one
// rectangle (or that there was no alpha channel) and the pixels of another, each in UndoLocation
// storage. It fits only the image it was taken from, at the same size and format.
class TIEUndoPatch : public TObject {
 public:
  int32_t fWidth = 0, fHeight = 0;
  TIEPixelFormat fFormat = ieNull;
  bool fHadAlpha = false;
  TRect fAlphaBox, fPixelBox;
  std::unique_ptr<TIEBitmap> fAlpha, fPixels;

  bool Fits(TIEBitmap* Image) const {
    return Image->Width() == fWidth && Image->Height() == fHeight &&
           Image->PixelFormat() == fFormat;
  }
  // Puts the kept samples back.
  void ApplyTo(TIEBitmap* Image) const {
    if (fPixels)
      CopyBox(fPixels.get(), Rect(0, 0, fPixels->Width(), fPixels->Height()), Image, fPixelBox.Left,
              fPixelBox.Top);
    if (fAlphaBox.IsEmpty()) return;
    if (!fHadAlpha) {
      Image->RemoveAlphaChannel(false, clNone);
    } else if (fAlpha) {
      TIEBitmap* alpha = Image->AlphaChannel();
      CopyBox(fAlpha.get(), Rect(0, 0, fAlpha->Width(), fAlpha->Height()), alpha, fAlphaBox.Left,
              fAlphaBox.Top);
      alpha->SyncFull();
    }
  }
};

}  // namespace

// ---- Construction and attachment

TIEImageProc::TIEImageProc(TComponent* Owner)
    : TComponent(Owner), fOwnBitmap(std::make_unique<TIEBitmap>()), fAutoUndo(Owner != nullptr) {
  fIEBitmap = fOwnBitmap.get();
}

TIEImageProc::~TIEImageProc() {
  if (fImageView) {
    fImageView->RemoveBitmapChangeEvent(fImageViewChangeHandle);
    fImageView->RemoveFreeNotification(this);
  }
  fROIBitmap.reset();
  fUndoList.ClearAll();
  fRedoList.ClearAll();
}

void TIEImageProc::SetAttachedIEBitmap(TIEBitmap* Value) {
  if (Value && Value == fIEBitmap && !fImageView) return;
  SetAttachedView(nullptr);
  DropROI();
  if (Value) {
    fIEBitmap = Value;
    fOwnBitmap.reset();
  } else if (!fOwnBitmap) {
    fOwnBitmap = std::make_unique<TIEBitmap>();
    fIEBitmap = fOwnBitmap.get();
  }
}

void TIEImageProc::SetAttachedView(TIEView* Value) {
  if (Value == fImageView) return;
  DropROI();
  SetTask(ietUnknown);  // the view left behind is no longer worked on
  if (fImageView) {
    fImageView->RemoveBitmapChangeEvent(fImageViewChangeHandle);
    fImageView->RemoveFreeNotification(this);
    fImageViewChangeHandle = nullptr;
  }
  fImageView = Value;
  if (!Value) {
    fOwnBitmap = std::make_unique<TIEBitmap>();
    fIEBitmap = fOwnBitmap.get();
    return;
  }
  fOwnBitmap.reset();
  fIEBitmap = Value->GetIEBitmap();
  Value->FreeNotification(this);
  fImageViewChangeHandle = Value->RegisterBitmapChangeEvent(
      [this](TObject*, TIEChangeType Change) { ViewChanged(Change); });
}

TIEImageView* TIEImageProc::ImageView() const { return dynamic_cast<TIEImageView*>(fImageView); }

void TIEImageProc::ViewChanged(TIEChangeType Change) {
  if (Change == iectDestroying) {
    // The view frees the callback record itself.
    fImageViewChangeHandle = nullptr;
    ForgetView();
  } else if (Change == iectGeneral && fImageView && !fOwnBitmap) {
    fIEBitmap = fImageView->GetIEBitmap();
  }
}

void TIEImageProc::ForgetView() {
  if (fImageView) fImageView->RemoveFreeNotification(this);
  fImageView = nullptr;
  // The view's image goes with it: nothing to work on until something is attached again.
  fIEBitmap = nullptr;
  DropROI();
}

void TIEImageProc::DropROI() {
  // The loop of a running operation may be working on the copy: it goes in EndImageProcessing.
  if (!fInOperation) fROIBitmap.reset();
}

void TIEImageProc::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && fImageView && AComponent == fImageView) {
    fImageViewChangeHandle = nullptr;
    ForgetView();
  }
}

TIEBitmap* TIEImageProc::CurrentImage() {
  if (TIEImageView* view = ImageView(); view && !view->IsIEBitmapValid(true)) return nullptr;
  return fIEBitmap;
}

TIEBitmap* TIEImageProc::RequireImage() {
  TIEBitmap* image = CurrentImage();
  if (!image) throw EIEException("Active layer does not contain bitmap");
  return image;
}

// ---- Settings

void TIEImageProc::SetUndoLimit(int32_t Value) { fUndoLimit = std::max(Value, 0); }

void TIEImageProc::SetUndoLocation(TIELocation Value) {
  if (Value == fUndoLocation) return;
  ClearUndo();
  fUndoLocation = Value;
}

void TIEImageProc::SetTask(TIETask Value) {
  fProgressTask = Value;
  if (TIEImageView* view = ImageView()) view->SetProgressTask(Value);
}

void TIEImageProc::RefuseNested() const {
  // Nested in another operation's progress or undo handlers, a second operation would take the
  // selection copy the first is still working on.
  if (fInOperation) throw EIEException("Another operation of this component is running");
}

void TIEImageProc::EndOperation() {
  fInOperation = false;
  fROIBitmap.reset();
  fChangedBox = TRect{};
}

bool TIEImageProc::ImageChangedSince(TIEBitmap* Image) const {
  return !Image || Image != fOpImage || Image->ChangeCount() != fOpImageChanges ||
         Image->Width() != fOpImageWidth || Image->Height() != fOpImageHeight ||
         Image->PixelFormat() != fOpImageFormat;
}

// ---- The frame

bool TIEImageProc::CheckFormat(TIEBitmap* Image, TIEPixelFormats allowedFormats) {
  return Image->CheckFormat(allowedFormats, fAutoConvertFormat);
}

bool TIEImageProc::BeginImageProcessing(TIEPixelFormats allowedFormats, int32_t& x1, int32_t& y1,
                                        int32_t& x2, int32_t& y2, const std::string& OpName,
                                        TIEBitmap*& ProcBitmap, TIEMask*& mask, int32_t OpID,
                                        bool ExtractROI) {
  RefuseNested();
  RequireImage();
  fInOperation = true;
  // Until it returns true the frame is not running: a refusal or an exception ends it here.
  bool started = false;
  // OnSaveUndo may free the view, and with it this component when it is the view's own.
  const TIEAlive alive = Alive();
  struct TEndUnlessStarted {
    TIEImageProc* Self;
    bool& Started;
    const TIEAlive& Alive;
    ~TEndUnlessStarted() {
      if (!Started && Alive) Self->EndOperation();
    }
  } guard{this, started, alive};
  // The snapshot comes before the format check, so that undo also brings the old format back.
  if (fAutoUndo && OpID != -1) SaveUndo(OpName, ieuImage, true, OpID, nullptr);
  if (!alive) return false;
  TIEBitmap* image = CurrentImage();
  const TIEPixelFormat formatBefore = image ? image->PixelFormat() : ieNull;
  if (!image || !CheckFormat(image, allowedFormats)) return false;
  GetReSel(x1, y1, x2, y2, mask);
  fROIBitmap.reset();
  fChangedBox = TRect{};
  fChangedSince = image->ChangeStamp();
  ProcBitmap = image;
  if (ExtractROI && mask && !mask->IsBlank()) {
    // The selection's bounding box, alpha channel included, corners inclusive.
    auto roi = std::make_unique<TIEBitmap>(image, mask->X1(), mask->Y1(), mask->X2(), mask->Y2());
    if (roi->IsEmpty()) return false;  // no storage for the copy, or a box beside the image
    if (TIEBitmap* alpha = image->AlphaChannelOpt()) {
      auto channel =
          std::make_unique<TIEBitmap>(alpha, mask->X1(), mask->Y1(), mask->X2(), mask->Y2());
      if (channel->IsEmpty()) return false;
      roi->ReplaceAlphaChannel(std::move(channel));
    }
    x1 = 0;
    y1 = 0;
    x2 = roi->Width();
    y2 = roi->Height();
    ProcBitmap = roi.get();
    fROIBitmap = std::move(roi);
    fOpMaskBox = {mask->X1(), mask->Y1(), mask->X2(), mask->Y2()};
    // Only the selected pixels go back (EndImageProcessing), unless the format check converted
    // the whole image.
    if (image->PixelFormat() == formatBefore)
      fChangedBox = TRect::Saturated(mask->X1(), mask->Y1(), int64_t{mask->X2()} + 1,
                                     int64_t{mask->Y2()} + 1);
  }
  // What the copy of the selection is written back into, as it is now.
  fOpImage = image;
  fOpImageChanges = image->ChangeCount();
  fOpImageWidth = image->Width();
  fOpImageHeight = image->Height();
  fOpImageFormat = image->PixelFormat();
  SetTask(ietProcessing);
  started = true;
  return true;
}

void TIEImageProc::EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* mask) {
  TIEBitmap* image = CurrentImage();
  // A selection copy goes back only into the image it was taken from, as it was then, under the
  // same selection: a progress handler may have changed either meanwhile, and the copy then
  // belongs nowhere.
  if (image && mask && ProcBitmap && ProcBitmap == fROIBitmap.get() && !ImageChangedSince(image) &&
      !mask->IsBlank() && fOpMaskBox == TRect{mask->X1(), mask->Y1(), mask->X2(), mask->Y2()}) {
    // Only the selected pixels go back.
    mask->CopyIEBitmap(image, ProcBitmap, false, true, false);
    TIEBitmap* alpha = ProcBitmap->AlphaChannelOpt();
    if (alpha && !alpha->Full()) {
      TIEBitmap* target = image->AlphaChannel();
      mask->CopyIEBitmap(target, alpha, false, true, false);
      target->SetFull(false);
    }
  }
  const TRect changed = fChangedBox;
  EndOperation();
  fChangedBox = changed;
  Update();
}

bool TIEImageProc::BeginImageAnalysis(TIEPixelFormats allowedFormats, int32_t& x1, int32_t& y1,
                                      int32_t& x2, int32_t& y2, const std::string& OpName,
                                      TIEBitmap*& ProcBitmap, TIEMask*& mask) {
  (void)OpName;
  RefuseNested();
  TIEBitmap* image = RequireImage();
  if (!CheckFormat(image, allowedFormats)) return false;
  fInOperation = true;
  GetReSel(x1, y1, x2, y2, mask);
  ProcBitmap = image;
  SetTask(ietAnalysis);
  return true;
}

void TIEImageProc::EndImageAnalysis(TIEBitmap* ProcBitmap) {
  (void)ProcBitmap;
  EndOperation();
}

bool TIEImageProc::GetReSel(int32_t& SelX1, int32_t& SelY1, int32_t& SelX2, int32_t& SelY2,
                            TIEMask*& mask) {
  TIEBitmap* image = CurrentImage();
  const int32_t width = image ? image->Width() : 0;
  const int32_t height = image ? image->Height() : 0;
  mask = nullptr;
  SelX1 = 0;
  SelY1 = 0;
  SelX2 = width;
  SelY2 = height;
  if (TIEImageView* view = ImageView()) {
    mask = view->SelectionMask();
    if (!view->Selected()) return false;
    if (mask->IsBlank()) return true;
    SelX1 = std::clamp(mask->X1(), 0, width);
    SelY1 = std::clamp(mask->Y1(), 0, height);
    SelX2 = std::clamp(mask->X2() + 1, SelX1, width);
    SelY2 = std::clamp(mask->Y2() + 1, SelY1, height);
    return true;
  }
  if (!fSelected || fSelectedRect.Right <= 0 || fSelectedRect.Bottom <= 0) return false;
  // Kept inside the image with x1 <= x2 and y1 <= y2, so that a selection beside the image is an
  // empty area rather than coordinates outside it.
  SelX1 = std::clamp(fSelectedRect.Left, 0, width);
  SelY1 = std::clamp(fSelectedRect.Top, 0, height);
  SelX2 = std::clamp(fSelectedRect.Right, SelX1, width);
  SelY2 = std::clamp(fSelectedRect.Bottom, SelY1, height);
  return true;
}

void TIEImageProc::Update() {
  // The image's OnChanged and the view's handlers may free the view (its notification clears
  // fImageView), and this component with it when it is the view's own.
  const TIEAlive alive = Alive();
  // The view's caches drop only what lies over the box the operation reported.
  const TRect box = std::exchange(fChangedBox, TRect{});
  if (TIEBitmap* image = CurrentImage()) image->Changed(box, fChangedSince);
  if (!alive || !fImageView) return;
  fImageView->SetUpdateReason(ieurImageEdited);
  fImageView->Update();
  if (!alive || !fImageView) return;
  fImageView->ImageChange(1);
}

void TIEImageProc::FinishWork() {
  const TIEAlive alive = Alive();
  // Called through copies: a handler that frees this component frees the members too.
  if (TIEProgressEvent progress = fOnProgress) progress(this, 100);
  if (!alive) return;
  if (TNotifyEvent finish = fOnFinishWork) finish(this);
  if (!alive) return;
  SetTask(ietUnknown);
}

// ---- Undo and redo

void TIEImageProc::PlaceInUndoLocation(TIEBitmap* Copy, TIEPixelFormat Format) const {
  // A memory threshold of 0 sends every image to a temporary file, ieMemory included: snapshots
  // asked for in memory get a threshold no image reaches.
  // A platform bitmap keeps 16-bit gray as 8-bit and cannot hold the wider formats: those
  // snapshots go to memory instead, so that an undo gives back every bit.
  const bool platformHolds =
      Format == ie1g || Format == ie8p || Format == ie8g || Format == ie24RGB || Format == ie32RGB;
  const TIELocation location =
      fUndoLocation == ieTBitmap && !platformHolds ? ieMemory : fUndoLocation;
  Copy->SetMinFileSize(location == ieMemory ? std::numeric_limits<int64_t>::max() : 0);
  Copy->SetLocation(location);
}

std::unique_ptr<TIEBitmap> TIEImageProc::Snapshot(TIEBitmap* Source) const {
  try {
    auto copy = std::make_unique<TIEImageSnapshot>();
    PlaceInUndoLocation(copy.get(), Source->PixelFormat());
    copy->SetOrigin(Source->Origin());
    if (copy->CopyImageFrom(Source)) return copy;
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

bool TIEImageProc::Reusable(TObject* Old, TIEBitmap* Source) const {
  // Only a copy already in the current UndoLocation: every snapshot lives where UndoLocation
  // says at the time it is taken.
  auto* old = dynamic_cast<TIEImageSnapshot*>(Old);
  return old && old->Location() == fUndoLocation && old->CanCopyInPlace(Source);
}

bool TIEImageProc::Store(TIEUndoStore& Store, const std::string& Caption, TIEUndoSource Source,
                         int32_t Operation, TIEBitmap* Bmp, std::unique_ptr<TIEBitmap> Spare) {
  if (fUndoLimit <= 0 || Source != ieuImage) return false;
  TIEBitmap* image = Bmp ? Bmp : CurrentImage();
  if (!image || image->Width() < 2 || image->Height() < 2) return false;
  // A copy that is going anyway (Spare, or the oldest entry of a full store) lends its storage
  // when it is an image of the same size and format: no new file, no new memory. Only a failing
  // disk can then make the copy fail, and the copy lent is gone with it.
  std::unique_ptr<TIEBitmap> copy;
  if (!Reusable(Spare.get(), image)) Spare.reset();
  if (!Spare && Store.Count() >= fUndoLimit && Store.GetUndoSources(0) == ieuImage &&
      Reusable(Store.GetUndoObjects(0), image))
    Spare.reset(static_cast<TIEBitmap*>(Store.ClearAt(0, false).release()));
  if (Spare) {
    if (!Spare->CopyImageFrom(image)) return false;
    copy = std::move(Spare);
  } else {
    copy = Snapshot(image);
    if (!copy) return false;
  }
  static_cast<TIEImageSnapshot*>(copy.get())->Remember(image);
  Push(Store, Caption, Source, Operation, std::move(copy));
  return true;
}

void TIEImageProc::Push(TIEUndoStore& Store, const std::string& Caption, TIEUndoSource Source,
                        int32_t Operation, std::unique_ptr<TObject> Entry) {
  if (fUndoLimit <= 0) return;  // a store that keeps none: the entry goes
  while (Store.Count() >= fUndoLimit) Store.ClearAt(0);
  Store.Add(std::move(Entry), Source, Operation, fMViewIndex);
  if (!Caption.empty()) Store.SetCaptions(Store.Count() - 1, Caption);
  if (TIEImageView* view = ImageView())
    Store.SetLayerIndexes(Store.Count() - 1, view->LayersCurrent());
}

std::unique_ptr<TObject> TIEImageProc::TakePatch(TIEBitmap* Image, TRect AlphaBox,
                                                 TRect PixelBox) const {
  try {
    auto patch = std::make_unique<TIEUndoPatch>();
    patch->fWidth = Image->Width();
    patch->fHeight = Image->Height();
    patch->fFormat = Image->PixelFormat();
    // An alpha channel left empty holds no samples: kept as none, and not made whole by taking it.
    TIEBitmap* alpha = Image->AlphaChannelOpt();
    patch->fHadAlpha = alpha && !alpha->IsEmpty();
    patch->fAlphaBox = AlphaBox;
    patch->fPixelBox = PixelBox;
    auto keep = [&](TIEBitmap* From, TRect Box, std::unique_ptr<TIEBitmap>& Into) {
      Into = std::make_unique<TIEBitmap>();
      PlaceInUndoLocation(Into.get(), From->PixelFormat());
      if (!Into->Allocate(Box.Right - Box.Left, Box.Bottom - Box.Top, From->PixelFormat()))
        return false;
      CopyBox(From, Box, Into.get(), 0, 0);
      return true;
    };
    if (!PixelBox.IsEmpty() && !keep(Image, PixelBox, patch->fPixels)) return nullptr;
    // Without an alpha channel there is nothing to keep of it: undo takes the new one away.
    if (!AlphaBox.IsEmpty() && patch->fHadAlpha &&
        !keep(Image->AlphaChannel(), AlphaBox, patch->fAlpha))
      return nullptr;
    return patch;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void TIEImageProc::SavePatch(const std::string& Caption, int32_t Operation, TIEBitmap* Image,
                             TRect AlphaBox, TRect PixelBox) {
  if (!fAutoUndo || fUndoLimit <= 0 || Image->Width() < 2 || Image->Height() < 2) return;
  std::unique_ptr<TObject> patch = TakePatch(Image, AlphaBox, PixelBox);
  if (!patch) return;
  Push(fUndoList, Caption, ieuImage, Operation, std::move(patch));
  ClearAllRedo();
  if (TIESaveUndoEvent handler = fOnSaveUndo) handler(this, ieuImage);  // a copy: it may free this
}

void TIEImageProc::SaveUndo(TIEUndoSource Source, bool ClearRedo) {
  SaveUndo(std::string(), Source, ClearRedo, 0, nullptr);
}

void TIEImageProc::SaveUndo(const std::string& Caption, TIEUndoSource Source, bool ClearRedo,
                            int32_t Operation, TIEBitmap* UndoBmp) {
  if (!Store(fUndoList, Caption, Source, Operation, UndoBmp)) return;
  if (ClearRedo) ClearAllRedo();
  if (TIESaveUndoEvent handler = fOnSaveUndo) handler(this, Source);  // a copy: it may free this
}

void TIEImageProc::ClearUndo() { fUndoList.ClearAt(fUndoList.Count() - 1); }

void TIEImageProc::ClearAllUndo() { fUndoList.ClearAll(); }

void TIEImageProc::SaveRedo(TIEUndoSource Source) { SaveRedo(std::string(), Source); }

void TIEImageProc::SaveRedo(const std::string& Caption, TIEUndoSource Source) {
  Store(fRedoList, Caption, Source, 0, nullptr);
}

void TIEImageProc::ClearAllRedo() { fRedoList.ClearAll(); }

void TIEImageProc::ClearRedo() { fRedoList.ClearAt(fRedoList.Count() - 1); }

void TIEImageProc::ClearRedoAt(int32_t Position) { fRedoList.ClearAt(Position); }

void TIEImageProc::Restore(TIEUndoStore& From, TIEUndoStore& To, int32_t Position, bool IsUndo,
                           bool Swap) {
  if (Position < 0 || Position >= From.Count()) return;
  const TIEUndoSource source = From.GetUndoSources(Position);
  // OnUndoRedo (and the image's OnChanged as a patch goes back) may free the view, and with it
  // this component when it is the view's own.
  const TIEAlive alive = Alive();
  if (TIEUndoRedoEvent handler = fOnUndoRedo) {
    bool handled = false;
    handler(this, IsUndo, source, Position, handled);
    if (!alive || handled) return;
  }
  TIEBitmap* image = CurrentImage();
  fChangedBox = TRect{};
  if (image) fChangedSince = image->ChangeStamp();
  if (auto* patch = dynamic_cast<TIEUndoPatch*>(From.GetUndoObjects(Position))) {
    if (source != ieuImage || !image || !patch->Fits(image)) return;
    // The other store keeps the same samples of the image as it is now: all of its alpha
    // channel when the patch takes the channel away, so that samples written outside the box
    // since (by code that keeps no undo step) come back with it.
    TRect alphaBox = patch->fAlphaBox;
    const TIEBitmap* alphaNow = image->AlphaChannelOpt();
    if (!patch->fHadAlpha && !alphaBox.IsEmpty() && alphaNow && !alphaNow->IsEmpty())
      alphaBox = Rect(0, 0, image->Width(), image->Height());
    std::unique_ptr<TObject> reverse;
    if (Swap) {
      reverse = TakePatch(image, alphaBox, patch->fPixelBox);
      if (!reverse) return;
    }
    patch->ApplyTo(image);
    if (!alive) return;  // the image's OnChanged freed the view, and this component with it
    fChangedBox = UnionBox(alphaBox, patch->fPixelBox);
    if (Swap) {
      const std::string caption = From.GetCaptions(Position);
      const int32_t operation = From.GetUndoOperations(Position);
      From.ClearAt(Position);
      Push(To, caption, source, operation, std::move(reverse));
    }
    Update();
    return;
  }
  auto* snapshot = dynamic_cast<TIEBitmap*>(From.GetUndoObjects(Position));
  if (source != ieuImage || !snapshot || !image) return;
  // Built aside first: the image is only touched once the whole copy exists. It goes back to the
  // storage the image had when the snapshot was taken; a platform bitmap that cannot be had now
  // gives way to memory rather than to no undo at all.
  TIELocation location = image->Location();
  TIEBitmapOrigin origin = image->Origin();
  int32_t alignment = image->BitAlignment();
  if (auto* taken = dynamic_cast<TIEImageSnapshot*>(snapshot)) {
    location = taken->fImageLocation;
    origin = taken->fImageOrigin;
    alignment = taken->fImageBitAlignment;
  }
  std::unique_ptr<TIEBitmap> restored =
      TIEBitmap::CreateCopy(snapshot, location, image->MinFileSize(), origin);
  if (!restored && location == ieTBitmap)
    restored = TIEBitmap::CreateCopy(snapshot, ieMemory, image->MinFileSize(), origin);
  if (!restored) return;
  // A snapshot kept in a platform bitmap has that bitmap's 32-bit rows; memory is re-laid.
  if (restored->BitAlignment() != alignment && restored->Location() == ieMemory) {
    restored->SetBitAlignment(alignment);
    if (restored->BitAlignment() != alignment) return;
  }
  if (Swap) {
    const std::string caption = From.GetCaptions(Position);
    const int32_t operation = From.GetUndoOperations(Position);
    // The snapshot used is dropped: its storage may take the image's copy.
    std::unique_ptr<TObject> used = From.ClearAt(Position, false);
    Store(To, caption, source, operation, image,
          std::unique_ptr<TIEBitmap>(static_cast<TIEBitmap*>(used.release())));
  }
  if (image->EncapsulatedFromTBitmap()) {
    // A platform bitmap someone else owns stays the image's storage: the pixels go into it.
    image->CopyImageFrom(restored.get());
  } else {
    image->Swap(restored.get());
  }
  Update();
}

void TIEImageProc::Undo(bool AutoUndoRedo) { UndoAt(fUndoList.Count() - 1, AutoUndoRedo); }

void TIEImageProc::UndoAt(int32_t Position, bool AutoUndoRedo) {
  Restore(fUndoList, fRedoList, Position, true, AutoUndoRedo);
}

void TIEImageProc::Redo() { RedoAt(fRedoList.Count() - 1); }

void TIEImageProc::RedoAt(int32_t Position) {
  Restore(fRedoList, fUndoList, Position, false, true);
}

void TIEImageProc::GetUndoInfo(int32_t Position, TIEUndoSource& UndoSource,
                               int32_t& UndoIndex) const {
  int32_t operation;
  std::string caption;
  GetUndoInfo(Position, UndoSource, operation, caption, UndoIndex);
}

void TIEImageProc::GetUndoInfo(int32_t Position, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                               std::string& UndoCaption, int32_t& UndoIndex) const {
  fUndoList.GetInfo(Position, UndoSource, UndoOperation, UndoCaption, UndoIndex);
}

void TIEImageProc::GetRedoInfo(int32_t Position, TIEUndoSource& UndoSource,
                               int32_t& UndoIndex) const {
  int32_t operation;
  std::string caption;
  GetRedoInfo(Position, UndoSource, operation, caption, UndoIndex);
}

void TIEImageProc::GetRedoInfo(int32_t Position, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                               std::string& UndoCaption, int32_t& UndoIndex) const {
  fRedoList.GetInfo(Position, UndoSource, UndoOperation, UndoCaption, UndoIndex);
}

// ---- Transparent colours

void TIEImageProc::SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha) {
  const std::string opName = iemsg(IEMSG_TRANSPARENTCOLOR);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* procBitmap = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageProcessing({ie1g, ie24RGB, ie32RGB}, x1, y1, x2, y2, opName, procBitmap, mask,
                            kTransparentColorOp, true))
    return;
  RunLoop(procBitmap, mask, [&](const TIEProgressEvent& progress) {
    procBitmap->SetTransparentColorsRect(MinColor, MaxColor, Alpha, x1, y1, x2, y2, this, progress);
  });
}

void TIEImageProc::RunLoop(TIEBitmap* ProcBitmap, TIEMask* mask,
                           const std::function<void(const TIEProgressEvent&)>& Loop) {
  const TIEAlive alive = Alive();
  // A progress handler that frees the view frees the image the loop works on, and this component
  // too when it is the view's own; one that detaches the view leaves nothing to write back into.
  // Either way the loop is left at once, by an exception of this frame's.
  TIEProgressEvent progress;
  if (fOnProgress)
    progress = [this, alive, handler = fOnProgress, view = fImageView](TObject* Sender,
                                                                       int32_t per) {
      handler(Sender, per);
      if (!alive || fImageView != view) throw TWorkFreed{};
    };
  try {
    Loop(progress);
  } catch (const TWorkFreed&) {
    // Nothing is left to write back into.
    if (!alive) return;
    EndOperation();
    SetTask(ietUnknown);
    return;
  } catch (...) {
    // A progress handler that throws ends the operation: nothing is written back, and the
    // component is ready for the next one.
    EndOperation();
    SetTask(ietUnknown);
    throw;
  }
  EndImageProcessing(ProcBitmap, mask);
  if (alive) FinishWork();
}

void TIEImageProc::SetTransparentColors(TColor MinColor, TColor MaxColor, int32_t Alpha) {
  SetTransparentColors(TRGB(MinColor), TRGB(MaxColor), Alpha);
}

void TIEImageProc::SetTransparentColors(TRGB Color, int32_t Tolerance, int32_t Alpha) {
  TRGB lo, hi;
  IEToleranceRange(Color, Tolerance, lo, hi);
  SetTransparentColors(lo, hi, Alpha);
}

// ---- Background removal

void TIEImageProc::RemoveBackground(int32_t X, int32_t Y, int32_t Tolerance, TIERemovalMode Mode,
                                    TIEEdgeMode Edges) {
  RemoveBackground(std::vector<TPoint>{Point(X, Y)}, Tolerance, Mode, Edges);
}

void TIEImageProc::RemoveBackground(const std::vector<TPoint>& Seeds, int32_t Tolerance,
                                    TIERemovalMode Mode, TIEEdgeMode Edges) {
  const std::string opName = iemsg(IEMSG_REMOVEBACKGROUND);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* procBitmap = nullptr;
  TIEMask* mask = nullptr;
  // The undo step keeps only what the plan will change, taken once it is known; a picture whose
  // format is converted first is kept whole, so that undo brings the old format back.
  TIEBitmap* image = RequireImage();
  const bool whole = !kIEBackgroundFormats.Contains(image->PixelFormat());
  if (!BeginImageProcessing(kIEBackgroundFormats, x1, y1, x2, y2, opName, procBitmap, mask,
                            whole ? kRemoveBackgroundOp : -1, true))
    return;
  image = CurrentImage();
  // Seeds are image pixels; a selection's copy starts at its bounding box's corner.
  std::vector<TPoint> seeds = Seeds;
  TPoint offset = Point(0, 0);
  if (procBitmap == fROIBitmap.get()) offset = Point(fOpMaskBox.Left, fOpMaskBox.Top);
  for (TPoint& s : seeds) s = Point(s.X - offset.X, s.Y - offset.Y);
  RunLoop(procBitmap, mask, [&](const TIEProgressEvent& progress) {
    const uint64_t changes = procBitmap->ChangeCount();
    const int32_t width = procBitmap->Width(), height = procBitmap->Height();
    const TIEPixelFormat format = procBitmap->PixelFormat();
    // A handler that changes the bitmap under the plan makes it stale: nothing is written then,
    // and the frame ends as after a loop that stopped.
    auto report = [&](int32_t per) {
      if (!progress) return true;
      progress(this, per);
      return procBitmap->ChangeCount() == changes && procBitmap->Width() == width &&
             procBitmap->Height() == height && procBitmap->PixelFormat() == format;
    };
    TIEBackgroundPlan plan;
    if (!IEPlanBackgroundRemoval(procBitmap, x1, y1, x2, y2, seeds, Tolerance, Mode, Edges, plan,
                                 report))
      return;
    if (!whole && !plan.AlphaBox.IsEmpty()) {
      auto shift = [&](TRect r) {
        return r.IsEmpty() ? r
                           : Rect(r.Left + offset.X, r.Top + offset.Y, r.Right + offset.X,
                                  r.Bottom + offset.Y);
      };
      TRect pixels = shift(plan.PixelBox);
      // On ie32RGB the fourth bytes follow the alpha channel: they change where it does.
      if (image->PixelFormat() == ie32RGB) pixels = UnionBox(pixels, shift(plan.AlphaBox));
      const TIEAlive alive = Alive();
      TIEView* const view = fImageView;
      SavePatch(opName, kRemoveBackgroundOp, image, shift(plan.AlphaBox), pixels);
      // OnSaveUndo may have freed the view (and this component with it) or detached it.
      if (!alive || fImageView != view) throw TWorkFreed{};
    }
    IEApplyBackgroundRemoval(procBitmap, plan);
    if (!whole) {
      auto shift = [&](TRect r) { return r.IsEmpty() ? r : r.Offset(offset.X, offset.Y); };
      const TRect changed = UnionBox(shift(plan.AlphaBox), shift(plan.PixelBox));
      // Nothing changed is still a change of nothing: a box of no pixels would mean all of them.
      fChangedBox = changed.IsEmpty() ? TRect{0, 0, 1, 1} : changed;
    }
  });
}

// ---- Turns

void TIEImageProc::Turn(TIETurn Turn) {
  static constexpr int32_t kNames[] = {IEMSG_TURNCLOCKWISE, IEMSG_TURNANTICLOCKWISE,
                                       IEMSG_MIRRORLEFTRIGHT, IEMSG_MIRRORTOPBOTTOM};
  if (Turn > ietuMirrorTopBottom) return;
  const std::string opName = iemsg(kNames[Turn]);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TIEBitmap* procBitmap = nullptr;
  TIEMask* mask = nullptr;
  // Every format is worked on as it is (an empty set allows all); the whole image, so no
  // selection copy is taken.
  if (!BeginImageProcessing(TIEPixelFormats{}, x1, y1, x2, y2, opName, procBitmap, mask, kTurnOp,
                            false))
    return;
  RunLoop(procBitmap, nullptr, [&](const TIEProgressEvent& progress) {
    const uint64_t changes = procBitmap->ChangeCount();
    std::unique_ptr<TIEBitmap> turned = IETurnedCopy(procBitmap, Turn, [&](int32_t per) {
      if (progress) progress(this, per);
      // A handler that changed the image leaves the copy belonging nowhere.
      return procBitmap->ChangeCount() == changes;
    });
    if (!turned || procBitmap->ChangeCount() != changes) return;
    procBitmap->Swap(turned.get());
    procBitmap->Changed();
    if (TIEImageView* view = ImageView(); view && view->Selected()) view->DeSelect();
  });
}

}  // namespace vellum
