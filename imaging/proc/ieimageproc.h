// TIEImageProc: the processing component of an image view. This is the view's side of it only:
// construction, attachment to a view and the events a view hands over; the operations, the frame
// and the undo store come with the component itself.
#pragma once

#include "imaging/bitmap/iebitmap.h"
#include "imaging/view/ieview.h"
#include "platform/controls.h"

namespace vellum {

class TIEImageProc : public TComponent {
 public:
  explicit TIEImageProc(TComponent* AOwner) : TComponent(AOwner) {}
  ~TIEImageProc() override { SetAttachedView(nullptr); }

  TIEView* AttachedView() const { return fAttachedView; }
  void SetAttachedView(TIEView* View) {
    if (fAttachedView) fAttachedView->RemoveBitmapChangeEvent(fChangeHandle);
    fAttachedView = View;
    fChangeHandle = nullptr;
    fIEBitmap = View ? View->GetIEBitmap() : nullptr;
    if (View)
      fChangeHandle = View->RegisterBitmapChangeEvent([this](TObject*, TIEChangeType c) {
        if (c == iectDestroying) {
          fAttachedView = nullptr;
          fChangeHandle = nullptr;
          fIEBitmap = nullptr;
        } else if (c == iectGeneral && fAttachedView) {
          fIEBitmap = fAttachedView->GetIEBitmap();
        }
      });
  }
  TIEBitmap* AttachedIEBitmap() const { return fIEBitmap; }

  const TIEProgressEvent& OnProgress() const { return fOnProgress; }
  void SetOnProgress(TIEProgressEvent Value) { fOnProgress = std::move(Value); }
  const TNotifyEvent& OnFinishWork() const { return fOnFinishWork; }
  void SetOnFinishWork(TNotifyEvent Value) { fOnFinishWork = std::move(Value); }

 private:
  TIEView* fAttachedView = nullptr;
  TIEBitmapChangeHandle fChangeHandle = nullptr;
  TIEBitmap* fIEBitmap = nullptr;
  TIEProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
};

}  // namespace vellum
