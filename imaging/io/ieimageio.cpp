#include "imaging/io/ieimageio.h"

#include "imaging/bitmap/ieexception.h"
#include "imaging/io/iepng.h"

namespace vellum {

TIEImageIO::TIEImageIO(TComponent* AOwner)
    : TComponent(AOwner), fParams(std::make_unique<TIOParams>(this)) {}

TIEImageIO::~TIEImageIO() { Detach(); }

void TIEImageIO::Detach() {
  if (fAttachedView) {
    fAttachedView->RemoveBitmapChangeEvent(fChangeHandle);
    fAttachedView->RemoveFreeNotification(this);
  }
  fAttachedView = nullptr;
  fChangeHandle = nullptr;
  fIEBitmap = nullptr;
}

void TIEImageIO::SetAttachedView(TIEView* View) {
  if (View == fAttachedView) return;
  TIEBitmap* bitmap = nullptr;
  if (View) {
    // Checked before anything changes, so a refused view leaves no half attachment behind.
    bitmap = View->GetIEBitmap();
    if (bitmap == nullptr) throw EIEException("IEBitmap invalid!");
  }
  Detach();
  fOwnBitmap.reset();
  if (!View) return;
  fAttachedView = View;
  fIEBitmap = bitmap;
  View->FreeNotification(this);
  fChangeHandle =
      View->RegisterBitmapChangeEvent([this](TObject*, TIEChangeType c) { BitmapChanged(c); });
}

void TIEImageIO::SetAttachedIEBitmap(TIEBitmap* Bitmap) {
  Detach();
  fOwnBitmap.reset();
  fIEBitmap = Bitmap;
}

TIEBitmap* TIEImageIO::IEBitmap() {
  if (fIEBitmap) return fIEBitmap;
  if (fAttachedView) return nullptr;
  if (!fOwnBitmap) fOwnBitmap = std::make_unique<TIEBitmap>();
  return fOwnBitmap.get();
}

TIEBitmap* TIEImageIO::WorkBitmap() {
  TIEBitmap* bitmap = IEBitmap();
  if (bitmap == nullptr) throw EIEException("IEBitmap invalid!");
  return bitmap;
}

void TIEImageIO::FinishWork() {
  if (fOnProgress) fOnProgress(this, 100);
  if (fOnFinishWork) fOnFinishWork(this);
}

void TIEImageIO::LoadFromFile(const std::string& FileName) {
  IELoadPNG(FileName, WorkBitmap(), fParams.get());
  if (fAttachedView) {
    fAttachedView->SetUpdateReason(ieurIO);
    fAttachedView->Update();
  }
  FinishWork();
}

void TIEImageIO::SaveToFile(const std::string& FileName) {
  IESavePNG(FileName, WorkBitmap(), fParams.get());
  FinishWork();
}

void TIEImageIO::BitmapChanged(TIEChangeType Change) {
  if (Change == iectDestroying) {
    // The view drops the record itself.
    fChangeHandle = nullptr;
    fAttachedView = nullptr;
    fIEBitmap = nullptr;
  } else if (Change == iectGeneral && fAttachedView) {
    fIEBitmap = fAttachedView->GetIEBitmap();
  }
}

void TIEImageIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fAttachedView) {
    fAttachedView = nullptr;
    fChangeHandle = nullptr;
    fIEBitmap = nullptr;
  }
}

}  // namespace vellum
