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

void TIEImageIO::LoadFromFile(const std::string& FileName) {
  TIEBitmap* target = IEBitmap();
  if (!target) throw EIEException("IEBitmap invalid!");
  IELoadPNG(FileName, target, fParams.get());
  if (fAttachedView) {
    fAttachedView->SetUpdateReason(ieurIO);
    fAttachedView->Update();
  }
  if (fOnFinishWork) fOnFinishWork(this);
}

void TIEImageIO::SaveToFile(const std::string& FileName) {
  TIEBitmap* source = IEBitmap();
  if (!source) throw EIEException("IEBitmap invalid!");
  IESavePNG(FileName, source, fParams.get());
  if (fOnFinishWork) fOnFinishWork(this);
}

}  // namespace vellum
