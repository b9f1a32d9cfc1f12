#include "imaging/io/ieimageio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imaging/bitmap/ieexception.h"
#include "imaging/io/iecodec.h"
#include "imaging/view/ieview.h"
#include "platform/os/stream.h"

namespace vellum {

TIEImageIO::TIEImageIO(TComponent* AOwner)
    : TComponent(AOwner), fParams(std::make_unique<TIOParams>(this)) {}

TIEImageIO::~TIEImageIO() { Detach(); }

// Unregisters while the view pointer and handle are still known, then clears them. fOwnBitmap is
// left to the callers.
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
  // Attaching the same view again must not register a second callback.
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
  // Set before the callback is registered, because BitmapChanged reads fAttachedView.
  fAttachedView = View;
  fIEBitmap = bitmap;
  View->FreeNotification(this);
  fChangeHandle =
      View->RegisterBitmapChangeEvent([this](TObject*, TIEChangeType c) { BitmapChanged(c); });
}

void TIEImageIO::SetAttachedIEBitmap(TIEBitmap* Bitmap) {
  Detach();
  // Destroys the private image, so a pointer to it obtained earlier from IEBitmap() dangles from
  // here on.
  fOwnBitmap.reset();
  fIEBitmap = Bitmap;
}

TIEBitmap* TIEImageIO::IEBitmap() {
  if (fIEBitmap) return fIEBitmap;
  // A view that has lost its image yields nullptr; falling through to a private image would load
  // into a bitmap the view does not show.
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
  // A handler may free the view, and with it the view's own component. Called through copies: a
  // handler that frees this component frees the members too.
  const TIEAlive alive = Alive();
  if (TIEProgressEvent progress = fOnProgress) progress(this, 100);
  if (!alive) return;
  if (TNotifyEvent finish = fOnFinishWork) finish(this);
}

namespace {

const char* kUnknownFormat = "Unknown file format";

const TIEFileFormatInfo& FormatOf(const uint8_t* Head, size_t Size) {
  const TIEFileFormatInfo* f = IEFileFormat(IEFindFileType(Head, Size));
  if (!f) throw EIEException(kUnknownFormat);
  return *f;
}

}  // namespace

void TIEImageIO::Load(TIEBitmap* Image, const std::function<void()>& Decode) {
  // A codec raises Changed on the image before it has filled this component's parameters: a
  // handler run there may free the view, and with it this component, under the codec. The image's
  // OnChanged is held back until the codec has returned, then raised once if the image changed
  // (on the way out of a failure too).
  const TIEAlive alive = Alive();
  const uint64_t changes = Image->ChangeCount();
  const TNotifyEvent onChanged = Image->OnChanged();
  Image->SetOnChanged(nullptr);
  auto release = [&] {
    Image->SetOnChanged(onChanged);
    if (onChanged && Image->ChangeCount() != changes) onChanged(Image);
  };
  try {
    Decode();
  } catch (...) {
    release();
    throw;
  }
  release();
  if (alive) AfterLoad();
}

void TIEImageIO::AfterLoad() {
  const TIEAlive alive = Alive();
  if (fAttachedView) {
    fAttachedView->SetUpdateReason(ieurIO);
    fAttachedView->Update();  // its handlers may free it, and this component when it is its own
  }
  if (alive) FinishWork();
}

void TIEImageIO::LoadFromFile(const std::string& FileName) {
  TIEBitmap* bitmap = WorkBitmap();
  uint8_t head[kIEFileTypeHeadSize];
  ssize_t got = -1;
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    do got = ::read(fd, head, sizeof head);
    while (got < 0 && errno == EINTR);
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  if (got < 0)
    throw EIEException("Cannot read " + IEFileSubject(FileName) + ": " + std::strerror(errno));
  Load(bitmap, [&] { FormatOf(head, size_t(got)).LoadFile(FileName, bitmap, fParams.get()); });
}

void TIEImageIO::LoadFromBuffer(const uint8_t* Data, size_t Size) {
  TIEBitmap* bitmap = WorkBitmap();
  Load(bitmap,
       [&] { FormatOf(Data, Data ? Size : 0).LoadBuffer(Data, Size, bitmap, fParams.get()); });
}

void TIEImageIO::LoadFromStream(TStream* Stream) {
  TIEBitmap* bitmap = WorkBitmap();
  if (!Stream) throw EIEException("Cannot read stream: no stream");
  uint8_t head[kIEFileTypeHeadSize];
  const int64_t left = Stream->Size() - Stream->Position();
  const size_t n = size_t(std::clamp<int64_t>(left, 0, int64_t(sizeof head)));
  if (n > 0 && !Stream->ReadAt(Stream->Position(), head, int64_t(n)))
    throw EIEException("Cannot read stream: it cannot be read");
  Load(bitmap, [&] { FormatOf(head, n).LoadStream(Stream, bitmap, fParams.get()); });
}

void TIEImageIO::SaveToFile(const std::string& FileName) {
  TIEBitmap* bitmap = WorkBitmap();
  const TIEFileFormatInfo* f = IEFileFormat(IEFileTypeFromExtension(FileName));
  if (!f)
    throw EIEException("Cannot write " + IEFileSubject(FileName) + ": " + kUnknownFormat +
                       " (no format has its extension)");
  f->SaveFile(FileName, bitmap, fParams.get());
  FinishWork();
}

void TIEImageIO::SaveToStream(TStream* Stream, TIOFileType FileType) {
  TIEBitmap* bitmap = WorkBitmap();
  const TIEFileFormatInfo* f = IEFileFormat(FileType);
  if (!f) throw EIEException(kUnknownFormat);
  if (!Stream) throw EIEException(std::string("Cannot write ") + f->Name + " stream: no stream");
  f->SaveStream(Stream, bitmap, fParams.get());
  FinishWork();
}

void TIEImageIO::BitmapChanged(TIEChangeType Change) {
  if (Change == iectDestroying) {
    // The view drops the record itself.
    fChangeHandle = nullptr;
    fAttachedView = nullptr;
    fIEBitmap = nullptr;
  } else if (Change == iectGeneral && fAttachedView) {
    // The view may now hold another bitmap or none, so the pointer is fetched again.
    fIEBitmap = fAttachedView->GetIEBitmap();
  }
}

// The view is going away, so nothing is called on it. If BitmapChanged has already handled the
// destruction, fAttachedView is null and this does nothing.
void TIEImageIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fAttachedView) {
    fAttachedView = nullptr;
    fChangeHandle = nullptr;
    fIEBitmap = nullptr;
  }
}

}  // namespace vellum
