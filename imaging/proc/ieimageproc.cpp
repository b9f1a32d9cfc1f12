// The processing component: attachment, the operation frame, undo and redo, progress and the
// transparent-colour operation.
#include "imaging/proc/ieimageproc.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "imaging/bitmap/iefilebuffer.h"
#include "imaging/settings/iemessages.h"
#include "imaging/view/ieimageview.h"
#include "imaging/view/ieview.h"

namespace vellum {

namespace {

constexpr int32_t kTransparentColorOp = 90;

// Sets an image's access mode for a copy and puts the old one back afterwards: rows of a file
// image that are only read need no write-back, rows about to be overwritten need no read.
class TAccessFor {
 public:
  TAccessFor(TIEBitmap* Bitmap, TIEDataAccess Access)
      : fBitmap(Bitmap), fSaved(std::exchange(Bitmap->fAccess, Access)) {}
  ~TAccessFor() { fBitmap->fAccess = fSaved; }
  TAccessFor(const TAccessFor&) = delete;
  TAccessFor& operator=(const TAccessFor&) = delete;

 private:
  TIEBitmap* fBitmap;
  TIEDataAccess fSaved;
};

bool Contiguous(TIEBitmap* b) {
  return b->Location() == ieMemory && b->FragmentsCount() == 0 && b->Memory();
}

// A file image with no row brought in: its file holds every byte, and a block written over it is
// not overwritten later by a row written back.
bool Unmapped(TIEBitmap* b) {
  return b->Location() == ieFile && b->fMemMap && b->fMemMap->IsAllocated() && !b->fWorkingMap &&
         b->fScanlinesToUnMapPtr.empty();
}

// The bytes of a block of memory as a stream, for reading a whole file image into memory storage.
class TBlockStream : public TStream {
 public:
  TBlockStream(uint8_t* Block, int64_t Size) : fBlock(Block), fSize(Size) {}
  int64_t Size() const override { return fSize; }
  bool SetSize(int64_t NewSize) override { return NewSize == fSize; }
  bool ReadAt(int64_t Pos, void* Buffer, int64_t Count) override {
    if (!Inside(Pos, Count)) return false;
    std::memcpy(Buffer, fBlock + Pos, static_cast<size_t>(Count));
    return true;
  }
  bool WriteAt(int64_t Pos, const void* Buffer, int64_t Count) override {
    if (!Inside(Pos, Count)) return false;
    std::memcpy(fBlock + Pos, Buffer, static_cast<size_t>(Count));
    return true;
  }

 private:
  bool Inside(int64_t Pos, int64_t Count) const {
    return Pos >= 0 && Count >= 0 && Pos <= fSize - Count;
  }
  uint8_t* fBlock;
  int64_t fSize;
};

enum class TBlockCopy { None, MemoryToFile, FileToMemory, MemoryToMemory };

// Whether Source's rows go into the allocated Dest as one block, needing no row buffers. Memory
// storage keeps the stored rows last to first and a file first to last, so a file holds a memory
// image's bytes in the same order under the opposite origin, and memory under the same one.
TBlockCopy BlockCopyOf(TIEBitmap* Source, TIEBitmap* Dest) {
  if (Source->RowLen() != Dest->RowLen() || Source->Height() != Dest->Height())
    return TBlockCopy::None;
  const bool sameOrigin = Source->Origin() == Dest->Origin();
  if (Contiguous(Source) && Unmapped(Dest) && !sameOrigin) return TBlockCopy::MemoryToFile;
  if (Unmapped(Source) && Contiguous(Dest) && !sameOrigin) return TBlockCopy::FileToMemory;
  if (Contiguous(Source) && Contiguous(Dest) && sameOrigin) return TBlockCopy::MemoryToMemory;
  return TBlockCopy::None;
}

// Allocates Dest (its location and MinFileSize already chosen; an image of Source's size and format
// keeps its storage) and copies every row. False when the storage or any row could not be had.
bool CopyRows(TIEBitmap* Source, TIEBitmap* Dest) {
  if (Dest->IsEmpty() && Dest->Location() == ieFile && Source->Location() == ieMemory)
    Dest->SetOrigin(Source->Origin() == ieboBOTTOMLEFT ? ieboTOPLEFT : ieboBOTTOMLEFT);
  if (!Dest->Allocate(Source->Width(), Source->Height(), Source->PixelFormat(), -1, 255))
    return false;
  const int64_t bytes = Source->RowLen() * Source->Height();
  switch (BlockCopyOf(Source, Dest)) {
    case TBlockCopy::MemoryToFile:
      return Dest->fMemMap->CopyFrom(0, Source->Memory(), bytes);
    case TBlockCopy::FileToMemory: {
      TBlockStream block(Dest->Memory(), bytes);
      return Source->fMemMap->CopyTo(&block, 0, bytes);
    }
    case TBlockCopy::MemoryToMemory:
      std::memcpy(Dest->Memory(), Source->Memory(), static_cast<size_t>(bytes));
      return true;
    case TBlockCopy::None:
      break;
  }
  const auto len = static_cast<size_t>(std::min(Source->RowLen(), Dest->RowLen()));
  {
    TAccessFor reading(Source, {iedRead});
    TAccessFor writing(Dest, {iedWrite});
    for (int32_t y = 0; y < Source->Height(); ++y) {
      const uint8_t* src = Source->GetScanline(y);
      uint8_t* dst = Dest->GetScanline(y);
      if (!src || !dst) return false;
      std::memcpy(dst, src, len);
    }
  }
  // Addressing a row once more writes the last one back, so that a failed write shows now.
  if (Dest->Location() == ieFile && !Dest->GetScanline(0)) return false;
  return !Dest->FileError();
}

// Copies Source's pixels, format, palette, alpha channel and alpha location into Copy, an empty
// image set up for the storage wanted or an earlier copy of the same size and format. False when
// the copy cannot be made (Copy then holds nothing usable).
bool CopyImageInto(TIEBitmap* Source, TIEBitmap* Copy) {
  if (!CopyRows(Source, Copy)) return false;
  Source->CopyPaletteTo(Copy);
  Copy->SetFull(Source->Full());
  if (TIEBitmap* alpha = Source->AlphaChannelOpt()) {
    std::unique_ptr<TIEBitmap> channel = std::move(Copy->fAlphaChannel);
    if (!channel || channel->Width() != alpha->Width() || channel->Height() != alpha->Height()) {
      channel = TIEBitmap::CreateAsAlphaChannel();
      channel->SetMinFileSize(Copy->MinFileSize());
      channel->SetLocation(Copy->Location() == ieTBitmap ? ieMemory : Copy->Location());
    }
    if (!CopyRows(alpha, channel.get())) return false;
    channel->SetFull(alpha->Full());
    Copy->fAlphaChannel = std::move(channel);
  } else {
    Copy->fAlphaChannel.reset();
  }
  Copy->fAlphaLocation = static_cast<const TIEBitmap*>(Source)->AlphaLocation();
  Copy->SetModified(false);
  return true;
}

// A copy of Source stored in Location with memory threshold MinFileSize (and, in memory, with
// Origin); nullptr when it cannot be made.
std::unique_ptr<TIEBitmap> CopyImage(TIEBitmap* Source, TIELocation Location, int64_t MinFileSize,
                                     TIEBitmapOrigin Origin) {
  try {
    auto copy = std::make_unique<TIEBitmap>();
    copy->SetMinFileSize(MinFileSize);
    copy->SetLocation(Location);
    copy->SetOrigin(Origin);
    if (CopyImageInto(Source, copy.get())) return copy;
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

// Whether Source's rows go into Dest without any buffer.
bool Unbuffered(TIEBitmap* Source, TIEBitmap* Dest) {
  const TBlockCopy kind = BlockCopyOf(Source, Dest);
  return kind == TBlockCopy::MemoryToFile || kind == TBlockCopy::MemoryToMemory;
}

// Whether Old, an earlier copy, can take a copy of Source in its own storage with no buffer.
bool Reusable(TIEBitmap* Old, TIEBitmap* Source) {
  if (!Old || Old->Width() != Source->Width() || Old->Height() != Source->Height() ||
      Old->PixelFormat() != Source->PixelFormat() || !Unbuffered(Source, Old))
    return false;
  TIEBitmap* alpha = Source->AlphaChannelOpt();
  if (!alpha) return true;
  TIEBitmap* oldAlpha = Old->AlphaChannelOpt();
  return oldAlpha && oldAlpha->PixelFormat() == alpha->PixelFormat() &&
         oldAlpha->Width() == alpha->Width() && Unbuffered(alpha, oldAlpha);
}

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
  fROIBitmap.reset();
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
  fROIBitmap.reset();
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
  fROIBitmap.reset();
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

void TIEImageProc::SetTask(TIETask Value) { fProgressTask = Value; }

// ---- The frame

bool TIEImageProc::CheckFormat(TIEBitmap* Image, TIEPixelFormats allowedFormats) {
  return Image->CheckFormat(allowedFormats, fAutoConvertFormat);
}

bool TIEImageProc::BeginImageProcessing(TIEPixelFormats allowedFormats, int32_t& x1, int32_t& y1,
                                        int32_t& x2, int32_t& y2, const std::string& OpName,
                                        TIEBitmap*& ProcBitmap, TIEMask*& mask, int32_t OpID,
                                        bool ExtractROI) {
  RequireImage();
  // The snapshot comes before the format check, so that undo also brings the old format back.
  if (fAutoUndo && OpID != -1) SaveUndo(OpName, ieuImage, true, OpID, nullptr);
  TIEBitmap* image = CurrentImage();
  if (!image || !CheckFormat(image, allowedFormats)) return false;
  GetReSel(x1, y1, x2, y2, mask);
  fROIBitmap.reset();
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
  }
  SetTask(ietProcessing);
  return true;
}

void TIEImageProc::EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* mask) {
  TIEBitmap* image = CurrentImage();
  if (image && mask && ProcBitmap && ProcBitmap == fROIBitmap.get()) {
    // Only the selected pixels go back.
    mask->CopyIEBitmap(image, ProcBitmap, false, true, false);
    TIEBitmap* alpha = ProcBitmap->AlphaChannelOpt();
    if (alpha && !alpha->Full()) {
      TIEBitmap* target = image->AlphaChannel();
      mask->CopyIEBitmap(target, alpha, false, true, false);
      target->SetFull(false);
    }
  }
  fROIBitmap.reset();
  Update();
}

bool TIEImageProc::BeginImageAnalysis(TIEPixelFormats allowedFormats, int32_t& x1, int32_t& y1,
                                      int32_t& x2, int32_t& y2, const std::string& OpName,
                                      TIEBitmap*& ProcBitmap, TIEMask*& mask) {
  (void)OpName;
  TIEBitmap* image = RequireImage();
  if (!CheckFormat(image, allowedFormats)) return false;
  GetReSel(x1, y1, x2, y2, mask);
  ProcBitmap = image;
  SetTask(ietAnalysis);
  return true;
}

void TIEImageProc::EndImageAnalysis(TIEBitmap* ProcBitmap) { (void)ProcBitmap; }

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
  if (TIEBitmap* image = CurrentImage()) image->Changed();
  if (fImageView) {
    fImageView->SetUpdateReason(ieurImageEdited);
    fImageView->Update();
    fImageView->ImageChange(1);
  }
}

void TIEImageProc::FinishWork() {
  if (fOnProgress) fOnProgress(this, 100);
  if (fOnFinishWork) fOnFinishWork(this);
  SetTask(ietUnknown);
}

// ---- Undo and redo

std::unique_ptr<TIEBitmap> TIEImageProc::Snapshot(TIEBitmap* Source) const {
  // A memory threshold of 0 sends every image to a temporary file, ieMemory included: snapshots
  // asked for in memory get a threshold no image reaches.
  const int64_t minFileSize = fUndoLocation == ieMemory ? std::numeric_limits<int64_t>::max() : 0;
  return CopyImage(Source, fUndoLocation, minFileSize, Source->Origin());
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
      Reusable(dynamic_cast<TIEBitmap*>(Store.GetUndoObjects(0)), image))
    Spare.reset(static_cast<TIEBitmap*>(Store.ClearAt(0, false).release()));
  if (Spare) {
    if (!CopyImageInto(image, Spare.get())) return false;
    copy = std::move(Spare);
  } else {
    copy = Snapshot(image);
    if (!copy) return false;
  }
  while (Store.Count() >= fUndoLimit) Store.ClearAt(0);
  Store.Add(std::move(copy), Source, Operation, fMViewIndex);
  if (!Caption.empty()) Store.SetCaptions(Store.Count() - 1, Caption);
  if (TIEImageView* view = ImageView())
    Store.SetLayerIndexes(Store.Count() - 1, view->LayersCurrent());
  return true;
}

void TIEImageProc::SaveUndo(TIEUndoSource Source, bool ClearRedo) {
  SaveUndo(std::string(), Source, ClearRedo, 0, nullptr);
}

void TIEImageProc::SaveUndo(const std::string& Caption, TIEUndoSource Source, bool ClearRedo,
                            int32_t Operation, TIEBitmap* UndoBmp) {
  if (!Store(fUndoList, Caption, Source, Operation, UndoBmp)) return;
  if (ClearRedo) ClearAllRedo();
  if (fOnSaveUndo) fOnSaveUndo(this, Source);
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
  if (fOnUndoRedo) {
    bool handled = false;
    fOnUndoRedo(this, IsUndo, source, Position, handled);
    if (handled) return;
  }
  auto* snapshot = dynamic_cast<TIEBitmap*>(From.GetUndoObjects(Position));
  TIEBitmap* image = CurrentImage();
  if (source != ieuImage || !snapshot || !image) return;
  // Built aside first: the image is only touched once the whole copy exists.
  std::unique_ptr<TIEBitmap> restored =
      CopyImage(snapshot, image->Location() == ieTBitmap ? ieMemory : image->Location(),
                image->MinFileSize(), image->Origin());
  if (!restored) return;
  if (Swap) {
    const std::string caption = From.GetCaptions(Position);
    const int32_t operation = From.GetUndoOperations(Position);
    // The snapshot used is dropped: its storage may take the image's copy.
    std::unique_ptr<TObject> used = From.ClearAt(Position, false);
    Store(To, caption, source, operation, image,
          std::unique_ptr<TIEBitmap>(static_cast<TIEBitmap*>(used.release())));
  }
  image->Swap(restored.get());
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
  procBitmap->SetTransparentColorsRect(MinColor, MaxColor, Alpha, x1, y1, x2, y2, this,
                                       fOnProgress);
  EndImageProcessing(procBitmap, mask);
  FinishWork();
}

void TIEImageProc::SetTransparentColors(TColor MinColor, TColor MaxColor, int32_t Alpha) {
  SetTransparentColors(TRGB(MinColor), TRGB(MaxColor), Alpha);
}

void TIEImageProc::SetTransparentColors(TRGB Color, int32_t Tolerance, int32_t Alpha) {
  TRGB lo, hi;
  IEToleranceRange(Color, Tolerance, lo, hi);
  SetTransparentColors(lo, hi, Alpha);
}

}  // namespace vellum
