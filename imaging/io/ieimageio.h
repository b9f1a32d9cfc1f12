// TIEImageIO: the input/output component of an image. It works on one TIEBitmap: the image of the
// view it is attached to (kept in step through the view's bitmap-change callbacks), one it was
// given, or an image of its own. Its parameter record (Params) describes the stored format.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "imaging/bitmap/iebitmap.h"
#include "imaging/io/ieformats.h"
#include "imaging/io/ioparams.h"
#include "imaging/view/ieviewtypes.h"
#include "platform/windows/tcomponent.h"

namespace vellum {

class TIEView;

class TIEImageIO : public TComponent {
 public:
  explicit TIEImageIO(TComponent* AOwner);
  ~TIEImageIO() override;

  TIOParams* Params() const { return fParams.get(); }

  TIEView* AttachedView() const { return fAttachedView; }
  // Works on View's image from now on; raises "IEBitmap invalid!" (and stays as it was) when the
  // view has none. nullptr detaches.
  void SetAttachedView(TIEView* View);
  TIEBitmap* AttachedIEBitmap() const { return fAttachedView ? nullptr : fIEBitmap; }
  // Works on Bitmap (not owned) from now on; nullptr detaches.
  void SetAttachedIEBitmap(TIEBitmap* Bitmap);
  // The image worked on: the attached one, or one of its own created on first use.
  TIEBitmap* IEBitmap();

  // Image files of every format of imaging/io/ieformats.h. Loading finds the format from the
  // content (never the name), replaces the image, fills Params from the file and updates the view;
  // data of no known format raises "Unknown file format", and every failure leaves the image and
  // Params as they were. Loading from a stream starts at its Position.
  void LoadFromFile(const std::string& FileName);
  void LoadFromBuffer(const uint8_t* Data, size_t Size);
  void LoadFromStream(TStream* Stream);
  // Saving takes the format from the extension (.png, .jpg/.jpeg, .webp, .tif/.tiff, .gif, .bmp)
  // and the options from Params; an unknown extension raises and writes nothing. A file is
  // replaced only once its successor is complete.
  void SaveToFile(const std::string& FileName);
  void SaveToStream(TStream* Stream, TIOFileType FileType);

  const TIEProgressEvent& OnProgress() const { return fOnProgress; }
  void SetOnProgress(TIEProgressEvent Value) { fOnProgress = std::move(Value); }
  const TNotifyEvent& OnFinishWork() const { return fOnFinishWork; }
  void SetOnFinishWork(TNotifyEvent Value) { fOnFinishWork = std::move(Value); }

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  void Detach();
  void BitmapChanged(TIEChangeType Change);
  TIEBitmap* WorkBitmap();
  void FinishWork();
  // Runs Decode, which fills Image and this component's parameters, then shows the image.
  void Load(TIEBitmap* Image, const std::function<void()>& Decode);
  void AfterLoad();

  std::unique_ptr<TIOParams> fParams;
  TIEView* fAttachedView = nullptr;
  TIEBitmapChangeHandle fChangeHandle = nullptr;
  TIEBitmap* fIEBitmap = nullptr;
  std::unique_ptr<TIEBitmap> fOwnBitmap;
  TIEProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
};

}  // namespace vellum
